// Waiting for a lock that another program holds: the run lock of the point
// and the Hudson lock of the base are both polled until they come free or the
// wait is over.
#pragma once

#include <chrono>
#include <functional>

#include "platform/files.h"

namespace mv {

struct LockWait {
  enum class Status { kHeld, kTimedOut, kFailed };
  Status status = Status::kFailed;
  IoResult failure;  // for kFailed: why the lock could not be tried
};

// Tries `attempt` until it succeeds, fails with another error than `busy`, or
// `wait` has passed; `waiting` is called once, when the wait begins.
LockWait waitForLock(const std::function<IoResult()>& attempt, int busy, std::chrono::milliseconds wait,
                     const std::function<void()>& waiting);

}  // namespace mv
