#include "mvbase/point.h"

#include <cstdio>
#include <vector>

#include "common/base_files.h"
#include "common/base_recovery.h"
#include "common/executable_stamp.h"
#include "common/file_presence.h"
#include "common/io_error.h"
#include "common/replace_journal.h"
#include "common/run_lock.h"
#include "common/toss_journal.h"
#include "mvbase/tool_exit.h"
#include "platform/files.h"
#include "tosser/run.h"
#include "tosser/scan/scan_journal.h"
#include "tosser/startup.h"

namespace mv {
namespace {

void takeLock(Point& point, FileLock::Kind kind, bool wait) {
  RunLockOutcome outcome =
      acquireRunLock(point.lock, point.config.QbbsPath, kind, wait ? runLockWait() : std::chrono::seconds(0),
                     [] { std::fprintf(stderr, "Waiting for another Merivond run to finish\n"); });
  if (outcome.status != RunLockOutcome::Status::kHeld) runtimeError(outcome.message);
}

// The base's own lock, after the run lock; none while there is no MSGINFO.BBS
// file (requireBase then says what is missing).
void takeBaseLock(Point& point, ByteLock::Kind kind, bool wait) {
  std::string info = baseFilePath(point.config.QbbsPath, "MSGINFO.BBS");
  if (!pathExists(info) || isDirectory(info)) return;
  if (std::string failure =
          point.baseLock.acquire(info, kind, wait ? runLockWait() : std::chrono::seconds(0),
                                 [] { std::fprintf(stderr, "%s\n", kBaseLockWaitingLine); });
      !failure.empty())
    runtimeError(failure);
}

// Whether a killed run may have left something for recoverBase to finish. A
// base directory that cannot be listed may hold such files: that is a failure.
bool leftBehind(const Point& point) {
  const std::string& dir = point.config.QbbsPath;
  if (pathExists(tossJournalPath(dir)) || pathExists(replaceJournalPath(dir))) return true;
  std::vector<std::string> replacements;
  if (IoResult listed = listFiles(dir, std::string("*") + kReplacementSuffix, replacements); !listed)
    runtimeError(ioFailure("Can not read directory", dir, listed));
  return !replacements.empty();
}

}  // namespace

void loadPoint(Point& point, const std::string& directory) {
  point.directory = directory;
  if (!isDirectory(directory)) configError("the point directory " + directory + " does not exist");
  std::string mvconfig = resolveName(directory, "mvconfig");
  // A file without a record block leaves the record empty, as an unconfigured
  // mvconfig has it, which the next check refuses.
  if (readRecordFromFile(mvconfig, point.config) == RecordRead::kNoFile)
    configError("there is no mvconfig in " + directory + " (-C names the point directory)");
  const std::string& base = point.config.QbbsPath;
  if (base.empty()) configError(mvconfig + " is not configured yet: it names no message-base directory");
  if (!isDirectory(base)) configError("the message-base directory " + base + " does not exist");
  if (std::string failure = loadPointSettings(directory, point.settings); !failure.empty())
    configError(failure);
}

void refuseSpellingClashes(const Point& point) {
  if (std::vector<SpellingClash> clashes = findSpellingClashes(point.config.QbbsPath); !clashes.empty())
    configError(spellingClashMessage(point.config.QbbsPath, clashes) +
                " (mvbase rebuild removes an empty set)");
}

std::string lockPoint(Point& point, BaseUse use, bool wait) {
  bool write = use == BaseUse::kWrite || leftBehind(point);
  takeLock(point, write ? FileLock::Kind::kExclusive : FileLock::Kind::kShared, wait);
  takeBaseLock(point, write ? ByteLock::Kind::kWrite : ByteLock::Kind::kRead, wait);
  if (!write) return "";
  BaseRecovery recovery = recoverBase(point.config.QbbsPath, point.config.NetmailPath);
  for (const std::string& done : recovery.done) std::fprintf(stderr, "%s\n", done.c_str());
  return recovery.failure;
}

void lockPointOrFail(Point& point, BaseUse use, bool wait) {
  if (std::string failure = lockPoint(point, use, wait); !failure.empty()) runtimeError(failure);
}

void requireBase(Point& point) {
  point.base = baseFileNames(point.config.QbbsPath);
  for (const std::string* file :
       {&point.base.header, &point.base.text, &point.base.index, &point.base.toIndex, &point.base.info})
    if (fileMissing(*file))
      configError("the message base in " + point.config.QbbsPath + " is incomplete: " + *file +
                  " is missing (mvconfig /MB makes a new base)");
}

void openPoint(Point& point, BaseUse use) {
  refuseSpellingClashes(point);
  lockPointOrFail(point, use, true);
  requireBase(point);
}

void requireNetmailFolder(const Point& point) {
  if (!isDirectory(point.config.NetmailPath))
    configError("the netmail folder " + point.config.NetmailPath + " does not exist");
}

void openNetmailFolder(Point& point, BaseUse use) {
  requireNetmailFolder(point);
  lockPointOrFail(point, use, true);
}

void releaseLock(Point& point) {
  point.baseLock.release();
  point.lock.unlock();
}

void showReleased(Point& point, const std::string& text) {
  releaseLock(point);
  std::fwrite(text.data(), 1, text.size(), stdout);
}

void finishLeftScan(Point& point) {
  Run run;
  run.config = point.config;
  run.baseFiles = point.base;
  run.start = localNow();
  run.runDateText = makeRunDateText(run.start);
  run.logHeader = makeLogHeader(run.start, run.runDateText);
  Scan scan(run);
  JournalFinish finish = finishScanJournal(scan);
  if (!finish.failure.empty()) runtimeError(finish.failure);
  if (!finish.left.empty())
    runtimeError("the scan left behind has a packet waiting for the busy mailer (" +
                 scanJournalPath(point.config.QbbsPath) + "): once merivond S has bundled it, try again");
}

}  // namespace mv
