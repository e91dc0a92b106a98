#include "tosser/scan/route_packet.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <thread>

#include "common/io_error.h"
#include "common/packet.h"
#include "common/temporary_names.h"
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

bool sameSecond(const DateTime& a, const DateTime& b) {
  return a.second == b.second && a.minute == b.minute && a.hour == b.hour && a.day == b.day;
}

}  // namespace

void createPacket(Scan& scan, int route) {
  RoutePacket& packet = scan.packets[route];
  DateTime now = localNow();
  packet.fileName = packetFileName(route, scan.run.start, now);
  packet.temporary = joinPath(scan.run.config.OutboundPath, packet.fileName) + kTemporarySuffix;
  if (!packet.file.open(packet.temporary, File::Mode::kCreate)) haltOnError(scan.run, "*.pkt-open error");
  packet.isOpen = true;
  scan.anyPacket = true;
  scan.lastPacketTime = now;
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

void waitPastPacketSecond(const Scan& scan) {
  if (!scan.anyPacket) return;
  namespace chrono = std::chrono;
  while (sameSecond(localNow(), scan.lastPacketTime)) {
    // The seconds that localNow reads can trail the precise clock by a few
    // milliseconds: once the precise clock has entered a new second, short
    // sleeps let them catch up; before, one sleep reaches the next second.
    auto now = chrono::system_clock::now();
    if (chrono::system_clock::to_time_t(now) > std::time(nullptr))
      std::this_thread::sleep_for(chrono::milliseconds(1));
    else std::this_thread::sleep_until(chrono::floor<chrono::seconds>(now) + chrono::seconds(1));
  }
}

}  // namespace mv
