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

ByteLock::~ByteLock() { close(); }

IoResult ByteLock::open(const std::string& path, bool forWriting) {
  close();
  fd_ = ::open(path.c_str(), (forWriting ? O_RDWR : O_RDONLY) | O_CLOEXEC);
  return fd_ >= 0 ? IoResult() : IoResult::fromErrno();
}

int ByteLock::control(int command, int64_t offset, short type) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = offset;
  lock.l_len = 1;
  // Open file description locks want l_pid 0; classic ones ignore it.
  if (!classic_) {
    int ofd = command == F_SETLK ? F_OFD_SETLK : F_OFD_GETLK;
    int rc;
    do {
      rc = ::fcntl(fd_, ofd, &lock);
    } while (rc != 0 && errno == EINTR);
    if (rc == 0 || errno != EINVAL) return rc == 0 && command == F_GETLK ? lock.l_type : rc;
    classic_ = true;
    lock.l_type = type;
  }
  int rc;
  do {
    rc = ::fcntl(fd_, command, &lock);
  } while (rc != 0 && errno == EINTR);
  return rc == 0 && command == F_GETLK ? lock.l_type : rc;
}

IoResult ByteLock::tryLock(int64_t offset, Kind kind) {
  if (control(F_SETLK, offset, kind == Kind::kWrite ? F_WRLCK : F_RDLCK) == 0) return IoResult();
  // Classic locks answer EACCES where the others answer EAGAIN.
  return errno == EACCES ? IoResult(EAGAIN) : IoResult::fromErrno();
}

bool ByteLock::heldByAnother(int64_t offset, Kind kind) {
  int type = control(F_GETLK, offset, kind == Kind::kWrite ? F_WRLCK : F_RDLCK);
  return type >= 0 && type != F_UNLCK;
}

void ByteLock::unlock(int64_t offset) {
  if (fd_ >= 0) control(F_SETLK, offset, F_UNLCK);
}

void ByteLock::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace mv
