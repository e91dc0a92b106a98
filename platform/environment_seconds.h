// Waits and time limits that the environment may set, in seconds
// (MERIVOND_LOCK_WAIT, MERIVOND_BUSY_WAIT, MERIVOND_CHILD_LIMIT).
#pragma once

#include <chrono>

namespace mv {

// The number of seconds in the environment variable `name`, or `fallback` when
// it is not set or not a number of seconds.
std::chrono::seconds secondsFromEnvironment(const char* name, std::chrono::seconds fallback);

}  // namespace mv
