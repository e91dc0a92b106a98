#include "common/base_lock.h"

#include <cerrno>
#include <optional>
#include <thread>

#include "common/io_error.h"
#include "common/lock_wait.h"

namespace mv {

const char kBaseLockWaitingLine[] = "Waiting for a reader to finish writing the message base";

namespace {

// How long a reader that asked for the lock gets to take it.
constexpr std::chrono::seconds kReaderGrace{3};

}  // namespace

bool BaseLock::readerAsked() const {
  if (lastTaken_ == 0) return false;
  std::optional<FileStamp> request = fileStamp(joinPath(parentDirectory(path_), kUnlockRequestName));
  // A time stamp far in the future comes from a clock that is wrong, not from
  // a request of now: it would make every packet give way.
  constexpr int64_t kFuture = int64_t{60} * 1000000000;
  return request && request->modifiedNs >= lastTaken_ && request->modifiedNs <= fileClockNow() + kFuture;
}

void BaseLock::giveWay(const std::string& infoPath) {
  if (path_ != infoPath || !readerAsked()) return;
  // The reader tries again now and then; once it holds the lock, acquire waits
  // for it to let go.
  using Clock = std::chrono::steady_clock;
  for (Clock::time_point end = Clock::now() + kReaderGrace; Clock::now() < end;) {
    if (lock_.heldByAnother(kBaseLockByte, ByteLock::Kind::kWrite)) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

Status BaseLock::acquire(const std::string& infoPath, ByteLock::Kind kind, std::chrono::seconds wait,
                         const std::function<void()>& waiting) {
  if (!lock_.isOpen() || path_ != infoPath) {
    // A descriptor open for writing serves a read lock as well, and lets it
    // become a write lock later.
    if (IoResult opened = lock_.open(infoPath, true); !opened) {
      if (kind == ByteLock::Kind::kWrite || !(opened = lock_.open(infoPath, false)))
        return Status::failure(ioFailure("Can not open", infoPath, opened));
    }
    path_ = infoPath;
  }
  if (!held_) giveWay(infoPath);
  LockWait waited =
      waitForLock([this, kind] { return lock_.tryLock(kBaseLockByte, kind); }, EAGAIN, wait, waiting);
  switch (waited.status) {
    case LockWait::Status::kHeld:
      held_ = true;
      lastTaken_ = fileClockNow();
      return Status();
    case LockWait::Status::kTimedOut:
      return Status::failure("Another program still holds the lock of " + infoPath +
                             " (a reader writing the base), gave up waiting");
    case LockWait::Status::kFailed: break;
  }
  return Status::failure(ioFailure("Can not lock", infoPath, waited.failure));
}

void BaseLock::release() {
  if (held_) lock_.unlock(kBaseLockByte);
  held_ = false;
}

}  // namespace mv
