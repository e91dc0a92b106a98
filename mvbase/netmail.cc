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
#include "mvbase/editor.h"
#include "mvbase/message_text.h"
#include "mvbase/netmail_folder.h"
#include "mvbase/shown_date.h"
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

// A netmail answered with --reply: its number, file and path, its MSGID and
// its text quoted for the editor.
struct Answered {
  uint16_t number = 0;
  std::string path;
  NetmailFile file;
  NetmailAddresses addresses;
  std::string msgid;
  std::vector<std::string> quoted;
};

// Reads the netmail answered, under the lock for reading; a number that no
// file carries is refused.
Answered answeredNetmail(Point& point, uint16_t number) {
  lockPointOrFail(point, BaseUse::kRead, true);
  Answered a;
  a.number = number;
  a.path = resolveName(point.config.NetmailPath, storedMessageName(number));
  std::optional<NetmailFile> file = pathExists(a.path) ? readNetmailFile(a.path) : std::nullopt;
  releaseLock(point);
  if (!file) usageError("there is no netmail " + storedMessageName(number) + " to reply to");
  a.file = *file;
  a.addresses = readNetmailAddresses(a.file.header, a.file.text);
  if (int entry = netmailEntry(point.config, a.addresses); entry >= 0)
    takeZonesFrom(a.addresses, point.config.Aka[entry]);
  std::vector<std::string> lines = textLines(a.file.text);
  a.msgid = kludgeValue(lines, "MSGID");
  std::string charset = textCharset(lines);
  std::vector<std::string> utf8;
  for (const std::string& line : lines) utf8.push_back(toUtf8(line, charset));
  a.quoted = quotedLines(utf8, toUtf8(a.file.header.fromUserName, charset));
  return a;
}

// The address a reply goes to: the answered message's origin, which must have
// a zone.
NetAddress replyAddress(const Answered& a) {
  if (a.addresses.origin.zone == 0)
    usageError("netmail " + storedMessageName(a.number) +
               " gives no zone for its sender; give --address Z:N/F[.P]");
  return a.addresses.origin;
}

}  // namespace

int listNetmail(Point& point) {
  openNetmailFolder(point, BaseUse::kRead);
  std::string shown = "   No  " + padded("Date", kShownDateWidth) + " " + padded("From", 32) + " " +
                      padded("To", 32) + " Subject\n";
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
    shown.append(column +
                 padded(shownDate(fidoWrittenAt(h.dateTime), fromCp437(h.dateTime)), kShownDateWidth) + " " +
                 padded(ends.from, 32) + " " + padded(ends.to, 32) + " " + fromCp437(h.subject) +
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
  requireNetmailFolder(point);
  std::optional<Answered> original;
  if (command.reply) original = answeredNetmail(point, *command.reply);
  OutgoingNetmail m;
  m.to = !command.address.empty() ? parseAddress(command.address) : replyAddress(*original);
  m.from = ownAddressFor(point.config, m.to);
  Cp437Composer cp437;
  m.toName = command.to ? cp437.field(*command.to, PackedMessage::kNameLength, "--to")
                        : original->file.header.fromUserName;
  m.subject = command.subject ? cp437.field(*command.subject, PackedMessage::kSubjectLength, "--subject")
                              : replySubject(original->file.header.subject);
  m.fromName = command.from ? cp437.field(*command.from, PackedMessage::kNameLength, "--from")
                            : cp437.cutField(operatorName(point.settings), PackedMessage::kNameLength);
  if (original) {
    m.replyTo = original->number;
    m.replyMsgid = original->msgid;
  }
  // The text may be typed in: the lock, which a toss would wait for, is taken
  // once it is there.
  MessageInput input(command.file, original ? original->quoted : std::vector<std::string>(),
                     {"Address:  " + netAddressText(m.to), "To:       " + fromCp437(m.toName),
                      "Subject:  " + fromCp437(m.subject)});
  m.lines = cp437.textLines(input.text());
  openNetmailFolder(point, BaseUse::kWrite);
  uint16_t number = storeOutgoingNetmail(point, m);
  input.stored();
  if (original) linkNetmailReply(original->path, original->file.header, number);
  releaseLock(point);
  cp437.warn();
  std::printf("Netmail %s written to %s\n", storedMessageName(number).c_str(), netAddressText(m.to).c_str());
  return kToolDone;
}

}  // namespace mv
