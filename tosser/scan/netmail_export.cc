#include "tosser/scan/netmail_export.h"

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "common/byte_order.h"
#include "common/crc32.h"
#include "common/io_error.h"
#include "common/packet.h"
#include "common/recovery_steps.h"
#include "tosser/error_exit.h"
#include "tosser/scan/route_packet.h"

namespace mv {
namespace {

constexpr size_t kChunk = 64 * 1024;

// A message read from the netmail directory: its header and the text bytes up
// to its NUL, read in pieces. A read that fails is reported, not fatal: the
// message is passed over and the others go out.
class NetmailFile {
 public:
  // False when there is no whole header to read: the file is gone since the
  // listing or too short (problem empty), or it cannot be read (problem says why).
  bool open(const std::string& path, std::string& problem) {
    IoResult read = file_.open(path, File::Mode::kRead);
    if (!read && read.error() == ENOENT) return false;
    size_t got = 0;
    if (read) read = file_.readAt(0, header_, sizeof header_, got);
    if (!read) problem = ioFailure("Read error on", path, read);
    return read && got == sizeof header_;
  }
  const uint8_t* header() const { return header_; }

  // Calls `piece` with the text up to its NUL, a piece at a time; empty, or
  // the read that failed.
  template <typename Piece>
  std::string readText(Piece piece) {
    std::string buffer(kChunk, '\0');
    for (int64_t offset = StoredMessage::kSize;;) {
      size_t got = 0;
      if (IoResult read = file_.readAt(offset, buffer.data(), buffer.size(), got); !read)
        return ioFailure("Read error on", file_.path(), read);
      std::string_view chunk(buffer.data(), got);
      size_t nul = chunk.find('\0');
      piece(chunk.substr(0, nul));
      if (nul != std::string_view::npos || got < buffer.size()) return "";
      offset += static_cast<int64_t>(got);
    }
  }

 private:
  File file_;
  uint8_t header_[StoredMessage::kSize] = {};
};

// The text's start, where routing kludges stand: enough to find them.
std::string textStart(NetmailFile& file, std::string& problem) {
  std::string start;
  problem = file.readText([&start](std::string_view piece) {
    if (start.size() < kChunk) start.append(piece.substr(0, kChunk - start.size()));
  });
  return start;
}

// Empty when the message can be marked sent (or deleted) once it is out, else
// why not. Asked before it goes out: one that went out and kept its mark would
// go out again with every scan.
std::string unmarkable(const std::string& path) {
  File file;
  IoResult opened = file.open(path, File::Mode::kReadWrite);
  if (!opened) return ioFailure("Can not mark sent", path, opened);
  static_cast<void>(file.close());
  return "";
}

void fillPackedMessage(PackedMessage& message, const StoredMessage& header) {
  message.origNode = header.origNode;
  message.destNode = header.destNode;
  message.origNet = header.origNet;
  message.destNet = header.destNet;
  message.attribute = header.attribute & NetmailAttribute::Packed;
  message.cost = 0;
  message.dateTime = header.dateTime;
  message.toUserName = header.toUserName;
  message.fromUserName = header.fromUserName;
  message.subject = header.subject;
}

// Writes the message into the route's packet; empty, or the text read that
// failed, which leaves the packet as it was.
std::string packNetmail(Scan& scan, RoutePacket& packet, NetmailFile& file, const StoredMessage& header,
                        const NetmailAddresses& addresses) {
  uint64_t start = packet.length();
  fillPackedMessage(scan.packedMessage, header);
  scan.outgoing.clear();
  scan.packedMessage.appendTo(scan.outgoing);
  scan.outgoing += routingKludges(addresses);
  writePacketText(scan, packet, scan.outgoing);
  std::string failure =
      file.readText([&scan, &packet](std::string_view piece) { writePacketText(scan, packet, piece); });
  if (!failure.empty()) cutRoutePacket(scan, packet, start);
  else writePacketText(scan, packet, std::string_view("", 1));
  return failure;
}

// Exports the message when it is outgoing; empty, or why it cannot go out.
std::string exportOne(Scan& scan, const std::string& path, long messageNumber) {
  const ConfigRecord& config = scan.run.config;
  NetmailFile file;
  std::string problem;
  if (!file.open(path, problem)) return problem;
  StoredMessage header = StoredMessage::decode(file.header());
  std::string start = textStart(file, problem);
  if (!problem.empty()) return problem;
  NetmailAddresses addresses = readNetmailAddresses(header, start);
  int writtenFrom = outgoingEntry(config, header, addresses);
  if (writtenFrom < 0) return "";
  takeZonesFrom(addresses, config.Aka[writtenFrom]);
  int route = netmailRoute(config, addresses, writtenFrom);
  if (!config.Aka[route].inUse()) {
    showLine(std::to_string(messageNumber) + ".msg no export-routing");
    ++scan.counters.withoutRouting;
    return "";
  }
  if (problem = unmarkable(path); !problem.empty()) return problem;
  RoutePacket& packet = routePacket(scan, route);
  if (problem = packNetmail(scan, packet, file, header, addresses); !problem.empty()) return problem;
  showLine(std::to_string(messageNumber) + ".msg  netmail to " + netAddressText(addresses.destination) +
           "  forwarded");
  ++scan.counters.exported;
  scan.netmail.push_back(
      {path, sentHeaderCrc(file.header()), (header.attribute & NetmailAttribute::KillSent) != 0});
  return "";
}

}  // namespace

int outgoingEntry(const ConfigRecord& config, const StoredMessage& header,
                  const NetmailAddresses& addresses) {
  uint16_t a = header.attribute;
  if (!(a & NetmailAttribute::Local) ||
      (a & (NetmailAttribute::Sent | NetmailAttribute::FileAttached | NetmailAttribute::Hold)))
    return -1;
  return ownAddressEntry(config, addresses.origin);
}

int netmailRoute(const ConfigRecord& config, const NetmailAddresses& addresses, int writtenFrom) {
  if (!addresses.intlZones) return writtenFrom;
  for (int k = 0; k < kAddressEntries; ++k) {
    const AddressEntry& entry = config.Aka[k];
    if (entry.inUse() && entry.Origin.zone == addresses.destination.zone) return k;
  }
  return 0;
}

std::string routingKludges(const NetmailAddresses& addresses) {
  NetAddress origin = addresses.origin, destination = addresses.destination;
  if (addresses.hasIntl || origin.zone == 0 || destination.zone == 0) return "";
  origin.point = destination.point = 0;
  return "\x01INTL " + netAddressText(destination) + ' ' + netAddressText(origin) + "\r";
}

void exportNetmail(Scan& scan) {
  const std::string& dir = scan.run.config.NetmailPath;
  std::vector<std::string> names;
  // Nothing of the base has changed yet: the walk ends here, and its messages
  // go out with the next scan.
  if (IoResult listed = listFiles(dir, "*.MSG", names); !listed)
    haltOnError(scan.run, ioFailure("Can not read directory", dir, listed));
  for (const std::string& name : names) {
    long number = storedMessageNumber(name);
    if (number < 0) {
      showAndLog(scan.run, notNumberedMessageLine(name));
      continue;
    }
    // Passed over, so that the others go out; it waits for the next scan.
    if (std::string problem = exportOne(scan, joinPath(dir, name), number); !problem.empty())
      showAndLog(scan.run, std::to_string(number) + ".msg skipped, not exported: " + problem);
  }
}

}  // namespace mv
