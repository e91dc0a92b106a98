#include "common/run_lock.h"

#include <cerrno>
#include <cstdlib>

#include "common/io_error.h"
#include "common/lock_wait.h"
#include "platform/environment_seconds.h"

namespace mv {

std::chrono::seconds runLockWait() {
  return secondsFromEnvironment("MERIVOND_LOCK_WAIT", std::chrono::minutes(10));
}

RunLockOutcome acquireRunLock(FileLock& lock, const std::string& baseDirectory, FileLock::Kind kind,
                              std::chrono::seconds wait, const std::function<void()>& waiting) {
  std::string path = joinPath(baseDirectory, kRunLockName);
  RunLockOutcome outcome;
  if (IoResult opened = lock.open(path); !opened) {
    outcome.message = ioFailure("Can not open the lock file", path, opened);
    return outcome;
  }
  LockWait waited = waitForLock([&lock, kind] { return lock.tryLock(kind); }, EWOULDBLOCK, wait, waiting);
  switch (waited.status) {
    case LockWait::Status::kHeld: outcome.status = RunLockOutcome::Status::kHeld; break;
    case LockWait::Status::kTimedOut:
      outcome.status = RunLockOutcome::Status::kTimedOut;
      outcome.message = "Another Merivond run still holds " + path + ", gave up waiting; nothing was done";
      break;
    case LockWait::Status::kFailed: outcome.message = ioFailure("Can not lock", path, waited.failure); break;
  }
  return outcome;
}

}  // namespace mv
