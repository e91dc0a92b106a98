#include "setup/validate_and_save.h"

#include <set>
#include <string>

#include "common/executable_stamp.h"
#include "common/file_presence.h"
#include "platform/directory_access.h"
#include "platform/files.h"
#include "setup/address_text.h"
#include "setup/setup_fields.h"

namespace mv {
namespace {

constexpr size_t kStoredTearCapacity = 36;
// A file-attach message names its bundle in a 72-character subject: the outbound
// directory, "/" and the 12-character bundle name must fit, or the mailer could
// never find the bundle it is told to send.
constexpr size_t kMaxFileAttachOutbound = 72 - 13;

int fail(SetupState& state, int field, std::string_view message) {
  setMessage(state, message);
  return field;
}

// Why a directory of window 1 cannot be used; no reason when it can.
struct DirectoryRefusal {
  const char* reason = nullptr;
  bool missing = false;  // it could be created
};

DirectoryRefusal directoryRefusal(const std::string& path) {
  if (path.empty()) return {"empty"};
  if (path[0] != '/') return {"not absolute"};
  switch (directoryState(path)) {
    case DirectoryState::kUsable: return {};
    case DirectoryState::kMissing: return {"does not exist", true};
    case DirectoryState::kNotDirectory: return {"not a directory"};
    case DirectoryState::kNotWritable: break;
  }
  return {"not writable"};
}

int checkDirectories(SetupState& state) {
  const ConfigRecord& r = state.record;
  const struct {
    const std::string& path;
    int field;
    const char* message;
  } directories[] = {
      {r.NetmailPath, fieldNumber(MiscField::kNetmailPath), "Invalid netmail-path"},
      {r.QbbsPath, fieldNumber(MiscField::kQbbsPath), "Invalid message-base path"},
      {r.InboundPath, fieldNumber(MiscField::kInboundPath), "Invalid inbound path"},
      {r.OutboundPath, fieldNumber(MiscField::kOutboundPath), "Invalid outbound path"},
  };
  for (const auto& d : directories) {
    DirectoryRefusal refusal = directoryRefusal(d.path);
    if (!refusal.reason) continue;
    if (refusal.missing) state.missingDirectory = {d.path, d.message};
    return fail(state, d.field, std::string(d.message) + ": " + refusal.reason);
  }
  return 0;
}

int checkWindow1(SetupState& state) {
  if (int field = checkDirectories(state)) return field;
  ConfigRecord& r = state.record;
  // An empty name counts as missing.
  if (fileMissing(r.Packer))
    return fail(state, fieldNumber(MiscField::kPacker), "Can't locate compressing-tool");
  if (fileMissing(r.Extractor))
    return fail(state, fieldNumber(MiscField::kExtractor), "Can't locate extracting-tool");
  std::optional<uint8_t> defaultArea = readBoardNumber(state.form.DefaultAreaText);
  if (!defaultArea) return fail(state, fieldNumber(MiscField::kDefaultAreaText), "Invalid default area");
  r.DefaultArea = *defaultArea;
  r.Binkley = state.form.BinkleyYN == 'Y';
  if (!r.Binkley && r.OutboundPath.size() > kMaxFileAttachOutbound)
    return fail(state, fieldNumber(MiscField::kOutboundPath),
                "Outbound path too long for file-attach mail (59 characters at most)");
  return 0;
}

int convertAddressEntry(SetupState& state, int k) {
  AddressEntry& e = state.record.Aka[k];
  if (!e.inUse()) {
    e.Origin = NetAddress{};
    e.Boss = NetAddress{};
    e.FourD = false;
    e.Ts = false;
    e.BossText.clear();
    return 0;
  }
  bool fourD = state.form.FourDYN[k] == 'Y';
  if (const char* m = parseAddressText(e.OriginText, fourD, true, e.Origin))
    return fail(state, fieldNumber(AddressField::kOriginText, k), m);
  if (const char* m = parseAddressText(e.BossText, fourD, false, e.Boss))
    return fail(state, fieldNumber(AddressField::kBossText, k), m);
  e.FourD = fourD;
  e.Ts = fourD && state.form.TsYN[k] == 'Y';
  return 0;
}

int checkWindow2(SetupState& state) {
  bool anyInUse = false;
  for (int k = 0; k < kAddressEntries; ++k) {
    if (int field = convertAddressEntry(state, k)) return field;
    anyInUse = anyInUse || state.record.Aka[k].inUse();
  }
  if (!anyInUse)
    return fail(state, fieldNumber(AddressField::kOriginText, 0),
                "At least, one origin and one destination must be defined");
  return 0;
}

std::string storedTear(const std::string& text) {
  return (std::string(kTearlineDashes) + text).substr(0, kStoredTearCapacity);
}

// Tear line pair t (0..2).
int convertTearlinePair(SetupState& state, int t) {
  const TearTextPair& texts = state.form.TearTexts[t];
  TearlinePair& pair = state.record.Tearlines[t];
  if (!texts.OldTearText.empty()) {
    pair.OldTear = storedTear(texts.OldTearText);
    if (texts.NewTearText.empty())
      return fail(state, fieldNumber(TearField::kNewTearText, t), "New tearline not defined");
    pair.NewTear = storedTear(texts.NewTearText);
  } else if (!texts.NewTearText.empty()) {
    pair.OldTear = "---";
    pair.NewTear = storedTear(texts.NewTearText);
  } else {
    pair = TearlinePair{};
  }
  return 0;
}

// The CopyRule::SearchField of a search-field text; 0 for none of them.
uint8_t searchFieldOf(const std::string& text) {
  for (size_t field = 1; field < kSearchFieldTexts.size(); ++field)
    if (text == kSearchFieldTexts[field]) return static_cast<uint8_t>(field);
  return 0;
}

// Copy rule t (0..2).
int convertCopyRule(SetupState& state, int t) {
  const CopyRuleTextPair& texts = state.form.CopyRuleTexts[t];
  CopyRule& rule = state.record.CopyRules[t];
  const std::string& id = texts.SearchFieldText;
  if (id.empty()) {
    rule = CopyRule{};
    return 0;
  }
  uint8_t searchField = searchFieldOf(id);
  if (searchField == 0) return fail(state, fieldNumber(CopyRuleField::kSearchFieldText, t), "Invalid ID");
  rule.SearchField = searchField;
  std::optional<uint8_t> board = readBoardNumber(texts.TargetBoardText);
  if (!board) return fail(state, fieldNumber(CopyRuleField::kTargetBoardText, t), "Invalid boardnumber");
  rule.TargetBoard = *board;
  if (rule.SearchText.empty())
    return fail(state, fieldNumber(CopyRuleField::kSearchText, t), "You should define a searchstring here");
  return 0;
}

int checkWindow3(SetupState& state) {
  for (int t = 0; t < 3; ++t) {
    if (int field = convertTearlinePair(state, t)) return field;
    if (int field = convertCopyRule(state, t)) return field;
  }
  return 0;
}

// Area line i (0..199) with a board text, into the area table.
int convertAreaLine(SetupState& state, int i) {
  const AreaLine& line = state.form.AreaLines[i];
  std::optional<uint8_t> board = readBoardNumber(line.BoardText);
  if (!board) return fail(state, fieldNumber(AreaField::kBoardText, i), "Invalid boardnumber");
  if (line.TagText.empty()) return fail(state, fieldNumber(AreaField::kTagText, i), "Folder tag not defined");
  AreaEntry& area = state.record.Areas[*board - 1];
  area.Tag = line.TagText.substr(0, textCapacity(AreaField::kTagText));
  if (line.RouteText.empty()) return 0;
  char digit = line.RouteText[0];
  int routeField = fieldNumber(AreaField::kRouteText, i);
  if (digit < '0' || digit > '9') return fail(state, routeField, "Invalid export tag");
  area.Route = static_cast<uint8_t>(digit - '0');
  if (!state.record.Aka[area.Route].inUse()) return fail(state, routeField, "Undefined export tag");
  return 0;
}

int checkWindow4(SetupState& state) {
  for (AreaEntry& area : state.record.Areas) area = AreaEntry{"", kNoRoute};
  std::set<std::string> boardTexts;
  for (int i = 0; i < kBoards; ++i) {
    const std::string& boardText = state.form.AreaLines[i].BoardText;
    if (boardText.empty()) continue;
    if (!boardTexts.insert(boardText).second)
      return fail(state, fieldNumber(AreaField::kBoardText, i), "Board number is already in use");
    if (int field = convertAreaLine(state, i)) return field;
  }
  for (const AreaEntry& area : state.record.Areas)
    if (!area.Tag.empty()) return 0;
  return fail(state, fieldNumber(AreaField::kBoardText, 0), "At least, one area shoud be defined");
}

std::string fileNameOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

int validateSetup(SetupState& state) {
  state.missingDirectory = {};
  for (int (*check)(SetupState&) : {checkWindow1, checkWindow2, checkWindow3, checkWindow4})
    if (int field = check(state)) return field;
  return 0;
}

int validateAndSave(SetupState& state) {
  if (int field = validateSetup(state)) return field;
  if (!saveRecordIntoFile(state.selfPath, state.record))
    return fail(state, firstField(1), "Can't write the setup into " + fileNameOf(state.selfPath));
  state.SetupMessage.clear();
  return 0;
}

}  // namespace mv
