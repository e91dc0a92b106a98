#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace mv {

FileLock::~FileLock() {
  if (fd_ >= 0) ::close(fd_);
}

IoResult FileLock::open(const std::string& path) {
  if (fd_ >= 0) ::close(fd_);
  // Close-on-exec: the archivers that a run starts must not inherit the lock.
  fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd_ >= 0) return IoResult();
  IoResult failed = IoResult::fromErrno();
  // flock needs no write access, so a lock file that this user may only read
  // (another user's, mode 644) is locked through a read-only descriptor.
  if (failed.error() == EACCES || failed.error() == EPERM || failed.error() == EROFS)
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  return fd_ >= 0 ? IoResult() : failed;
}

IoResult FileLock::tryLock(Kind kind) {
  int operation = (kind == Kind::kExclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
  int rc;
  do {
    rc = ::flock(fd_, operation);
  } while (rc != 0 && errno == EINTR);
  return rc == 0 ? IoResult() : IoResult::fromErrno();
}

void FileLock::unlock() {
  if (fd_ >= 0) ::flock(fd_, LOCK_UN);
}

}  // namespace mv
