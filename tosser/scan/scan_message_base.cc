#include "tosser/scan/scan_message_base.h"

#include "common/base_lock.h"
#include "common/file_presence.h"
#include "common/io_error.h"
#include "common/run_lock.h"
#include "common/toss_journal.h"
#include "delivery/journal_delivery.h"
#include "delivery/left_behind.h"
#include "platform/disk_space.h"
#include "tosser/error_exit.h"
#include "tosser/run_guard.h"
#include "tosser/scan/export_message.h"
#include "tosser/scan/netmail_export.h"
#include "tosser/scan/route_packet.h"

namespace mv {
namespace {

constexpr uint8_t kExportMask =
    MessageAttribute::Local | MessageAttribute::OutgoingEcho | MessageAttribute::Deleted;
constexpr uint8_t kOutgoingLocal = MessageAttribute::Local | MessageAttribute::OutgoingEcho;
constexpr uint8_t kOutgoingMask = MessageAttribute::Local | MessageAttribute::OutgoingEcho;

// The mark goes once the packets are safe; the walk itself changes nothing.
void clearOutgoing(Scan& scan, uint32_t k, MessageHeader& header) {
  header.messageAttributes &= static_cast<uint8_t>(~MessageAttribute::OutgoingEcho);
  scan.marks.push_back({k, header.messageNumber});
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
  if (exportMessage(scan, header)) clearOutgoing(scan, k, header);
}

// The journal of the finished walk: the packets a scan before had to leave,
// every packet written and every mark to clear. When nothing was exported the
// new packets stay in the outbound unbundled.
ScanJournal walkJournal(const Scan& scan, std::vector<JournalPacket> carried) {
  ScanJournal journal;
  journal.headers = scan.run.baseFiles.header;
  journal.packets = std::move(carried);
  for (int route = 0; route < kAddressEntries; ++route)
    if (const RoutePacket& packet = scan.packets[route]; packet.created())
      journal.packets.push_back({route, packet.temporary(),
                                 joinPath(scan.run.config.OutboundPath, packet.fileName()),
                                 scan.counters.exported != 0, false, ""});
  journal.marks = scan.marks;
  journal.netmail = scan.netmail;
  return journal;
}

// Records the packets and marks of the walk in the scan journal and brings it
// to the disk; until then nothing of the base has changed.
void writeJournal(Scan& scan, JournalWriter& writer, const ScanJournal& journal) {
  Run& run = scan.run;
  std::string path = scanJournalPath(run.config.QbbsPath);
  IoResult written = journal.packets.empty() ? IoResult() : syncDirectory(run.config.OutboundPath);
  if (written) written = writeScanJournal(writer, path, journal);
  // No journal was written: the temporary packets go with the next scan,
  // which exports their messages again. Or it is whole in its place, and the
  // next scan finishes it.
  if (!written) haltOnError(run, ioFailure("Write error on", path, written));
}

}  // namespace

std::string statisticsLine(const ScanCounters& c) {
  return "pkt: " + std::to_string(c.packets) + " exp: " + std::to_string(c.exported) +
         " ioe: " + std::to_string(c.outgoingCleared) + " route?: " + std::to_string(c.withoutRouting) +
         " area?: " + std::to_string(c.undefinedAreas);
}

void walkMessageBase(Scan& scan) {
  Run& run = scan.run;
  showLine("Scanning Messagebase");
  if (!scan.base.open(run.baseFiles)) haltOnError(run, "Missing one QBBS-file");
  for (uint32_t k = 0; k < scan.base.headerCount(); ++k) scanHeader(scan, k);
  // The headers read must be what the file holds before anything is exported.
  haltOnFailure(run, scan.base.status());
  // A Binkley-style mailer sends only what flow files list: the point's own
  // netmail goes with the echomail.
  if (run.config.Binkley) exportNetmail(scan);
  scan.counters.packets = finishRoutePackets(scan);
  scan.base.close();
}

int scanMessageBase(Run& run) {
  recoverJournals(run);
  reportSetAside(run);
  Scan scan(run);
  RunLines lines(run);
  Delivery delivery{run.config, run.start, run.runDateText, run.lastNetmailNumber, lines};
  // No reader saves while the headers are read and their marks cleared; the
  // lock is given up before the scan waits for the mailer or runs the packer.
  BaseLock baseLock;
  haltOnFailure(run, baseLock.acquire(run.baseFiles.info, ByteLock::Kind::kWrite, runLockWait(),
                                      [] { showLine(kBaseLockWaitingLine); }));
  BaseLockScope locked(baseLock);
  JournalFinish carried = finishScanJournal(delivery);
  haltOnFailure(run, carried.failure);
  // The free space where the tosser was started, as on DOS, where that was
  // the current drive.
  if (freeSpaceOf(".") < kScanFreeSpace) haltOnError(run, "Insuffizient diskspace");
  walkMessageBase(scan);

  ScanJournal journal = walkJournal(scan, std::move(carried.left));
  JournalWriter writer;
  bool journaled = !journal.packets.empty() || !journal.marks.empty() || !journal.netmail.empty();
  if (journaled) writeJournal(scan, writer, journal);
  // From here the journal finishes the scan, whatever happens to the run.
  haltOnFailure(run, clearJournalMarks(delivery, journal));
  std::string echomail = resolvePath(run.baseFiles.echomail);
  if (!fileMissing(echomail))
    if (IoResult removed = removeFile(echomail); !removed)
      haltOnError(run, ioFailure("Can not delete", echomail, removed));
  baseLock.release();
  BusyFlags flags;
  haltOnFailure(run, holdBusyFlags(delivery, journal, flags));
  logAndClose(run, statisticsLine(scan.counters));
  if (journaled) haltOnFailure(run, finishJournalPackets(delivery, writer, journal, flags).failure);
  if (scan.counters.exported == 0) {
    showLine("Nothing to Export");
    return kExitScanNothing;
  }
  showLine(std::to_string(scan.counters.exported) + " messages exported");
  return kExitDone;
}

}  // namespace mv
