#include "tosser/run_guard.h"

#include "common/base_lock.h"
#include "common/run_lock.h"
#include "common/set_aside.h"
#include "delivery/left_behind.h"
#include "tosser/error_exit.h"
#include "tosser/startup.h"

namespace mv {

void holdRunLock(Run& run, const std::string& modeText) {
  RunLockOutcome outcome =
      acquireRunLock(run.lock, run.config.QbbsPath, FileLock::Kind::kExclusive, runLockWait(),
                     [] { showLine("Waiting for another Merivond run to finish"); });
  if (outcome.status == RunLockOutcome::Status::kHeld) return;
  openLog(run, modeText);
  haltOnError(run, outcome.message);
}

void reportSetAside(Run& run) {
  removeLoneReasons(run.config.InboundPath);
  for (const SetAsideFile& file : setAsideFiles(run.config.InboundPath))
    showAndLog(run,
               "Old bad file found: " + file.name + (file.reason.empty() ? "" : " (" + file.reason + ")"));
}

void recoverJournals(Run& run) {
  // What a journal takes back or finishes is changed while no reader writes.
  BaseLock lock;
  haltOnFailure(run, lock.acquire(run.baseFiles.info, ByteLock::Kind::kWrite, runLockWait(),
                                  [] { showLine(kBaseLockWaitingLine); }));
  BaseLockScope locked(lock);
  BaseRecovery recovery = recoverBase(run.config.QbbsPath, run.config.NetmailPath);
  for (const std::string& done : recovery.done) showAndLog(run, done);
  haltOnFailure(run, recovery.failure);
}

}  // namespace mv
