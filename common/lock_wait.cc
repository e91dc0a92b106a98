#include "common/lock_wait.h"

#include <thread>

namespace mv {

LockWait waitForLock(const std::function<IoResult()>& attempt, int busy, std::chrono::milliseconds wait,
                     const std::function<void()>& waiting) {
  using Clock = std::chrono::steady_clock;
  Clock::time_point deadline = Clock::now() + wait;
  LockWait outcome;
  bool told = false;
  for (;;) {
    IoResult locked = attempt();
    if (locked) {
      outcome.status = LockWait::Status::kHeld;
      return outcome;
    }
    if (locked.error() != busy) {
      outcome.failure = locked;
      return outcome;
    }
    if (Clock::now() >= deadline) {
      outcome.status = LockWait::Status::kTimedOut;
      return outcome;
    }
    if (!told) {
      waiting();
      told = true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

}  // namespace mv
