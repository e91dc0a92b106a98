#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/fault_point.h"

namespace mv {
namespace {

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
  return true;
}

bool maskMatchFrom(std::string_view mask, std::string_view name) {
  // Iterative wildcard matching with backtracking to the last "*". A "*"
  // in the mask is always a wildcard, also against a "*" in the name.
  size_t m = 0, n = 0, starMask = std::string_view::npos, starName = 0;
  while (n < name.size()) {
    if (m < mask.size() && mask[m] == '*') {
      starMask = m++;
      starName = n;
    } else if (m < mask.size() && (mask[m] == '?' || lowerAscii(mask[m]) == lowerAscii(name[n]))) {
      ++m;
      ++n;
    } else if (starMask != std::string_view::npos) {
      m = starMask + 1;
      n = ++starName;
    } else {
      return false;
    }
  }
  while (m < mask.size() && mask[m] == '*') ++m;
  return m == mask.size();
}

std::string dirOrDot(std::string_view dir) { return dir.empty() ? std::string(".") : std::string(dir); }

// Every operation that changes a file or reads its contents passes here first,
// saying what it is about to do: a test build may make it fail (or end the
// process) at this point, and keeps track of what reaches the disk.
IoResult injectedFault(const FaultSite& site) {
  int error = faultPoint(site);
  return error > 0 ? IoResult(error) : IoResult();
}

// The fault points of an operation on named files and on an open one.
IoResult pathFault(FaultOperation operation, std::string_view path, std::string_view target = {}) {
  return injectedFault({.operation = operation, .path = path, .target = target});
}

IoResult fileFault(FaultOperation operation, int descriptor) {
  return injectedFault({.operation = operation, .descriptor = descriptor});
}

// The same for a sync, which a test build may also tell to do nothing and
// report success (`skip`), as a program that lacks the sync would.
IoResult injectedSyncFault(const FaultSite& site, bool& skip) {
  int error = faultPoint(site);
  skip = error == kSkipOperation;
  return error > 0 ? IoResult(error) : IoResult();
}

}  // namespace

IoResult IoResult::fromErrno() { return IoResult(errno == 0 ? EIO : errno); }

std::string IoResult::reason() const { return std::strerror(error_); }

std::string joinPath(std::string_view dir, std::string_view name) {
  std::string path(dir);
  if (path.empty() || path.back() != '/') path += '/';
  path += name;
  return path;
}

std::string parentDirectory(std::string_view path) {
  size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  return std::string(slash == 0 ? std::string_view("/") : path.substr(0, slash));
}

std::string resolveName(std::string_view dir, std::string_view name) {
  std::string exact = joinPath(dirOrDot(dir), name);
  if (dir.empty()) exact = std::string(name);
  if (pathExists(exact)) return exact;
  std::string found;
  if (DIR* d = opendir(dirOrDot(dir).c_str())) {
    std::vector<std::string> matches;
    while (dirent* e = readdir(d))
      if (equalIgnoringCase(e->d_name, name)) matches.emplace_back(e->d_name);
    closedir(d);
    if (!matches.empty()) {
      std::sort(matches.begin(), matches.end());
      return dir.empty() ? matches.front() : joinPath(dir, matches.front());
    }
  }
  return exact;
}

std::string resolvePath(std::string_view path) {
  size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return resolveName("", path);
  return resolveName(slash == 0 ? std::string_view("/") : path.substr(0, slash), path.substr(slash + 1));
}

bool matchesMask(std::string_view mask, std::string_view name) { return maskMatchFrom(mask, name); }

namespace {

// The matching regular files of dir into `names`, unsorted; 0, or the error
// number of the first thing that failed (the entries that could be examined
// are in `names` all the same).
int matchingFiles(const std::string& dir, std::string_view mask, std::vector<std::string>& names) {
  DIR* d = opendir(dir.c_str());
  if (!d) return errno == 0 ? EIO : errno;
  int error = 0;
  errno = 0;
  while (dirent* e = readdir(d)) {
    std::string_view name = e->d_name;
    if (name == "." || name == ".." || !matchesMask(mask, name)) {
      errno = 0;
      continue;
    }
    struct stat st;
    // ENOENT: gone since readdir, or a link to nothing; no file either way.
    if (stat(joinPath(dir, name).c_str(), &st) == 0) {
      if (S_ISREG(st.st_mode)) names.emplace_back(name);
    } else if (errno != ENOENT && error == 0) {
      error = errno;
    }
    errno = 0;
  }
  if (error == 0 && errno != 0) error = errno;
  closedir(d);
  return error;
}

}  // namespace

std::vector<std::string> findFiles(std::string_view dir, std::string_view mask) {
  std::vector<std::string> names;
  static_cast<void>(matchingFiles(dirOrDot(dir), mask, names));
  std::sort(names.begin(), names.end());
  return names;
}

IoResult listFiles(std::string_view dir, std::string_view mask, std::vector<std::string>& names) {
  names.clear();
  if (IoResult fault = pathFault(FaultOperation::kRead, dir); !fault) return fault;
  if (int error = matchingFiles(dirOrDot(dir), mask, names); error != 0) {
    names.clear();
    return IoResult(error);
  }
  std::sort(names.begin(), names.end());
  return {};
}

namespace {

EntryKind kindOf(mode_t mode) {
  if (S_ISREG(mode)) return EntryKind::kFile;
  if (S_ISDIR(mode)) return EntryKind::kDirectory;
  if (S_ISLNK(mode)) return EntryKind::kSymbolicLink;
  return EntryKind::kOther;
}

}  // namespace

IoResult listDirectory(std::string_view dir, std::vector<DirectoryEntry>& entries) {
  entries.clear();
  if (IoResult fault = pathFault(FaultOperation::kRead, dir); !fault) return fault;
  std::string base = dirOrDot(dir);
  DIR* d = opendir(base.c_str());
  if (!d) return IoResult::fromErrno();
  errno = 0;
  while (dirent* e = readdir(d)) {
    std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat st;
    EntryKind kind = lstat(joinPath(base, name).c_str(), &st) == 0 ? kindOf(st.st_mode) : EntryKind::kOther;
    entries.push_back({std::string(name), kind});
    errno = 0;
  }
  IoResult listed = errno == 0 ? IoResult() : IoResult::fromErrno();
  closedir(d);
  std::sort(entries.begin(), entries.end(),
            [](const DirectoryEntry& a, const DirectoryEntry& b) { return a.name < b.name; });
  return listed;
}

std::vector<std::string> findDirectories(std::string_view dir, std::string_view mask) {
  std::vector<std::string> names;
  std::vector<DirectoryEntry> entries;
  if (!listDirectory(dir, entries)) return names;
  for (DirectoryEntry& e : entries)
    if (e.kind == EntryKind::kDirectory && matchesMask(mask, e.name)) names.push_back(std::move(e.name));
  return names;
}

std::optional<FileStamp> fileStamp(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return std::nullopt;
  return FileStamp{st.st_size, static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

int64_t fileClockNow() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME_COARSE, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

bool canOpenForReading(const std::string& path) {
  if (path.empty() || isDirectory(path)) return false;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

bool isDirectory(const std::string& path) {
  struct stat st;
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool canEnterDirectory(const std::string& path) {
  return isDirectory(path) && ::access(path.c_str(), X_OK) == 0;
}

bool pathExists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

int64_t fileSize(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return -1;
  return st.st_size;
}

int64_t secondsSinceModified(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return -1;
  return static_cast<int64_t>(time(nullptr)) - static_cast<int64_t>(st.st_mtime);
}

bool sameFile(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

std::optional<unsigned> fileModeBits(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return std::nullopt;
  return static_cast<unsigned>(st.st_mode & 07777);
}

IoResult setFileModeBits(const std::string& path, unsigned bits) {
  if (IoResult fault = pathFault(FaultOperation::kSetMode, path); !fault) return fault;
  return ::chmod(path.c_str(), static_cast<mode_t>(bits & 07777)) == 0 ? IoResult() : IoResult::fromErrno();
}

IoResult removeFile(const std::string& path) {
  if (IoResult fault = pathFault(FaultOperation::kRemove, path); !fault) return fault;
  return ::unlink(path.c_str()) == 0 ? IoResult() : IoResult::fromErrno();
}

IoResult makeDirectory(const std::string& path) {
  if (IoResult fault = pathFault(FaultOperation::kMakeDirectory, path); !fault) return fault;
  return ::mkdir(path.c_str(), 0700) == 0 ? IoResult() : IoResult::fromErrno();
}

namespace {

// Empties the directory open as `fd`; closes it.
IoResult emptyDirectory(int fd) {
  DIR* d = fdopendir(fd);
  if (!d) {
    IoResult failed = IoResult::fromErrno();
    ::close(fd);
    return failed;
  }
  IoResult result;
  std::vector<std::string> names;
  while (dirent* e = readdir(d))
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.emplace_back(e->d_name);
  for (const std::string& name : names) {
    struct stat st;
    if (fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      // A directory unpacked with mode 000 must be opened up to be emptied.
      if ((st.st_mode & 0700) != 0700) fchmodat(fd, name.c_str(), 0700, 0);
      int sub = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      IoResult emptied = sub >= 0 ? emptyDirectory(sub) : IoResult::fromErrno();
      if (emptied && unlinkat(fd, name.c_str(), AT_REMOVEDIR) != 0) emptied = IoResult::fromErrno();
      if (!emptied && result) result = emptied;
    } else if (unlinkat(fd, name.c_str(), 0) != 0 && result) {
      result = IoResult::fromErrno();
    }
  }
  closedir(d);
  return result;
}

}  // namespace

IoResult removeTree(const std::string& path) {
  if (IoResult fault = pathFault(FaultOperation::kRemoveTree, path); !fault) return fault;
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return errno == ENOENT ? IoResult() : IoResult::fromErrno();
  if (!S_ISDIR(st.st_mode)) return ::unlink(path.c_str()) == 0 ? IoResult() : IoResult::fromErrno();
  if ((st.st_mode & 0700) != 0700) ::chmod(path.c_str(), 0700);
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return IoResult::fromErrno();
  if (IoResult emptied = emptyDirectory(fd); !emptied) return emptied;
  return ::rmdir(path.c_str()) == 0 ? IoResult() : IoResult::fromErrno();
}

IoResult renameFile(const std::string& from, const std::string& to) {
  if (IoResult fault = pathFault(FaultOperation::kRename, from, to); !fault) return fault;
  return ::rename(from.c_str(), to.c_str()) == 0 ? IoResult() : IoResult::fromErrno();
}

IoResult renameNoReplace(const std::string& from, const std::string& to) {
  if (IoResult fault = pathFault(FaultOperation::kRenameNoReplace, from, to); !fault) return fault;
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  if (errno != EINVAL && errno != ENOSYS) return IoResult::fromErrno();
  // A file system without the flag: a second name, then the first one goes. A
  // kill in between leaves both names; the callers' recovery expects that.
  if (::link(from.c_str(), to.c_str()) != 0) return IoResult::fromErrno();
  return ::unlink(from.c_str()) == 0 ? IoResult() : IoResult::fromErrno();
}

IoResult linkFile(const std::string& existing, const std::string& to) {
  if (IoResult fault = pathFault(FaultOperation::kLink, existing, to); !fault) return fault;
  return ::link(existing.c_str(), to.c_str()) == 0 ? IoResult() : IoResult::fromErrno();
}

namespace {

IoResult syncPath(const std::string& path, int flags) {
  bool skip = false;
  FaultOperation operation = flags & O_DIRECTORY ? FaultOperation::kSyncDirectory : FaultOperation::kSyncFile;
  if (IoResult fault = injectedSyncFault({.operation = operation, .path = path}, skip); !fault || skip)
    return fault;
  int fd = ::open(path.c_str(), flags | O_CLOEXEC);
  if (fd < 0) return IoResult::fromErrno();
  IoResult result = ::fsync(fd) == 0 ? IoResult() : IoResult::fromErrno();
  ::close(fd);
  return result;
}

}  // namespace

IoResult syncDirectory(const std::string& path) { return syncPath(path, O_RDONLY | O_DIRECTORY); }

IoResult syncFile(const std::string& path) { return syncPath(path, O_RDONLY); }

std::string currentDirectory() {
  char buffer[PATH_MAX];
  if (!getcwd(buffer, sizeof buffer)) return ".";
  return buffer;
}

bool changeDirectory(const std::string& path) { return !path.empty() && ::chdir(path.c_str()) == 0; }

File::File(File&& other) noexcept : fd_(other.fd_), path_(std::move(other.path_)) { other.fd_ = -1; }

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    static_cast<void>(close());
    fd_ = other.fd_;
    path_ = std::move(other.path_);
    other.fd_ = -1;
  }
  return *this;
}

File::~File() { static_cast<void>(close()); }

IoResult File::open(const std::string& path, Mode mode) {
  static_cast<void>(close());
  path_ = path;
  bool reads = mode == Mode::kRead || mode == Mode::kReadNoLink;
  if (IoResult fault = pathFault(reads ? FaultOperation::kOpen : FaultOperation::kOpenToWrite, path); !fault)
    return fault;
  int flags = O_CLOEXEC;
  switch (mode) {
    case Mode::kRead: flags |= O_RDONLY; break;
    case Mode::kReadNoLink: flags |= O_RDONLY | O_NOFOLLOW; break;
    case Mode::kReadWrite: flags |= O_RDWR; break;
    case Mode::kCreate: flags |= O_RDWR | O_CREAT | O_TRUNC; break;
    case Mode::kCreateExclusive: flags |= O_RDWR | O_CREAT | O_EXCL; break;
    case Mode::kAppend: flags |= O_WRONLY | O_CREAT | O_APPEND; break;
  }
  if (mode != Mode::kCreate && mode != Mode::kCreateExclusive && mode != Mode::kAppend && isDirectory(path))
    return IoResult(EISDIR);
  fd_ = ::open(path.c_str(), flags, 0666);
  return fd_ >= 0 ? IoResult() : IoResult::fromErrno();
}

IoResult File::close() {
  if (fd_ < 0) return {};
  int fd = fd_;
  fd_ = -1;
  IoResult fault = fileFault(FaultOperation::kClose, fd);
  int rc = ::close(fd);
  if (!fault) return fault;
  return rc == 0 ? IoResult() : IoResult::fromErrno();
}

int64_t File::size() const {
  struct stat st;
  if (fd_ < 0 || fstat(fd_, &st) != 0) return -1;
  return st.st_size;
}

IoResult File::readAt(int64_t offset, void* buffer, size_t count, size_t& got) const {
  got = 0;
  if (IoResult fault = fileFault(FaultOperation::kRead, fd_); !fault) return fault;
  while (got < count) {
    ssize_t n =
        ::pread(fd_, static_cast<char*>(buffer) + got, count - got, offset + static_cast<int64_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return IoResult::fromErrno();
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  return {};
}

IoResult File::read(void* buffer, size_t count, size_t& got) {
  got = 0;
  if (IoResult fault = fileFault(FaultOperation::kRead, fd_); !fault) return fault;
  while (got < count) {
    ssize_t n = ::read(fd_, static_cast<char*>(buffer) + got, count - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return IoResult::fromErrno();
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  return {};
}

IoResult File::writeAt(int64_t offset, const void* buffer, size_t count) {
  if (IoResult fault = fileFault(FaultOperation::kWrite, fd_); !fault) return fault;
  size_t done = 0;
  while (done < count) {
    ssize_t n = ::pwrite(fd_, static_cast<const char*>(buffer) + done, count - done,
                         offset + static_cast<int64_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return IoResult::fromErrno();
    // A write that moves nothing without an error: the file system is full.
    if (n == 0) return IoResult(ENOSPC);
    done += static_cast<size_t>(n);
  }
  return {};
}

IoResult File::write(const void* buffer, size_t count) {
  if (IoResult fault = fileFault(FaultOperation::kWrite, fd_); !fault) return fault;
  size_t done = 0;
  while (done < count) {
    ssize_t n = ::write(fd_, static_cast<const char*>(buffer) + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return IoResult::fromErrno();
    if (n == 0) return IoResult(ENOSPC);
    done += static_cast<size_t>(n);
  }
  return {};
}

IoResult File::truncate(int64_t length) {
  if (IoResult fault = fileFault(FaultOperation::kWrite, fd_); !fault) return fault;
  return ::ftruncate(fd_, length) == 0 ? IoResult() : IoResult::fromErrno();
}

void File::startWriteback() {
  if (fd_ >= 0) ::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
}

IoResult File::sync() {
  bool skip = false;
  if (IoResult fault = injectedSyncFault({.operation = FaultOperation::kSyncFile, .descriptor = fd_}, skip);
      !fault || skip)
    return fault;
  return ::fsync(fd_) == 0 ? IoResult() : IoResult::fromErrno();
}

IoResult copyFile(const std::string& from, const std::string& to) {
  File in, out;
  if (IoResult opened = in.open(from, File::Mode::kRead); !opened) return opened;
  if (IoResult opened = out.open(to, File::Mode::kCreate); !opened) return opened;
  std::vector<char> buffer(1 << 20);
  for (;;) {
    size_t got = 0;
    if (IoResult read = in.read(buffer.data(), buffer.size(), got); !read) return read;
    if (got == 0) break;
    if (IoResult written = out.write(buffer.data(), got); !written) return written;
  }
  return out.close();
}

IoResult readWholeFile(const std::string& path, std::string& contents) {
  File f;
  contents.clear();
  if (IoResult opened = f.open(path, File::Mode::kRead); !opened) return opened;
  char buffer[65536];
  for (;;) {
    size_t got = 0;
    if (IoResult read = f.read(buffer, sizeof buffer, got); !read) return read;
    if (got == 0) return {};
    contents.append(buffer, got);
  }
}

IoResult writeWholeFile(const std::string& path, std::string_view bytes) {
  File f;
  IoResult written = f.open(path, File::Mode::kCreate);
  if (written) written = f.write(bytes);
  if (written) written = f.sync();
  if (IoResult closed = f.close(); written && !closed) written = closed;
  return written;
}

}  // namespace mv
