// The packets that the scan writes into the outbound directory, one per route:
// created on first use under a temporary name with the header of the route's
// address entry, appended to in pieces, closed with the terminator at the end
// of the scan.
#pragma once

#include <cstddef>
#include <string>

#include "tosser/scan/scan_state.h"

namespace mv {

// Creates the route's packet (named from the route, the run's day and the clock)
// under its temporary name and writes its header. A name that a file of the
// outbound or a packet in a waiting bundle has (a scan in the same second, a
// clock set back) is never taken: the packet is then named, and dated, a
// second later, or as many as it takes. A packet that cannot be created ends
// the run with "*.pkt-open error".
void createPacket(Scan& scan, int route);

// Appends the bytes to the route's packet.
void writePacketText(Scan& scan, int route, std::string_view bytes);

// Packet bytes are written in pieces that end at multiples of this size in the
// file: the file system handles such writes, and later the deletion of the
// packet, at a fraction of the cost of ragged ones.
inline constexpr size_t kPacketPiece = 16 * 1024;

// Writes the whole pieces among the pending bytes.
void writePacketPieces(Scan& scan, RoutePacket& packet);

// Writes the route's packet bytes into its file once enough have gathered. Who
// appends to `pending` directly calls this when the bytes there are final.
inline void writeFullPacket(Scan& scan, int route) {
  RoutePacket& packet = scan.packets[route];
  if (packet.pending.size() >= kPacketPiece) writePacketPieces(scan, packet);
}

// The bytes of the packet so far: those in its file and those pending.
uint64_t routePacketLength(const RoutePacket& packet);

// Takes the packet back to its first `length` bytes, as it stood before a
// message that did not go out after all.
void cutRoutePacket(Scan& scan, RoutePacket& packet, uint64_t length);

// Writes what the route's packet holds in memory into its file.
void flushRoutePacket(Scan& scan, RoutePacket& packet);

// Writes the terminator into every open packet, brings it to the disk and
// closes it; returns how many.
uint32_t finishRoutePackets(Scan& scan);

}  // namespace mv
