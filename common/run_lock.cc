#include "common/run_lock.h"

#include <cerrno>
#include <cstdlib>

#include "common/io_error.h"
#include "common/lock_wait.h"
#include "platform/environment_seconds.h"

namespace mv {
namespace {

using Clock = std::chrono::steady_clock;

// The time left until `deadline`; none when it has passed.
std::chrono::milliseconds timeUntil(Clock::time_point deadline) {
  Clock::duration left = deadline - Clock::now();
  if (left <= Clock::duration::zero()) return std::chrono::milliseconds(0);
  return std::chrono::ceil<std::chrono::milliseconds>(left);
}

// Waits for `lock` (of the file `path`) of `kind` until `deadline`; kHeld once
// it is taken. A wait that ends names the run lock at `runLockPath`, which is
// what the other run holds or waits for.
RunLockOutcome waitFor(FileLock& lock, const std::string& path, const std::string& runLockPath,
                       FileLock::Kind kind, Clock::time_point deadline,
                       const std::function<void()>& waiting) {
  LockWait waited =
      waitForLock([&lock, kind] { return lock.tryLock(kind); }, EWOULDBLOCK, timeUntil(deadline), waiting);
  RunLockOutcome outcome;
  switch (waited.status) {
    case LockWait::Status::kHeld: outcome.status = RunLockOutcome::Status::kHeld; break;
    case LockWait::Status::kTimedOut:
      outcome.status = RunLockOutcome::Status::kTimedOut;
      outcome.message =
          "Another Merivond run still holds " + runLockPath + ", gave up waiting; nothing was done";
      break;
    case LockWait::Status::kFailed: outcome.message = ioFailure("Can not lock", path, waited.failure); break;
  }
  return outcome;
}

}  // namespace

std::chrono::seconds runLockWait() {
  return secondsFromEnvironment("MERIVOND_LOCK_WAIT", std::chrono::minutes(10));
}

RunLockOutcome acquireRunLock(FileLock& lock, const std::string& baseDirectory, FileLock::Kind kind,
                              std::chrono::seconds wait, const std::function<void()>& waiting) {
  Clock::time_point deadline = Clock::now() + wait;
  bool told = false;
  auto waitingOnce = [&told, &waiting] {
    if (!told) waiting();
    told = true;
  };
  std::string path = joinPath(baseDirectory, kRunLockName);
  RunLockOutcome outcome;
  if (IoResult opened = lock.open(path); !opened) {
    outcome.message = ioFailure("Can not open the lock file", path, opened);
    return outcome;
  }
  // Given back when this returns: a writer holds it only while it waits.
  FileLock writer;
  std::string writerPath = joinPath(baseDirectory, kWriterLockName);
  bool exclusive = kind == FileLock::Kind::kExclusive;
  if (!exclusive || wait > std::chrono::seconds(0)) {
    IoResult opened = writer.open(writerPath);
    if (!opened && exclusive) {
      outcome.message = ioFailure("Can not open the lock file", writerPath, opened);
      return outcome;
    }
    if (opened) {
      outcome = waitFor(writer, writerPath, path, kind, deadline, waitingOnce);
      if (outcome.status != RunLockOutcome::Status::kHeld) return outcome;
      if (!exclusive) writer.unlock();
    }
  }
  return waitFor(lock, path, path, kind, deadline, waitingOnce);
}

}  // namespace mv
