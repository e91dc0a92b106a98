#include "tests/fuzz/support/toss_model.h"

#include <algorithm>

#include "common/byte_order.h"
#include "common/cp437_upper_case.h"
#include "common/packet.h"
#include "common/stored_message.h"
#include "common/text_search.h"
#include "tosser/toss/echomail_toss.h"
#include "tosser/toss/line_filter.h"
#include "tosser/toss/post_date.h"
#include "tosser/toss/process_packet.h"

namespace mvfuzz {
namespace {

constexpr size_t kLine = 255;

// The stored text, built one character at a time.
class ModelText {
 public:
  ModelText(const mv::RunOptions& options, std::string_view addressText)
      : dropSeenBy_(options.CutSeenBy || options.ImportOutgoing),
        dropPath_(options.ImportOutgoing),
        originLine_(mv::addedOriginLine(addressText) + "\r\n") {}

  // A character of the text: CR completes the line, LF is dropped.
  void add(char c) {
    if (c == '\n') return;
    if (c == '\r') return completeLine();
    addToLine(std::string_view(&c, 1));
  }
  // Characters that go into the line as they are, CR and LF included.
  void addToLine(std::string_view chars) {
    for (char c : chars) {
      line_ += c;
      if (line_.size() == kLine) {
        text_ += line_;
        line_.clear();
      }
    }
  }
  std::string finish() {
    completeLine();
    if (!originSeen_) text_ += originLine_;
    return text_;
  }

 private:
  void completeLine() {
    bool keep = true;
    if (mv::beginsWith(line_, " * Origin:")) originSeen_ = true;
    if (dropSeenBy_ && mv::beginsWith(line_, "SEEN-BY:")) keep = false;
    if (mv::beginsWith(line_, "\x01PATH:")) {
      if (!originSeen_) text_ += originLine_;
      originSeen_ = true;
      if (dropPath_) keep = false;
    }
    if (keep) text_ += line_ + "\r\n";
    line_.clear();
  }

  bool dropSeenBy_, dropPath_;
  std::string originLine_;
  bool originSeen_ = false;
  std::string line_, text_;
};

// The packet's bytes after its header, read as the toss reads them.
class ModelReader {
 public:
  explicit ModelReader(std::string_view packet) : bytes_(packet) {}

  char byte() { return at_ < bytes_.size() ? bytes_[at_++] : (++at_, '\0'); }
  uint16_t word() {
    uint8_t low = static_cast<uint8_t>(byte());
    return static_cast<uint16_t>(low | static_cast<uint8_t>(byte()) << 8);
  }
  // Up to the next NUL; the characters after the 255th dropped; cut to `cut`.
  std::string string(size_t cut) {
    std::string s;
    for (char c = byte(); c != '\0'; c = byte())
      if (s.size() < kLine) s += c;
    return s.substr(0, cut);
  }
  // True when every byte has been read; true after more than that as well.
  bool atEnd() const { return at_ >= bytes_.size(); }
  // True when more bytes were taken than the packet holds.
  bool pastEnd() const { return at_ > bytes_.size(); }
  // The bytes up to the next NUL, which is consumed.
  std::string_view rest() {
    size_t from = std::min(at_, bytes_.size());
    size_t nul = std::min(bytes_.find('\0', from), bytes_.size());
    at_ = nul + 1;
    return bytes_.substr(from, nul - from);
  }

 private:
  std::string_view bytes_;
  size_t at_ = mv::PacketHeader::kSize;
};

mv::PacketHeader packetHeader(std::string_view packet) {
  uint8_t bytes[mv::PacketHeader::kSize] = {};
  std::copy_n(packet.begin(), std::min(packet.size(), sizeof bytes), bytes);
  return mv::PacketHeader::decode(bytes);
}

bool isProcessed(const mv::Run& run, const mv::PacketHeader& header) {
  int entry = mv::matchingAddressEntry(run.config, mv::destinationText(header));
  if (entry >= 0) {
    const std::string& password = run.config.Aka[entry].PacketPassword;
    return password.empty() || mv::packetPassword(header) == password;
  }
  return run.options.AllPackets;
}

void store(ModelToss& toss, mv::MessageHeader header, const std::string& text) {
  header.messageNumber = static_cast<uint16_t>(toss.headers.size() + 1);
  header.startBlock = static_cast<uint16_t>(
      toss.headers.empty() ? 0 : toss.headers.back().startBlock + toss.headers.back().blockCount);
  header.blockCount = static_cast<uint16_t>((text.size() + kLine - 1) / kLine);
  toss.headers.push_back(header);
  toss.texts.push_back(text);
}

// The copies of the rules that match, each made of the message stored last.
void storeCopies(ModelToss& toss, const mv::Run& run, const mv::PackedMessage& message,
                 const std::string& rawArea) {
  for (const mv::CopyRule& rule : run.config.CopyRules) {
    const std::string* field = rule.SearchField == 1   ? &message.fromUserName
                               : rule.SearchField == 2 ? &message.toUserName
                               : rule.SearchField == 3 ? &message.subject
                                                       : nullptr;
    if (!field || rule.TargetBoard < 1 || rule.TargetBoard > mv::kBoards) continue;
    if (mv::findText(rule.SearchText, mv::upperCase(*field)) == 0) continue;
    mv::MessageHeader copy = toss.headers.back();
    copy.messageAttributes = 0;
    copy.board = rule.TargetBoard;
    store(toss, copy, "\r\nAREA: " + rawArea + "\r\n\r\n" + toss.texts.back());
  }
}

void tossEchomail(ModelToss& toss, const mv::Run& run, const mv::PackedMessage& message,
                  std::string_view afterLead) {
  ModelEchomail echomail = modelEchomail(run, afterLead);
  mv::MessageHeader header;
  header.board = static_cast<uint8_t>(echomail.board);
  header.whoTo = message.toUserName.substr(0, 35);
  header.whoFrom = message.fromUserName.substr(0, 35);
  header.subject = message.subject;
  mv::PostDate posted = mv::convertPostDate(message.dateTime, run.start);
  header.postDate = posted.date;
  header.postTime = posted.time;
  if (run.options.ImportOutgoing)
    header.messageAttributes = mv::MessageAttribute::Local | mv::MessageAttribute::OutgoingEcho;
  store(toss, header, echomail.text);
  if (run.options.UserCopy) storeCopies(toss, run, message, echomail.rawArea);
}

std::string netmailFile(const mv::PackedMessage& message, std::string_view text) {
  mv::StoredMessage stored;
  stored.fromUserName = message.fromUserName;
  stored.toUserName = message.toUserName;
  stored.subject = message.subject;
  stored.dateTime = message.dateTime;
  stored.destNode = message.destNode;
  stored.origNode = message.origNode;
  stored.origNet = message.origNet;
  stored.destNet = message.destNet;
  stored.attribute = message.attribute;
  std::string file(mv::StoredMessage::kSize, '\0');
  stored.encode(reinterpret_cast<uint8_t*>(file.data()));
  return file + std::string(text) + '\0';
}

}  // namespace

ModelEchomail modelEchomail(const mv::Run& run, std::string_view afterLead) {
  ModelEchomail m;
  size_t lineEnd = std::min(afterLead.find('\r'), afterLead.size());
  m.rawArea = afterLead.substr(0, std::min(lineEnd, kLine));
  m.board = mv::boardOfTag(run.config, mv::upperCase(mv::stripLeadingBlanks(m.rawArea)));
  uint8_t route = run.config.area(m.board)->Route;
  ModelText text(run.options, run.config.Aka[route < mv::kAddressEntries ? route : 0].OriginText);
  if (m.board == run.config.DefaultArea) text.addToLine("AREA: " + m.rawArea + "\r\n");
  if (lineEnd < afterLead.size())
    for (char c : afterLead.substr(lineEnd + 1)) text.add(c);
  m.text = text.finish();
  return m;
}

ModelToss modelToss(const mv::Run& run, std::string_view packet) {
  ModelToss toss;
  if (packet.size() < mv::PacketHeader::kSize) {
    toss.setAside = true;
    return toss;
  }
  toss.processed = isProcessed(run, packetHeader(packet));
  if (!toss.processed) return toss;
  ModelReader reader(packet);
  // The end of the packet where a message would begin ends the walk as the
  // zero word does; a message cut short, or another type word, is damage.
  while (!reader.atEnd()) {
    uint16_t type = reader.word();
    if (type == 0) break;
    if (type != 2 || reader.pastEnd()) {
      toss.setAside = true;
      break;
    }
    mv::PackedMessage message;
    message.origNode = reader.word();
    message.destNode = reader.word();
    message.origNet = reader.word();
    message.destNet = reader.word();
    message.attribute = reader.word();
    message.cost = reader.word();
    message.dateTime = reader.string(20);
    message.toUserName = reader.string(36);
    message.fromUserName = reader.string(36);
    message.subject = reader.string(72);
    std::string lead;
    bool ended = false;
    while (lead.size() < 5 && !ended) {
      char c = reader.byte();
      ended = c == '\0';
      if (!ended) lead += c;
    }
    std::string text = lead;
    if (lead == "AREA:" || !ended) text += reader.rest();
    if (reader.pastEnd()) {
      toss.setAside = true;
      break;
    }
    if (lead == "AREA:") tossEchomail(toss, run, message, std::string_view(text).substr(lead.size()));
    else toss.netmail.push_back(netmailFile(message, text));
  }
  return toss;
}

}  // namespace mvfuzz
