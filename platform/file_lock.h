// An advisory lock on a file (flock), for programs that must not work on the same
// files at the same time. The kernel releases it when the holder ends, however
// it ends, so a killed run never leaves a lock behind that needs removing by
// hand; the lock file itself stays and is reused.
#pragma once

#include <string>

#include "platform/files.h"

namespace mv {

class FileLock {
 public:
  enum class Kind { kShared, kExclusive };

  FileLock() = default;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock();

  // Opens the lock file, creating it when missing; one that this user may read
  // but not write is opened read-only, which locks as well.
  IoResult open(const std::string& path);
  // Takes the lock without waiting. Fails with EWOULDBLOCK when another holder
  // has it (a shared lock is held against exclusive holders only).
  IoResult tryLock(Kind kind);
  void unlock();

 private:
  int fd_ = -1;
};

}  // namespace mv
