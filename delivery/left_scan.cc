// Finishing a scan journal left behind: apart from the base's journals, so
// that a program that finishes only those (mvconfig) does not take in the
// bundling.
#include "delivery/left_behind.h"

#include <algorithm>
#include <vector>

#include "common/io_error.h"
#include "common/recovery_steps.h"
#include "common/temporary_names.h"
#include "common/toss_journal.h"
#include "delivery/bundle_check.h"
#include "delivery/bundle_records.h"
#include "delivery/mail_flow.h"
#include "platform/files.h"

namespace mv {
namespace {

// What a killed scan left in the outbound and the routes' bundle directories:
// temporary packets that no journal holds any more, copies of bundles, check
// directories, busy flags not yet linked.
Status removeScanLeftovers(const ConfigRecord& config) {
  std::vector<std::string> dirs{config.OutboundPath};
  for (int route = 0; route < kAddressEntries; ++route) {
    std::string dir = bundleDirectory(config, route);
    if (config.Aka[route].inUse() && isDirectory(dir) &&
        std::find(dirs.begin(), dirs.end(), dir) == dirs.end())
      dirs.push_back(dir);
  }
  for (const std::string& dir : dirs) {
    if (Status failure = removeLeftovers(dir, kTemporarySuffix); !failure.ok()) return failure;
    if (Status failure = removeCheckLeftovers(dir); !failure.ok()) return failure;
  }
  return Status();
}

// Applies a whole journal that a scan left behind: the marks, then the packets.
JournalFinish applyScanJournal(Delivery& delivery, const std::string& path, int64_t wholeLength,
                               ScanJournal& journal) {
  JournalWriter writer;
  if (IoResult opened = writer.reopen(path, wholeLength); !opened)
    return {Status::failure(ioFailure("Can not open", path, opened)), {}};
  if (Status failure = clearJournalMarks(delivery, journal); !failure.ok()) return {failure, {}};
  BusyFlags flags;
  if (Status failure = holdBusyFlags(delivery, journal, flags); !failure.ok()) return {failure, {}};
  JournalFinish finish = finishJournalPackets(delivery, writer, journal, flags);
  if (finish.failure.ok())
    delivery.lines.showAndLog(
        "Unfinished scan completed: " + std::to_string(journal.marks.size() + journal.netmail.size()) +
        " messages marked, " + std::to_string(journal.packets.size() - finish.left.size()) + " packets done");
  return finish;
}

}  // namespace

JournalFinish finishScanJournal(Delivery& delivery) {
  const ConfigRecord& config = delivery.config;
  std::string path = scanJournalPath(config.QbbsPath);
  // A new journal, or new bundle records, that a killed scan did not finish
  // writing: the ones they were to replace still hold.
  for (const std::string& temporary :
       {scanJournalTemporary(path), bundleRecordsPath(config.QbbsPath) + kTemporarySuffix})
    if (Status failure = removeIfThere(temporary); !failure.ok()) return {failure, {}};
  ScanJournalContents contents = readScanJournal(path);
  if (contents.status == ScanJournalContents::Status::kDamaged)
    return {Status::failure(journalRefusal("scan", path, contents.problem)), {}};
  JournalFinish finish;
  if (contents.status == ScanJournalContents::Status::kPartial) {
    if (finish.failure = removeJournal(path); !finish.failure.ok()) return finish;
    delivery.lines.showAndLog("Unfinished scan dropped, its messages are exported again");
  } else if (contents.status == ScanJournalContents::Status::kWhole) {
    if (finish = applyScanJournal(delivery, path, contents.wholeLength, contents.journal);
        !finish.failure.ok())
      return finish;
  }
  finish.failure = removeScanLeftovers(config);
  if (finish.failure.ok() && config.Binkley) finish.failure = removeLeftoverBusyFlags(delivery);
  return finish;
}

}  // namespace mv
