/*
 * Prepares a point for a command: its configuration is loaded, its two locks are taken, journals
 * left behind are finished and the base files are found. loadPoint comes first, because the other
 * steps take their directories from point.config. The run lock is taken before the base's own
 * lock, and recovery runs only under the writing kind of both. requireBase follows the locking, so
 * that it looks at the base as recovery left it. Most failures end the run on the spot; lockPoint
 * hands a failed recovery back to its caller.
 */
#include "mvbase/point.h"

#include <cstdio>
#include <vector>

#include "common/base_files.h"
#include "common/executable_stamp.h"
#include "common/file_presence.h"
#include "common/run_date.h"
#include "common/run_lock.h"
#include "delivery/left_behind.h"
#include "mvbase/tool_exit.h"
#include "platform/files.h"

namespace mv {
namespace {

// Without `wait` the time limit is zero seconds, so a lock held by another run fails at once with
// the outcome's message.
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
  requireOk(point.baseLock.acquire(info, kind, wait ? runLockWait() : std::chrono::seconds(0),
                                   [] { std::fprintf(stderr, "%s\n", kBaseLockWaitingLine); }));
}

// The lines of finishing a scan left behind, on standard output; mvbase
// keeps no log.
class ScreenLines final : public DeliveryLines {
 public:
  void show(const std::string& line) override { std::printf("%s\n", line.c_str()); }
  void showAndLog(const std::string& line) override { show(line); }
  void log(const std::string&) override {}
};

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

// Looks for leftovers before locking, because they decide the kind of lock: a kRead command that
// finds a journal takes both locks for writing, as recovery changes files. With nothing left
// behind, kRead takes the shared run lock and the base lock for reading, and returns without
// recovery.
Status lockPoint(Point& point, BaseUse use, bool wait) {
  bool found = false;
  requireOk(findLeftBehind(point.config.QbbsPath, found));
  bool write = use == BaseUse::kWrite || found;
  takeLock(point, write ? FileLock::Kind::kExclusive : FileLock::Kind::kShared, wait);
  takeBaseLock(point, write ? ByteLock::Kind::kWrite : ByteLock::Kind::kRead, wait);
  if (!write) return Status();
  BaseRecovery recovery = recoverBase(point.config.QbbsPath, point.config.NetmailPath);
  // What was finished is told even when a later step failed. The failure is returned with both
  // locks still held, so a caller that goes on after it still has to call releaseLock.
  for (const std::string& done : recovery.done) std::fprintf(stderr, "%s\n", done.c_str());
  return recovery.failure;
}

void lockPointOrFail(Point& point, BaseUse use, bool wait) { requireOk(lockPoint(point, use, wait)); }

// Fills point.base before testing the files, since the loop goes over those paths. A command that
// opens the point twice, as posting does, gets them found anew each time.
void requireBase(Point& point) {
  point.base = baseFileNames(point.config.QbbsPath);
  for (const std::string* file :
       {&point.base.header, &point.base.text, &point.base.index, &point.base.toIndex, &point.base.info})
    if (fileMissing(*file))
      configError("the message base in " + point.config.QbbsPath + " is incomplete: " + *file +
                  " is missing (mvconfig /MB makes a new base)");
}

void openPoint(Point& point, BaseUse use) {
  // Spellings are checked before locking, because the lock and the recovery already go to the base
  // files by name.
  refuseSpellingClashes(point);
  lockPointOrFail(point, use, true);
  requireBase(point);
}

void requireNetmailFolder(const Point& point) {
  if (!isDirectory(point.config.NetmailPath))
    configError("the netmail folder " + point.config.NetmailPath + " does not exist");
}

// Neither looks for spelling clashes nor calls requireBase, so point.base is not filled on this
// way.
void openNetmailFolder(Point& point, BaseUse use) {
  requireNetmailFolder(point);
  lockPointOrFail(point, use, true);
}

void releaseLock(Point& point) {
  // The locks go back in the reverse of the order they were taken.
  point.baseLock.release();
  point.lock.unlock();
}

void showReleased(Point& point, const std::string& text) {
  releaseLock(point);
  std::fwrite(text.data(), 1, text.size(), stdout);
}

// The caller must already hold the locks for writing, as packing does, since finishing the journal
// changes the base.
void finishLeftScan(Point& point) {
  DateTime start = localNow();
  std::string runDateText = makeRunDateText(start);
  uint16_t lastNetmailNumber = 0;
  ScreenLines lines;
  Delivery delivery{point.config, start, runDateText, lastNetmailNumber, lines};
  JournalFinish finish = finishScanJournal(delivery);
  requireOk(finish.failure);
  // Packets still waiting are not reported as a failure, so they need their own test. Without it
  // packing would go on and renumber headers that the remaining journal still names by their old
  // positions.
  if (!finish.left.empty())
    runtimeError("the scan left behind has a packet waiting for the busy mailer (" +
                 scanJournalPath(point.config.QbbsPath) + "): once merivond S has bundled it, try again");
}

}  // namespace mv
