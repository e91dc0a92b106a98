#include "tosser/scan/scan_message_base.h"

#include "common/helpers.h"
#include "platform/disk_space.h"
#include "tosser/error_exit.h"
#include "tosser/scan/bundle_packets.h"
#include "tosser/scan/export_message.h"
#include "tosser/scan/route_packet.h"

namespace mv {
namespace {

constexpr uint8_t kExportMask = MessageAttribute::Local | MessageAttribute::OutgoingEcho | MessageAttribute::Deleted;
constexpr uint8_t kOutgoingLocal = MessageAttribute::Local | MessageAttribute::OutgoingEcho;
constexpr uint8_t kOutgoingMask = MessageAttribute::Local | MessageAttribute::OutgoingEcho;

void clearOutgoing(Scan& scan, uint32_t k, MessageHeader& header) {
  header.messageAttributes &= static_cast<uint8_t>(~MessageAttribute::OutgoingEcho);
  scan.base.rewriteHeader(k, header);
}

void scanHeader(Scan& scan, uint32_t k) {
  // Both kinds of header that the scan handles carry OutgoingEcho; the others,
  // nearly all of a base, are passed over without decoding.
  if (!(scan.base.attributes(k) & MessageAttribute::OutgoingEcho)) return;
  MessageHeader& header = scan.header;
  scan.base.readHeader(k, header);
  const AreaEntry* area = scan.run.config.area(header.board);
  std::string number = std::to_string(header.messageNumber);
  if ((header.messageAttributes & kOutgoingMask) == MessageAttribute::OutgoingEcho) {
    // Marked outgoing but not written here: never exported.
    clearOutgoing(scan, k, header);
    showLine(number + "  " + (area ? area->Tag : std::string()) + " outgoing Bit turned off");
    ++scan.counters.outgoingCleared;
    return;
  }
  if ((header.messageAttributes & kExportMask) != kOutgoingLocal) return;
  if (!area || area->Tag.empty()) {
    showLine(number + " undefined area found: " + std::to_string(header.board));
    ++scan.counters.undefinedAreas;
    return;
  }
  // A route outside 0..9 (only 10 is stored, but the record may be damaged) has
  // no address entry to export through.
  if (area->Route >= kAddressEntries) {
    showLine(number + " " + area->Tag + " no export-routing");
    ++scan.counters.withoutRouting;
    return;
  }
  // The packet exists before the mark goes, so a packet that cannot be created
  // leaves the message marked for the next scan.
  if (!scan.packets[area->Route].isOpen) createPacket(scan, area->Route);
  clearOutgoing(scan, k, header);
  exportMessage(scan, header);
  noteExported(scan, area->Route, k);
}

// Lets the base write the marks of the messages that the packet files hold, and
// when that leaves no room to read header k, writes the packets out first.
void makeRoom(Scan& scan, uint32_t k) {
  scan.base.release(firstUnwrittenHeader(scan, k));
  if (scan.base.canRead(k)) return;
  flushRoutePackets(scan);
  scan.base.release(k);
}

}  // namespace

std::string statisticsLine(const ScanCounters& c) {
  return "pkt: " + std::to_string(c.packets) + " exp: " + std::to_string(c.exported) +
         " ioe: " + std::to_string(c.outgoingCleared) + " route?: " + std::to_string(c.withoutRouting) +
         " area?: " + std::to_string(c.undefinedAreas);
}

void scanMessageBase(Run& run) {
  if (freeSpaceOfCurrentDirectory() < kScanFreeSpace) haltOnError(run, "Insuffizient diskspace");
  showLine("Scanning Messagebase");
  Scan scan(run);
  if (!scan.base.open(run.baseFiles)) haltOnError(run, "Missing one QBBS-file");
  for (uint32_t k = 0; k < scan.base.headerCount(); ++k) {
    if (!scan.base.canRead(k)) makeRoom(scan, k);
    scanHeader(scan, k);
  }
  scan.counters.packets = finishRoutePackets(scan);
  scan.base.close();
  logAndClose(run, statisticsLine(scan.counters));
  std::string echomail = resolvePath(run.baseFiles.echomail);
  if (!fileMissing(echomail)) deleteFile(echomail);
  if (scan.counters.exported == 0) {
    showLine("Nothing to Export");
    endRun(run, kExitScanNothing);
  }
  // Before the packer runs, so that also a packet left behind by a failing packer
  // keeps a name of its own.
  waitPastPacketSecond(scan);
  bundlePackets(scan);
  showLine(std::to_string(scan.counters.exported) + " messages exported");
  changeDirectory(run.startDirectory);
}

}  // namespace mv
