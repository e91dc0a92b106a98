// The lock that the programs sharing a Hudson base take while they change or
// read it: byte 407 of MSGINFO.BBS (one past its 406-byte record), locked for
// writing by a program that changes the base and for reading by one that reads
// it, as the message readers that keep such a base do. A reader that wants to
// save while the lock is held touches "mbunlock.now" in the base directory to
// ask the holder to let go.
//
// Order: a Merivond program holds the point's run lock before it takes this
// one and never waits for the run lock while it holds this one. A reader holds
// only this one, so the two locks can never wait for each other in a circle.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "common/status.h"
#include "platform/file_lock.h"

namespace mv {

inline constexpr int64_t kBaseLockByte = 407;
inline constexpr char kUnlockRequestName[] = "mbunlock.now";

// "Waiting for a reader to finish writing the message base".
extern const char kBaseLockWaitingLine[];

class BaseLock {
 public:
  // Takes the lock of the base whose MSGINFO.BBS is `infoPath`, for writing or
  // for reading, waiting up to `wait` while another program holds it
  // (`waiting` is called once). A reader that asked for the lock since this
  // object last held it is given a few seconds to take it first. A failure is
  // what to end the run with.
  Status acquire(const std::string& infoPath, ByteLock::Kind kind, std::chrono::seconds wait,
                 const std::function<void()>& waiting);
  void release();
  bool held() const { return held_; }
  // Whether a reader asked for the lock (touched mbunlock.now) since it was
  // taken.
  bool readerAsked() const;

 private:
  // Gives a reader that has asked for the lock the chance to take it.
  void giveWay(const std::string& infoPath);

  ByteLock lock_;
  std::string path_;
  bool held_ = false;
  int64_t lastTaken_ = 0;  // when it was last taken, on the file clock
};

// Holds the lock for a scope: released when it goes.
class BaseLockScope {
 public:
  explicit BaseLockScope(BaseLock& lock) : lock_(lock) {}
  ~BaseLockScope() { lock_.release(); }
  BaseLockScope(const BaseLockScope&) = delete;
  BaseLockScope& operator=(const BaseLockScope&) = delete;

 private:
  BaseLock& lock_;
};

}  // namespace mv
