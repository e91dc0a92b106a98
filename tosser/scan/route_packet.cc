/*
 * Builds the scan's outgoing packets, one per route, and ends the run when one cannot be created
 * or written. The first request for a route picks a free name, creates the temporary file and puts
 * the header in; later requests return the same packet from the scan's table. Message bytes are
 * then appended, or cut back when a message fails halfway, and at the end each created packet gets
 * its terminator and is synced and closed. The files keep their temporary names here.
 */
#include "tosser/scan/route_packet.h"

#include "common/io_error.h"
#include "common/packet.h"
#include "common/temporary_names.h"
#include "delivery/bundle_records.h"
#include "tosser/error_exit.h"
#include "tosser/scan/scan_state.h"

namespace mv {
namespace {

constexpr char kKludge = '\x01';

// The clock reading one second on, within the day.
DateTime nextSecond(DateTime time) {
  // Only the time wraps: 23:59:59 is second 86399, so it becomes 86400 % 86400 = 0, or 00:00:00
  // with the date fields unchanged.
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
  haltOnFailure(scan.run, readBundleRecords(scan.run.config.QbbsPath, records));
  DateTime time = localNow();
  // Publishing a packet later replaces a file of the same name, so a taken name must be stepped
  // over here. After 86400 steps the clock is back at its first reading and every second of the
  // day has been tried.
  for (int tries = 0; packetNameTaken(scan, records, packetFileName(route, scan.run.start, time)); ++tries) {
    if (tries == 24 * 60 * 60) haltOnError(scan.run, "*.pkt-open error");
    time = nextSecond(time);
  }
  return time;
}

// No mark has been cleared yet when a packet cannot be written: the messages
// go out with the next scan.
void requireWritten(Scan& scan, const RoutePacket& packet, const IoResult& result) {
  if (!result) haltOnError(scan.run, ioFailure("Write error on", packet.temporary(), result));
}

}  // namespace

std::string closingLines(const AddressEntry& entry) {
  std::string seenBy = "SEEN-BY: " + std::to_string(entry.Boss.net) + "/" + std::to_string(entry.Boss.node);
  std::string path;
  if (entry.FourD) {
    // The address without its zone: "2:250/12.7" gives "250/12.7".
    size_t colon = entry.OriginText.find(':');
    // At most 15 characters are kept; without a colon the text is taken from its start.
    path = entry.OriginText.substr(colon == std::string::npos ? 0 : colon + 1, 15);
  } else {
    seenBy += " " + entry.OriginText;
    path = entry.OriginText;
  }
  // The NUL is added as a character, since one inside a string literal would end the literal and
  // be lost.
  return seenBy + "\r\n" + kKludge + "PATH: " + path + "\r\n" + '\0';
}

IoResult RoutePacket::create(const std::string& fileName, const std::string& temporary,
                             std::string_view header, const std::string& closingLines) {
  fileName_ = fileName;
  if (IoResult opened = file_.open(temporary, File::Mode::kCreate); !opened) return opened;
  // Set only once the file is open, so finishRoutePackets passes over a packet whose open failed.
  created_ = true;
  closingLines_ = closingLines;
  return file_.append(header);
}

IoResult RoutePacket::finish() {
  if (IoResult appended = file_.append(std::string_view(
          reinterpret_cast<const char*>(kPacketTerminator.data()), kPacketTerminator.size()));
      !appended)
    return appended;
  if (IoResult flushed = file_.flush(); !flushed) return flushed;
  IoResult done = file_.sync();
  // The file is closed even when the sync failed, and the sync's error is the one returned; a
  // close error counts only after a good sync.
  if (IoResult closed = file_.close(); done && !closed) done = closed;
  return done;
}

RoutePacket& routePacket(Scan& scan, int route) {
  RoutePacket& packet = scan.packets[route];
  if (packet.created()) return packet;
  // One reading serves both the name and the header, so the two agree even when the clock was
  // stepped on.
  DateTime now = packetTime(scan, route);
  std::string fileName = packetFileName(route, scan.run.start, now);
  uint8_t header[PacketHeader::kSize];
  makePacketHeader(scan.run.config.Aka[route], scan.run.start, now).encode(header);
  if (!packet.create(fileName, joinPath(scan.run.config.OutboundPath, fileName) + kTemporarySuffix,
                     std::string_view(reinterpret_cast<const char*>(header), sizeof header),
                     closingLines(scan.run.config.Aka[route])))
    haltOnError(scan.run, "*.pkt-open error");
  return packet;
}

void writePacketText(Scan& scan, RoutePacket& packet, std::string_view bytes) {
  requireWritten(scan, packet, packet.append(bytes));
}

// The length is one the caller took from length() before its first append for the message.
void cutRoutePacket(Scan& scan, RoutePacket& packet, uint64_t length) {
  requireWritten(scan, packet, packet.cut(length));
}

uint32_t finishRoutePackets(Scan& scan) {
  uint32_t finished = 0;
  for (RoutePacket& packet : scan.packets) {
    // created() stays set after finishing, so this must run once, after the last append.
    if (!packet.created()) continue;
    requireWritten(scan, packet, packet.finish());
    ++finished;
  }
  return finished;
}

}  // namespace mv
