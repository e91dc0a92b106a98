// The packets that the scan writes into the outbound directory, one per route:
// created on first use under a temporary name with the header of the route's
// address entry, appended to in pieces, closed with the terminator at the end
// of the scan.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/config_record.h"
#include "platform/files.h"
#include "platform/writable_file.h"

namespace mv {

struct Scan;

// Packet bytes are written in pieces that end at multiples of this size in the
// file: the file system handles such writes, and later the deletion of the
// packet, at a fraction of the cost of ragged ones.
inline constexpr size_t kPacketPiece = 16 * 1024;

// The lines that end every message of the entry's route: SEEN-BY, PATH and the
// NUL that ends the text.
std::string closingLines(const AddressEntry& entry);

// The packet of one route (address entry 0..9) in this run: its file, the
// bytes that have not reached the file yet and the lines that close each of its
// messages. It is written under a temporary name, and gets its own name only
// once it is complete and the scan journal holds it. Bytes appended are final;
// whole pieces of them go to the file as they gather.
class RoutePacket {
 public:
  RoutePacket() : file_(kPacketPiece) {}

  // Creates the file `temporary` (emptying one of that name) for the packet
  // that will be named `fileName`; its header waits in memory like the bytes
  // that follow.
  IoResult create(const std::string& fileName, const std::string& temporary, std::string_view header,
                  const std::string& closingLines);
  // Created in this run; stays set after the packet is finished.
  bool created() const { return created_; }
  const std::string& fileName() const { return fileName_; }  // without directory, e.g. "3C090507.PKT"
  const std::string& temporary() const { return file_.path(); }
  // SEEN-BY and PATH of every message, with the text's NUL.
  const std::string& closingLines() const { return closingLines_; }

  // The bytes of the packet so far: those in its file and those pending.
  uint64_t length() const { return file_.size(); }
  IoResult append(std::string_view bytes) { return file_.append(bytes); }
  // Takes the packet back to its first `length` bytes, as it stood before a
  // message that did not go out after all.
  IoResult cut(uint64_t length) { return file_.truncate(length); }
  // Writes what the packet holds in memory into its file.
  IoResult flush() { return file_.flush(); }
  // Appends the terminator, writes the rest, brings the file to the disk and
  // closes it.
  IoResult finish();

 private:
  bool created_ = false;
  std::string fileName_;
  std::string closingLines_;
  WritableFile file_;
};

// The steps of the scan, whose failures end the run.

// The route's packet, created on first use (named from the route, the run's day
// and the clock) with its header. A name that a file of the outbound or a
// packet in a waiting bundle has (a scan in the same second, a clock set back)
// is never taken: the packet is then named, and dated, a second later, or as
// many as it takes. A packet that cannot be created ends the run with
// "*.pkt-open error".
RoutePacket& routePacket(Scan& scan, int route);

// Appends the bytes to the packet.
void writePacketText(Scan& scan, RoutePacket& packet, std::string_view bytes);

// RoutePacket::cut.
void cutRoutePacket(Scan& scan, RoutePacket& packet, uint64_t length);

// Finishes every packet created in this run; returns how many.
uint32_t finishRoutePackets(Scan& scan);

}  // namespace mv
