// areafix: requests to the boss's AreaFix robot, each a netmail message stored
// as netmail post stores one, for the next merivond S (or the mailer) to send:
// to the robot of the settings, the AreaFix password as the subject, and the
// commands as the common robots read them (%LIST, %QUERY, +TAG, -TAG).
#include <cstdio>
#include <map>

#include "common/cp437_upper_case.h"
#include "common/netmail_address.h"
#include "common/packet.h"
#include "common/stored_message.h"
#include "mvbase/commands.h"
#include "mvbase/compose.h"
#include "mvbase/netmail_folder.h"
#include "mvbase/tool_exit.h"

namespace mv {
namespace {

constexpr size_t kTagLength = 50;  // as the area table holds them

int firstEntryInUse(const ConfigRecord& config) {
  for (int k = 0; k < kAddressEntries; ++k)
    if (config.Aka[k].inUse()) return k;
  configError("the record of mvconfig has no address in use");
}

// The address entry whose boss a request about `tag` goes to: that of the
// area's route when the setup has the area and exports it, else `first`.
int entryOfTag(const ConfigRecord& config, const std::string& tag, int first) {
  for (const AreaEntry& area : config.Areas)
    if (area.Tag == tag && area.Route < kAddressEntries && config.Aka[area.Route].inUse()) return area.Route;
  return first;
}

// The tag as the robot gets it, upper-cased; one that could not stand in a
// request line is a usage error.
std::string requestTag(const std::string& text) {
  bool printable = !text.empty();
  for (char c : text) printable = printable && c > ' ' && c < 0x7F;
  if (!printable || text[0] == '%' || text[0] == '+')
    usageError("\"" + text +
               "\" is no area tag (printable characters without blanks, not starting with % or +)");
  if (text.size() > kTagLength)
    usageError("the area tag " + text + " has " + std::to_string(text.size()) + " characters, " +
               std::to_string(kTagLength) + " at most");
  return upperCase(text);
}

// The lines of the request to each entry's boss, by entry.
std::map<int, std::vector<std::string>> requestLines(const ConfigRecord& config, const Command& command) {
  int first = firstEntryInUse(config);
  switch (command.kind) {
    case CommandKind::kAreafixList: return {{first, {"%LIST"}}};
    case CommandKind::kAreafixQuery: return {{first, {"%QUERY"}}};
    default: break;
  }
  std::map<int, std::vector<std::string>> lines;
  const char* sign = command.kind == CommandKind::kAreafixAdd ? "+" : "-";
  for (const std::string& text : command.tags) {
    std::string tag = requestTag(text);
    lines[entryOfTag(config, tag, first)].push_back(sign + tag);
  }
  return lines;
}

// The boss of entry `k` with a zone, which the INTL line needs.
NetAddress bossWithZone(const ConfigRecord& config, int k) {
  const AddressEntry& entry = config.Aka[k];
  NetAddress boss = entry.Boss;
  if (boss.zone == 0) boss.zone = entry.Origin.zone;
  if (boss.zone == 0)
    configError(
        "the boss " + entry.BossText + " of address entry " + std::to_string(k) +
        " has no zone, which an AreaFix request needs: give it as ZONE:NET/NODE in mvconfig, or write "
        "the request with mvbase netmail post --address");
  return boss;
}

}  // namespace

int requestAreafix(Point& point, const Command& command) {
  const PointSettings& settings = point.settings;
  if (settings.areafixPassword.empty())
    configError(std::string(kPointSettingsFile) +
                " gives no areafix password (the one the boss gave the point), which the requests need");
  std::map<int, std::vector<std::string>> requests = requestLines(point.config, command);
  requireNetmailFolder(point);
  Cp437Composer cp437;
  std::vector<OutgoingNetmail> messages;
  for (const auto& [k, lines] : requests) {
    OutgoingNetmail& m = messages.emplace_back();
    m.to = bossWithZone(point.config, k);
    m.from = point.config.Aka[k].Origin;
    if (m.from.zone == 0) m.from.zone = m.to.zone;
    m.fromName = cp437.cutField(operatorName(settings), PackedMessage::kNameLength);
    m.toName = cp437.cutField(settings.areafixName, PackedMessage::kNameLength);
    m.subject = cp437.cutField(settings.areafixPassword, PackedMessage::kSubjectLength);
    m.lines = lines;
  }
  openNetmailFolder(point, BaseUse::kWrite);
  std::string shown;
  for (const OutgoingNetmail& m : messages) {
    std::string lines;
    for (const std::string& line : m.lines) lines += " " + line;
    uint16_t number = 0;
    try {
      number = storeOutgoingNetmail(point, m);
    } catch (ToolExit& exit) {
      // The requests to the bosses before stay in the folder: say so, rather
      // than let the failure pass for one that wrote nothing.
      if (!shown.empty()) {
        showReleased(point, shown);
        exit.message += "; the requests shown above were written before it";
      }
      throw;
    }
    shown += "Netmail " + storedMessageName(number) + " written to " + settings.areafixName + " at " +
             netAddressText(m.to) + ":" + lines + "\n";
  }
  showReleased(point, shown);
  cp437.warn();
  return kToolDone;
}

}  // namespace mv
