#include "mvbase/netmail_folder.h"

#include "common/byte_order.h"
#include "common/io_error.h"
#include "common/netmail_address.h"
#include "common/stored_message.h"
#include "common/temporary_names.h"
#include "mvbase/compose.h"
#include "mvbase/tool_exit.h"
#include "platform/clock.h"
#include "platform/files.h"

namespace mv {
namespace {

constexpr uint16_t kPrivate = 0x0001;
constexpr uint16_t kLocal = 0x0100;

// The kludges that route the message and the lines of its text, each ended by
// CR, then the NUL that ends a stored message's text.
std::string messageText(const Point& point, const OutgoingNetmail& m) {
  const NetAddress& from = m.from;
  const NetAddress& to = m.to;
  std::string text = "\x01INTL " + netAddressText({to.zone, to.net, to.node, 0}) + " " +
                     netAddressText({from.zone, from.net, from.node, 0}) + "\r";
  if (from.point)
    text +=
        "\x01"
        "FMPT " +
        std::to_string(from.point) + "\r";
  if (to.point)
    text +=
        "\x01"
        "TOPT " +
        std::to_string(to.point) + "\r";
  text += msgidKludge(netAddressText(from), nextMsgidSerial(point.config.QbbsPath));
  if (!m.replyMsgid.empty()) text += "\x01REPLY: " + m.replyMsgid + "\r";
  text +=
      "\x01"
      "CHRS: " +
      m.chrs + "\r";
  for (const std::string& line : m.lines) text += line + "\r";
  return text + '\0';
}

}  // namespace

std::map<uint16_t, std::string> numberedFiles(const std::string& folder) {
  std::map<uint16_t, std::string> files;
  std::vector<std::string> names;
  if (IoResult listed = listFiles(folder, "*.msg", names); !listed)
    runtimeError(ioFailure("Can not read directory", folder, listed));
  for (const std::string& name : names) {
    long number = storedMessageNumber(name);
    if (number > 0 && number <= 0xFFFF) files[static_cast<uint16_t>(number)] = joinPath(folder, name);
  }
  return files;
}

NetAddress ownAddressFor(const ConfigRecord& config, const NetAddress& to) {
  const AddressEntry* own = nullptr;
  for (const AddressEntry& entry : config.Aka)
    if (!own && entry.inUse() && entry.Origin.zone == to.zone) own = &entry;
  for (const AddressEntry& entry : config.Aka)
    if (!own && entry.inUse()) own = &entry;
  if (!own) configError("the record of mvconfig has no address in use");
  NetAddress from = own->Origin;
  if (from.zone == 0) from.zone = to.zone;  // a 2d entry: the destination's zone
  return from;
}

uint16_t storeOutgoingNetmail(const Point& point, const OutgoingNetmail& m) {
  StoredMessage h;
  h.fromUserName = m.fromName;
  h.toUserName = m.toName;
  h.subject = m.subject;
  h.dateTime = fidoDateTime(localNow());
  h.destZone = m.to.zone;
  h.destNet = m.to.net;
  h.destNode = m.to.node;
  h.destPoint = m.to.point;
  h.origZone = m.from.zone;
  h.origNet = m.from.net;
  h.origNode = m.from.node;
  h.origPoint = m.from.point;
  h.attribute = kPrivate | kLocal;
  h.replyTo = m.replyTo;
  std::string bytes(StoredMessage::kSize, '\0');
  h.encode(reinterpret_cast<uint8_t*>(bytes.data()));
  bytes += messageText(point, m);

  // Numbered as the toss numbers netmail: one above the highest number in the
  // folder, never replacing a file.
  const std::string& folder = point.config.NetmailPath;
  std::map<uint16_t, std::string> files = numberedFiles(folder);
  uint16_t last = files.empty() ? 0 : files.rbegin()->first;
  std::string temporary = joinPath(folder, std::string("mvbase-post") + kTemporarySuffix);
  AddedMessage added = addStoredMessage(folder, temporary, bytes, last);
  const PublishedMessage& published = added.published;
  if (!added.written) runtimeError(ioFailure("Write error on", temporary, added.written));
  if (published.status == PublishedMessage::Status::kNumbersExhausted)
    runtimeError("the netmail folder has no free number above " + std::to_string(last) +
                 "; nothing was written");
  if (published.status == PublishedMessage::Status::kFailed)
    runtimeError(ioFailure("Can not write", published.path, published.result) + "; nothing was written");
  if (!added.removed) runtimeError(ioFailure("Can not delete", temporary, added.removed));
  if (!added.synced) runtimeError(ioFailure("Can not write directory", folder, added.synced));
  return published.number;
}

void linkNetmailReply(const std::string& path, const StoredMessage& answered, uint16_t reply) {
  constexpr int64_t kNextReplyOffset = 188;
  File file;
  uint8_t bytes[StoredMessage::kSize];
  size_t got = 0;
  IoResult done = file.open(path, File::Mode::kReadWrite);
  if (done) done = file.readAt(0, bytes, sizeof bytes, got);
  if (!done || got != sizeof bytes) return;
  StoredMessage now = StoredMessage::decode(bytes);
  if (now.fromUserName != answered.fromUserName || now.subject != answered.subject ||
      (!answered.dateTime.empty() && now.dateTime != answered.dateTime) || now.nextReply != 0)
    return;
  uint8_t word[2];
  putWord(word, reply);
  done = file.writeAt(kNextReplyOffset, word, sizeof word);
  if (done) done = file.sync();
  if (IoResult closed = file.close(); done && !closed) done = closed;
  if (!done) runtimeError("the netmail is written, but " + ioFailure("Write error on", path, done));
}

}  // namespace mv
