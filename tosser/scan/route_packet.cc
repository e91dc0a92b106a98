#include "tosser/scan/route_packet.h"

#include <algorithm>

#include "common/io_error.h"
#include "common/packet.h"
#include "common/temporary_names.h"
#include "delivery/bundle_records.h"
#include "tosser/error_exit.h"
#include "tosser/scan/export_message.h"

namespace mv {
namespace {

// Writes the first `count` pending bytes behind the bytes in the file.
void writePending(Scan& scan, RoutePacket& packet, size_t count) {
  // No mark has been cleared yet: the messages go out with the next scan.
  if (IoResult written =
          packet.file.writeAt(static_cast<int64_t>(packet.written), packet.pending.data(), count);
      !written)
    haltOnError(scan.run, ioFailure("Write error on", packet.temporary, written));
  packet.pending.erase(0, count);
  packet.written += count;
}

// The clock reading one second on, within the day.
DateTime nextSecond(DateTime time) {
  int seconds = ((time.hour * 60 + time.minute) * 60 + time.second + 1) % (24 * 60 * 60);
  time.hour = seconds / 3600;
  time.minute = seconds / 60 % 60;
  time.second = seconds % 60;
  return time;
}

// Whether a packet of that name is in the outbound or in a bundle.
bool packetNameTaken(const Scan& scan, const BundleRecords& records, const std::string& name) {
  return pathExists(resolveName(scan.run.config.OutboundPath, name)) || recordsHoldPacket(records, name);
}

// The clock reading that names and dates the route's new packet.
DateTime packetTime(Scan& scan, int route) {
  BundleRecords records;
  if (std::string failure = readBundleRecords(scan.run.config.QbbsPath, records); !failure.empty())
    haltOnError(scan.run, failure);
  DateTime time = localNow();
  for (int tries = 0; packetNameTaken(scan, records, packetFileName(route, scan.run.start, time)); ++tries) {
    if (tries == 24 * 60 * 60) haltOnError(scan.run, "*.pkt-open error");
    time = nextSecond(time);
  }
  return time;
}

}  // namespace

void createPacket(Scan& scan, int route) {
  RoutePacket& packet = scan.packets[route];
  DateTime now = packetTime(scan, route);
  packet.fileName = packetFileName(route, scan.run.start, now);
  packet.temporary = joinPath(scan.run.config.OutboundPath, packet.fileName) + kTemporarySuffix;
  if (!packet.file.open(packet.temporary, File::Mode::kCreate)) haltOnError(scan.run, "*.pkt-open error");
  packet.isOpen = true;
  uint8_t header[PacketHeader::kSize];
  makePacketHeader(scan.run.config.Aka[route], scan.run.start, now).encode(header);
  // Room for a whole piece and what one append adds before the next write.
  packet.pending.reserve(kPacketPiece + 1024);
  packet.pending.assign(reinterpret_cast<const char*>(header), sizeof header);
  packet.closingLines = closingLines(scan.run.config.Aka[route]);
}

void writePacketText(Scan& scan, int route, std::string_view bytes) {
  scan.packets[route].pending += bytes;
  writeFullPacket(scan, route);
}

void writePacketPieces(Scan& scan, RoutePacket& packet) {
  while (packet.pending.size() >= kPacketPiece)
    writePending(scan, packet, kPacketPiece - packet.written % kPacketPiece);
}

uint64_t routePacketLength(const RoutePacket& packet) { return packet.written + packet.pending.size(); }

void cutRoutePacket(Scan& scan, RoutePacket& packet, uint64_t length) {
  if (length >= packet.written) {
    packet.pending.resize(length - packet.written);
    return;
  }
  // Pieces of what goes have reached the file; what stood before them is there
  // too.
  if (IoResult cut = packet.file.truncate(static_cast<int64_t>(length)); !cut)
    haltOnError(scan.run, ioFailure("Write error on", packet.temporary, cut));
  packet.pending.clear();
  packet.written = length;
}

void flushRoutePacket(Scan& scan, RoutePacket& packet) {
  if (!packet.pending.empty()) writePending(scan, packet, packet.pending.size());
}

uint32_t finishRoutePackets(Scan& scan) {
  uint32_t closed = 0;
  for (RoutePacket& packet : scan.packets) {
    if (!packet.isOpen) continue;
    packet.pending.append(reinterpret_cast<const char*>(kPacketTerminator.data()), kPacketTerminator.size());
    flushRoutePacket(scan, packet);
    IoResult done = packet.file.sync();
    if (IoResult closedFile = packet.file.close(); done && !closedFile) done = closedFile;
    if (!done) haltOnError(scan.run, ioFailure("Write error on", packet.temporary, done));
    ++closed;
  }
  return closed;
}

}  // namespace mv
