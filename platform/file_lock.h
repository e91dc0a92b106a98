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

// A lock on one byte of a file, the way the programs that share a Hudson base
// lock its MSGINFO.BBS. An open file description lock: it conflicts with the
// classic record locks (F_SETLK) of other programs, and, unlike those, is not
// dropped when this program closes another descriptor of the same file. Where
// the kernel has no such locks, classic record locks are used instead.
class ByteLock {
 public:
  enum class Kind { kRead, kWrite };

  ByteLock() = default;
  ByteLock(const ByteLock&) = delete;
  ByteLock& operator=(const ByteLock&) = delete;
  ~ByteLock();

  // Opens the file: for reading, or for reading and writing, which a write lock
  // needs.
  IoResult open(const std::string& path, bool forWriting);
  bool isOpen() const { return fd_ >= 0; }
  // Takes (or changes to) the lock of `kind` on the byte at `offset` without
  // waiting; fails with EAGAIN while another program holds a lock that
  // conflicts.
  IoResult tryLock(int64_t offset, Kind kind);
  // Whether another program holds a lock on the byte that conflicts with a
  // lock of `kind` (nothing is taken).
  bool heldByAnother(int64_t offset, Kind kind);
  void unlock(int64_t offset);
  void close();

 private:
  int control(int command, int64_t offset, short type);

  int fd_ = -1;
  bool classic_ = false;  // the kernel has no open file description locks
};

}  // namespace mv
