// One run at a time per point. Every program that changes the message base, the
// inbound, the outbound or the netmail directory holds the lock file
// "merivond.lck" of the message base directory exclusively for its whole run;
// one that only reads holds it shared. The kernel releases the lock of a run
// that ends in any way, a killed one included.
//
// A run that waits to write goes before the readers that come after it: flock
// alone would let readers that follow one another keep the shared lock held
// for ever (the sessions of the news server, reading command after command),
// and the waiting toss would give up. So a second lock file of the base
// directory, "merivond-writer.lck", says that a writer waits:
//   - a writer that may wait takes it exclusively first (waiting), then the run
//     lock (waiting), then gives it back;
//   - a reader takes it shared and gives it back at once, before it takes the
//     run lock: while a writer waits, it waits too.
// This cannot deadlock. The locks are always taken in one order, the writer
// lock before the run lock (and the run lock before the base's byte lock), and
// nobody waits for a lock while holding one that comes later in it: a reader
// holds nothing while it waits for the writer lock and no longer holds that
// one when it waits for the run lock; a writer waits for the run lock while it
// holds the writer lock, which is earlier. Taking the run lock again reopens
// its file, which gives back what was held first. The readers already inside
// finish and give the run lock back, and the writer gets it.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "platform/file_lock.h"

namespace mv {

inline constexpr char kRunLockName[] = "merivond.lck";
inline constexpr char kWriterLockName[] = "merivond-writer.lck";

// How long a run waits for another before it gives up: 10 minutes, or the
// number of seconds in the environment variable MERIVOND_LOCK_WAIT.
std::chrono::seconds runLockWait();

struct RunLockOutcome {
  enum class Status { kHeld, kTimedOut, kFailed };
  Status status = Status::kFailed;
  std::string message;  // for kTimedOut and kFailed: the text to end the run with
};

// Takes the point's run lock, waiting up to `wait` in all while another run
// holds it or a writer waits for it; `waiting` is called once, when the wait
// begins. An exclusive lock with a wait goes before the shared ones asked for
// after it (see above); one without a wait only tries the run lock. A reader
// that cannot open the writer lock file (a base directory it may not write)
// reads without looking at it.
RunLockOutcome acquireRunLock(FileLock& lock, const std::string& baseDirectory, FileLock::Kind kind,
                              std::chrono::seconds wait, const std::function<void()>& waiting);

}  // namespace mv
