// The fault point of the test builds of merivond and mvbase ("merivond-faults",
// "mvbase-faults"). The environment says where it interferes:
//   MV_FAULT_AT=N        the Nth file operation of the run (counting from 1);
//   MV_FAULT_AT=sync:N   the Nth sync of the run (of a file or a directory),
//                        before it is done;
//   MV_FAULT_AT=sync-of:SUFFIX  the first sync of a file or directory whose
//                        path ends in SUFFIX, before it is done;
//   MV_FAULT_AT=rename-of:SUFFIX  the first rename of a file whose path ends
//                        in SUFFIX, before it is done;
//   MV_FAULT_AT=end      the end of the run, where only kill does anything;
//   MV_FAULT_ACTION=     kill: the process ends there at once, as kill -9 would
//                        end it; fail: that one operation fails; fail-on: it and
//                        every later one fail (a disk that has gone away);
//                        pause: the process waits there, after creating the
//                        file MV_FAULT_PAUSED, until the file MV_FAULT_RESUME
//                        exists (a test holds a run at a chosen step);
//   MV_FAULT_ERRNO=E     the error number of a failure (default EIO);
//   MV_FAULT_LOSE_UNSYNCED=1  the kill is a power cut: every file and directory
//                        the run touched goes back to what its last sync
//                        brought to the disk (DiskModel) before the process
//                        ends; at the end, the run's exit code stays;
//   MV_FAULT_ON_DISK=PATH:COPY[,PATH:COPY...]  with the former: a program
//                        changed each file PATH before the run and did not
//                        sync it; the disk still holds what the file COPY
//                        holds, until the run syncs PATH;
//   MV_FAULT_SKIP_SYNC=N the Nth sync of the run does nothing and reports
//                        success, as in a program that lacks it;
//   MV_FAULT_SYNC_LOG=FILE  every sync appends a line to FILE: the process id,
//                        the sync's number, its kind and path, and its callers
//                        as file+offset (for addr2line);
//   MV_FAULT_COUNT=FILE  at the end of the run the number of operations it made
//                        and the number of its syncs ("operations syncs") are
//                        written to FILE, so that a test knows every N to try.
// Without MV_FAULT_AT nothing interferes.
#include <dlfcn.h>
#include <execinfo.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "platform/fault_point.h"
#include "tests/fault_injection/disk_model.h"

namespace mv {
namespace {

enum class Action { kNone, kKill, kFail, kFailOn, kPause };
enum class Counted { kOperations, kSyncs, kSyncOf, kRenameOf, kEnd };

struct FaultPlan {
  long at = 0;
  Counted counted = Counted::kOperations;
  std::string suffix;  // of kSyncOf and kRenameOf
  Action action = Action::kNone;
  int error = EIO;
  long skipSync = 0;
  const char* countFile = nullptr;
  const char* syncLog = nullptr;
  std::unique_ptr<DiskModel> disk;  // set when a kill loses what was not synced
  long operations = 0;
  long syncs = 0;
  bool reached = false;
};

Action actionNamed(const char* name) {
  if (std::strcmp(name, "kill") == 0) return Action::kKill;
  if (std::strcmp(name, "fail") == 0) return Action::kFail;
  if (std::strcmp(name, "fail-on") == 0) return Action::kFailOn;
  if (std::strcmp(name, "pause") == 0) return Action::kPause;
  return Action::kNone;
}

long numberIn(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::atol(value) : 0;
}

void atEnd();

// The files of MV_FAULT_ON_DISK.
void markNotSynced(DiskModel& disk, std::string_view files) {
  while (!files.empty()) {
    std::string_view entry = files.substr(0, files.find(','));
    files.remove_prefix(std::min(files.size(), entry.size() + 1));
    if (size_t colon = entry.find(':'); colon != std::string_view::npos)
      disk.notSynced(std::string(entry.substr(0, colon)), std::string(entry.substr(colon + 1)));
  }
}

// Made once and never destroyed: the handler at the end of the run uses it
// after the other objects of the program are gone.
FaultPlan& plan() {
  static FaultPlan& p = [&]() -> FaultPlan& {
    FaultPlan& made = *new FaultPlan;
    if (const char* at = std::getenv("MV_FAULT_AT")) {
      std::string_view where = at;
      if (where == "end") {
        made.counted = Counted::kEnd;
      } else if (where.starts_with("sync-of:")) {
        made.counted = Counted::kSyncOf;
        made.suffix = where.substr(8);
      } else if (where.starts_with("rename-of:")) {
        made.counted = Counted::kRenameOf;
        made.suffix = where.substr(10);
      } else {
        if (where.starts_with("sync:")) made.counted = Counted::kSyncs;
        made.at = std::atol(made.counted == Counted::kSyncs ? at + 5 : at);
      }
    }
    if (const char* action = std::getenv("MV_FAULT_ACTION")) made.action = actionNamed(action);
    if (const char* error = std::getenv("MV_FAULT_ERRNO")) made.error = std::atoi(error);
    made.skipSync = numberIn("MV_FAULT_SKIP_SYNC");
    made.countFile = std::getenv("MV_FAULT_COUNT");
    made.syncLog = std::getenv("MV_FAULT_SYNC_LOG");
    if (numberIn("MV_FAULT_LOSE_UNSYNCED") != 0) {
      made.disk = std::make_unique<DiskModel>();
      if (const char* files = std::getenv("MV_FAULT_ON_DISK")) markNotSynced(*made.disk, files);
    }
    std::atexit(atEnd);
    return made;
  }();
  return p;
}

// Tells the test that the run has reached its step, then waits to be let go.
void pauseHere() {
  const char* paused = std::getenv("MV_FAULT_PAUSED");
  const char* resume = std::getenv("MV_FAULT_RESUME");
  if (!paused || !resume) return;
  if (FILE* f = std::fopen(paused, "w")) std::fclose(f);
  while (access(resume, F_OK) != 0) usleep(10000);
}

void powerCut() {
  if (plan().disk) plan().disk->restore();
}

void atEnd() {
  FaultPlan& p = plan();
  if (p.countFile)
    if (FILE* f = std::fopen(p.countFile, "w")) {
      std::fprintf(f, "%ld %ld\n", p.operations, p.syncs);
      std::fclose(f);
    }
  if (p.counted == Counted::kEnd && p.action == Action::kKill) powerCut();
}

bool isSync(const FaultSite& site) {
  return site.operation == FaultOperation::kSyncFile || site.operation == FaultOperation::kSyncDirectory;
}

// What a sync brings to the disk: its path, or the one its open file has.
std::string syncedPath(const FaultSite& site) {
  if (site.descriptor < 0) return std::string(site.path);
  char name[4096];
  ssize_t n = readlink(("/proc/self/fd/" + std::to_string(site.descriptor)).c_str(), name, sizeof name);
  return n > 0 ? std::string(name, static_cast<size_t>(n)) : "?";
}

// One line of the sync log: who syncs what, and from where.
void logSync(const FaultSite& site, long number) {
  FILE* f = std::fopen(plan().syncLog, "a");
  if (!f) return;
  std::string path = syncedPath(site);
  std::fprintf(f, "%d %ld %s %s |", static_cast<int>(getpid()), number,
               site.operation == FaultOperation::kSyncFile ? "file" : "directory", path.c_str());
  void* callers[16];
  int depth = backtrace(callers, 16);
  for (int i = 1; i < depth; ++i) {
    Dl_info info;
    if (dladdr(callers[i], &info) && info.dli_fname)
      std::fprintf(
          f, " %s+%#lx", info.dli_fname,
          static_cast<unsigned long>(static_cast<char*>(callers[i]) - static_cast<char*>(info.dli_fbase)));
  }
  std::fprintf(f, "\n");
  std::fclose(f);
}

// Whether the operation is the one MV_FAULT_AT names.
bool isHere(const FaultPlan& p, const FaultSite& site, long operation, long sync) {
  switch (p.counted) {
    case Counted::kOperations: return operation == p.at;
    case Counted::kSyncs: return sync != 0 && sync == p.at;
    case Counted::kSyncOf: return sync != 0 && syncedPath(site).ends_with(p.suffix);
    case Counted::kRenameOf:
      return (site.operation == FaultOperation::kRename ||
              site.operation == FaultOperation::kRenameNoReplace) &&
             site.path.ends_with(p.suffix);
    case Counted::kEnd: return false;
  }
  return false;
}

}  // namespace

int faultPoint(const FaultSite& site) {
  FaultPlan& p = plan();
  long n = ++p.operations;
  long sync = isSync(site) ? ++p.syncs : 0;
  if (sync != 0 && p.syncLog) logSync(site, sync);
  bool here = !p.reached && isHere(p, site, n, sync);
  p.reached = p.reached || here;
  switch (p.action) {
    case Action::kKill:
      if (here) {
        powerCut();
        raise(SIGKILL);
      }
      break;
    case Action::kFail:
      if (here) return p.error;
      break;
    case Action::kFailOn:
      if (p.reached) return p.error;
      break;
    case Action::kPause:
      if (here) pauseHere();
      break;
    case Action::kNone: break;
  }
  if (sync != 0 && sync == p.skipSync) return kSkipOperation;
  if (p.disk) p.disk->before(site);
  return 0;
}

}  // namespace mv
