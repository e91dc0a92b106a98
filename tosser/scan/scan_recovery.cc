#include "tosser/scan/scan_recovery.h"

#include <algorithm>
#include <vector>

#include "common/io_error.h"
#include "common/recovery_steps.h"
#include "common/temporary_names.h"
#include "common/toss_journal.h"
#include "tosser/scan/bundle_check.h"
#include "tosser/scan/bundle_records.h"
#include "tosser/scan/mail_flow.h"
#include "tosser/scan/netmail_export.h"

namespace mv {
namespace {

// What a killed scan left in the outbound and the routes' bundle directories:
// temporary packets that no journal holds any more, copies of bundles, check
// directories, busy flags not yet linked. Empty, or what failed.
std::string removeScanLeftovers(const ConfigRecord& config) {
  std::vector<std::string> dirs{config.OutboundPath};
  for (int route = 0; route < kAddressEntries; ++route) {
    std::string dir = bundleDirectory(config, route);
    if (config.Aka[route].inUse() && isDirectory(dir) &&
        std::find(dirs.begin(), dirs.end(), dir) == dirs.end())
      dirs.push_back(dir);
  }
  for (const std::string& dir : dirs) {
    if (std::string failure = removeLeftovers(dir, kTemporarySuffix); !failure.empty()) return failure;
    if (std::string failure = removeCheckLeftovers(dir); !failure.empty()) return failure;
  }
  return "";
}

// Applies a whole journal that a scan left behind: the marks, then the packets.
JournalFinish applyScanJournal(Scan& scan, const std::string& path, int64_t wholeLength,
                               ScanJournal& journal) {
  JournalWriter writer;
  if (IoResult opened = writer.reopen(path, wholeLength); !opened)
    return {ioFailure("Can not open", path, opened), {}};
  if (std::string failure = clearJournalMarks(scan, journal); !failure.empty()) return {failure, {}};
  BusyFlags flags;
  if (std::string failure = holdBusyFlags(scan, journal, flags); !failure.empty()) return {failure, {}};
  JournalFinish finish = finishJournalPackets(scan, writer, journal, flags);
  if (finish.failure.empty())
    showAndLog(scan.run,
               "Unfinished scan completed: " + std::to_string(journal.marks.size() + journal.netmail.size()) +
                   " messages marked, " + std::to_string(journal.packets.size() - finish.left.size()) +
                   " packets done");
  return finish;
}

}  // namespace

std::string clearJournalMarks(Scan& scan, const ScanJournal& journal) {
  if (std::string failure = clearExportMarks(journal.headers, journal.marks); !failure.empty())
    return failure;
  for (const SentNetmail& netmail : journal.netmail)
    if (std::string failure = markNetmailSent(netmail); !failure.empty()) return failure;
  return journal.netmail.empty() ? "" : syncDir(scan.run.config.NetmailPath);
}

JournalFinish finishScanJournal(Scan& scan) {
  Run& run = scan.run;
  std::string path = scanJournalPath(run.config.QbbsPath);
  // A new journal, or new bundle records, that a killed scan did not finish
  // writing: the ones they were to replace still hold.
  for (const std::string& temporary :
       {scanJournalTemporary(path), bundleRecordsPath(run.config.QbbsPath) + kTemporarySuffix})
    if (std::string failure = removeIfThere(temporary); !failure.empty()) return {failure, {}};
  ScanJournalContents contents = readScanJournal(path);
  if (contents.status == JournalContents::Status::kDamaged)
    return {journalRefusal("scan", path, contents.problem), {}};
  JournalFinish finish;
  if (contents.status == JournalContents::Status::kRead && !contents.complete) {
    // Written only in part: the marks are all still set.
    if (finish.failure = removeJournal(path); !finish.failure.empty()) return finish;
    showAndLog(run, "Unfinished scan dropped, its messages are exported again");
  } else if (contents.status == JournalContents::Status::kRead) {
    if (finish = applyScanJournal(scan, path, contents.wholeLength, contents.journal); !finish.failure.empty())
      return finish;
  }
  finish.failure = removeScanLeftovers(run.config);
  if (finish.failure.empty() && run.config.Binkley) finish.failure = removeLeftoverBusyFlags(scan);
  return finish;
}

}  // namespace mv
