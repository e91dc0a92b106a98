#include "tosser/scan/route_packet.h"

#include <chrono>
#include <thread>

#include "common/packet.h"
#include "tosser/error_exit.h"

namespace mv {
namespace {

// Packet bytes are collected and written in pieces of about this size.
constexpr size_t kWriteSize = 64 * 1024;

void flushPacket(Scan& scan, RoutePacket& packet) {
  if (packet.pending.empty()) return;
  // A packet that lost bytes would carry broken mail whose marks are already
  // cleared; stop rather than bundle it.
  if (!packet.file.write(packet.pending)) haltOnError(scan.run, "Insuffizient diskspace");
  packet.pending.clear();
}

bool sameSecond(const DateTime& a, const DateTime& b) {
  return a.second == b.second && a.minute == b.minute && a.hour == b.hour && a.day == b.day;
}

}  // namespace

void createPacket(Scan& scan, int route) {
  RoutePacket& packet = scan.packets[route];
  DateTime now = localNow();
  packet.fileName = packetFileName(route, scan.run.start, now);
  if (!packet.file.open(joinPath(scan.run.config.OutboundPath, packet.fileName), File::Mode::kCreate))
    haltOnError(scan.run, "*.pkt-open error");
  packet.isOpen = true;
  scan.anyPacket = true;
  scan.lastPacketTime = now;
  uint8_t header[PacketHeader::kSize];
  makePacketHeader(scan.run.config.Aka[route], scan.run.start, now).encode(header);
  packet.pending.assign(reinterpret_cast<const char*>(header), sizeof header);
}

void writePacketText(Scan& scan, int route, std::string& buffer) {
  RoutePacket& packet = scan.packets[route];
  packet.pending += buffer;
  buffer.clear();
  if (packet.pending.size() >= kWriteSize) flushPacket(scan, packet);
}

uint32_t finishRoutePackets(Scan& scan) {
  uint32_t closed = 0;
  for (RoutePacket& packet : scan.packets) {
    if (!packet.isOpen) continue;
    packet.pending.append(reinterpret_cast<const char*>(kPacketTerminator.data()),
                          kPacketTerminator.size());
    flushPacket(scan, packet);
    if (!packet.file.close()) haltOnError(scan.run, "Insuffizient diskspace");
    ++closed;
  }
  return closed;
}

void waitPastPacketSecond(const Scan& scan) {
  if (!scan.anyPacket) return;
  while (sameSecond(localNow(), scan.lastPacketTime))
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

}  // namespace mv
