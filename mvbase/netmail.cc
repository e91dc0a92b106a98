// netmail list, read and post: the netmail folder's numbered *.msg files.
#include <cstdio>
#include <map>
#include <optional>
#include <vector>

#include "common/io_error.h"
#include "common/netmail_address.h"
#include "common/packet.h"
#include "common/stored_message.h"
#include "mvbase/base_view.h"
#include "mvbase/charset.h"
#include "mvbase/commands.h"
#include "mvbase/compose.h"
#include "mvbase/message_text.h"
#include "mvbase/netmail_folder.h"
#include "mvbase/tool_exit.h"

namespace mv {
namespace {

std::string attributeNames(uint16_t attribute) {
  static const std::pair<uint16_t, const char*> kNames[] = {
      {0x0001, "private"}, {0x0002, "crash"},  {0x0004, "received"}, {0x0008, "sent"},  {0x0010, "file"},
      {0x0020, "transit"}, {0x0040, "orphan"}, {0x0080, "kill"},     {0x0100, "local"}, {0x0200, "hold"},
  };
  std::string names;
  for (auto [bit, name] : kNames)
    if (attribute & bit) names.append(names.empty() ? "" : " ").append(name);
  return names;
}

struct NetmailFile {
  StoredMessage header;
  std::string text;
};

// The file's header and text; nullopt when it is too short to be a stored
// message. A read failure ends the run.
std::optional<NetmailFile> readNetmailFile(const std::string& path) {
  std::string bytes;
  if (IoResult read = readWholeFile(path, bytes); !read) runtimeError(ioFailure("Can not read", path, read));
  if (bytes.size() < StoredMessage::kSize) return std::nullopt;
  return NetmailFile{StoredMessage::decode(reinterpret_cast<const uint8_t*>(bytes.data())),
                     bytes.substr(StoredMessage::kSize)};
}

// "Name (2:250/12.7)" for both ends, as the text's kludges and the point's
// address entry of the message give the addresses.
struct Ends {
  std::string from, to;
};

Ends messageEnds(const ConfigRecord& config, const NetmailFile& file, const std::string& charset) {
  NetmailAddresses a = readNetmailAddresses(file.header, file.text);
  if (int entry = netmailEntry(config, a); entry >= 0) takeZonesFrom(a, config.Aka[entry]);
  return {toUtf8(file.header.fromUserName, charset) + " (" + netAddressText(a.origin) + ")",
          toUtf8(file.header.toUserName, charset) + " (" + netAddressText(a.destination) + ")"};
}

NetAddress parseAddress(const std::string& text) {
  unsigned zone = 0, net = 0, node = 0, pointNumber = 0;
  char tail = 0;
  int fields = std::sscanf(text.c_str(), "%u:%u/%u.%u%c", &zone, &net, &node, &pointNumber, &tail);
  bool dotted = text.find('.') != std::string::npos;
  if (fields < 3 || (dotted && fields != 4) || (!dotted && fields != 3) || zone == 0 || zone > 0xFFFF ||
      net > 0xFFFF || node > 0xFFFF || pointNumber > 0xFFFF)
    usageError("--address must be ZONE:NET/NODE or ZONE:NET/NODE.POINT, not \"" + text + "\"");
  return {static_cast<uint16_t>(zone), static_cast<uint16_t>(net), static_cast<uint16_t>(node),
          static_cast<uint16_t>(pointNumber)};
}

}  // namespace

int listNetmail(Point& point) {
  openNetmailFolder(point, BaseUse::kRead);
  std::string shown =
      "   No  " + padded("Date", 19) + " " + padded("From", 32) + " " + padded("To", 32) + " Subject\n";
  for (const auto& [number, path] : numberedFiles(point.config.NetmailPath)) {
    char column[16];
    std::snprintf(column, sizeof column, "%5u  ", number);
    std::optional<NetmailFile> file = readNetmailFile(path);
    if (!file) {
      shown.append(column).append("(shorter than a stored message header)\n");
      continue;
    }
    const StoredMessage& h = file->header;
    std::string marks = attributeNames(h.attribute);
    Ends ends = messageEnds(point.config, *file, "CP437");
    shown.append(column + padded(fromCp437(h.dateTime), 19) + " " + padded(ends.from, 32) + " " +
                 padded(ends.to, 32) + " " + fromCp437(h.subject) +
                 (marks.empty() ? "" : "  [" + marks + "]") + "\n");
  }
  showReleased(point, shown);
  return kToolDone;
}

int readNetmail(Point& point, const Command& command) {
  openNetmailFolder(point, BaseUse::kRead);
  std::string path = resolveName(point.config.NetmailPath, storedMessageName(command.number));
  if (!pathExists(path)) runtimeError("there is no netmail " + storedMessageName(command.number));
  std::optional<NetmailFile> file = readNetmailFile(path);
  if (!file) runtimeError(path + " is shorter than a stored message header");
  const StoredMessage& h = file->header;
  std::vector<std::string> lines = textLines(file->text);
  std::string charset = textCharset(lines);
  Ends ends = messageEnds(point.config, *file, charset);
  std::string shown = "Netmail:  " + std::to_string(command.number) + "\n";
  shown += "From:     " + ends.from + "\n";
  shown += "To:       " + ends.to + "\n";
  shown += "Subject:  " + toUtf8(h.subject, charset) + "\n";
  shown += "Date:     " + toUtf8(h.dateTime, charset) + "\n";
  if (std::string marks = attributeNames(h.attribute); !marks.empty()) shown += "Marks:    " + marks + "\n";
  shown.append("\n").append(displayText(lines, command.kludges));
  showReleased(point, shown);
  return kToolDone;
}

int postNetmail(Point& point, const Command& command) {
  OutgoingNetmail m;
  m.to = parseAddress(command.address);
  requireNetmailFolder(point);
  m.from = ownAddressFor(point.config, m.to);
  Cp437Composer cp437;
  m.toName = cp437.field(*command.to, PackedMessage::kNameLength, "--to");
  m.subject = cp437.field(*command.subject, PackedMessage::kSubjectLength, "--subject");
  m.fromName = command.from ? cp437.field(*command.from, PackedMessage::kNameLength, "--from")
                            : cp437.cutField(operatorName(point.settings), PackedMessage::kNameLength);
  // The text may be typed in: the lock, which a toss would wait for, is taken
  // once it is there.
  m.lines = cp437.textLines(readInputText(command.file));
  openNetmailFolder(point, BaseUse::kWrite);
  uint16_t number = storeOutgoingNetmail(point, m);
  releaseLock(point);
  cp437.warn();
  std::printf("Netmail %s written to %s\n", storedMessageName(number).c_str(), netAddressText(m.to).c_str());
  return kToolDone;
}

}  // namespace mv
