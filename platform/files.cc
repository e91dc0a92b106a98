#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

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
  // Iterative wildcard matching with backtracking to the last "*".
  size_t m = 0, n = 0, starMask = std::string_view::npos, starName = 0;
  while (n < name.size()) {
    if (m < mask.size() && (mask[m] == '?' || lowerAscii(mask[m]) == lowerAscii(name[n]))) {
      ++m;
      ++n;
    } else if (m < mask.size() && mask[m] == '*') {
      starMask = m++;
      starName = n;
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

bool exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

std::string dirOrDot(std::string_view dir) { return dir.empty() ? std::string(".") : std::string(dir); }

}  // namespace

std::string joinPath(std::string_view dir, std::string_view name) {
  std::string path(dir);
  if (path.empty() || path.back() != '/') path += '/';
  path += name;
  return path;
}

std::string resolveName(std::string_view dir, std::string_view name) {
  std::string exact = joinPath(dirOrDot(dir), name);
  if (dir.empty()) exact = std::string(name);
  if (exists(exact)) return exact;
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
  return resolveName(slash == 0 ? std::string_view("/") : path.substr(0, slash),
                     path.substr(slash + 1));
}

bool matchesMask(std::string_view mask, std::string_view name) { return maskMatchFrom(mask, name); }

std::vector<std::string> findFiles(std::string_view dir, std::string_view mask) {
  std::vector<std::string> names;
  std::string base = dirOrDot(dir);
  DIR* d = opendir(base.c_str());
  if (!d) return names;
  while (dirent* e = readdir(d)) {
    std::string_view name = e->d_name;
    if (name == "." || name == ".." || !matchesMask(mask, name)) continue;
    struct stat st;
    if (stat(joinPath(base, name).c_str(), &st) == 0 && S_ISREG(st.st_mode)) names.emplace_back(name);
  }
  closedir(d);
  std::sort(names.begin(), names.end());
  return names;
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

bool deleteFile(const std::string& path) { return ::unlink(path.c_str()) == 0; }

int64_t fileSize(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return -1;
  return st.st_size;
}

std::string currentDirectory() {
  char buffer[PATH_MAX];
  if (!getcwd(buffer, sizeof buffer)) return ".";
  return buffer;
}

bool changeDirectory(const std::string& path) { return !path.empty() && ::chdir(path.c_str()) == 0; }

File::File(File&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

File::~File() { close(); }

bool File::open(const std::string& path, Mode mode) {
  close();
  int flags = O_CLOEXEC;
  switch (mode) {
    case Mode::kRead: flags |= O_RDONLY; break;
    case Mode::kReadWrite: flags |= O_RDWR; break;
    case Mode::kCreate: flags |= O_RDWR | O_CREAT | O_TRUNC; break;
    case Mode::kCreateExclusive: flags |= O_RDWR | O_CREAT | O_EXCL; break;
    case Mode::kAppend: flags |= O_WRONLY | O_CREAT | O_APPEND; break;
  }
  if (mode != Mode::kCreate && mode != Mode::kCreateExclusive && mode != Mode::kAppend &&
      isDirectory(path))
    return false;
  fd_ = ::open(path.c_str(), flags, 0666);
  return fd_ >= 0;
}

bool File::close() {
  if (fd_ < 0) return true;
  int rc = ::close(fd_);
  fd_ = -1;
  return rc == 0;
}

int64_t File::size() const {
  struct stat st;
  if (fd_ < 0 || fstat(fd_, &st) != 0) return -1;
  return st.st_size;
}

int64_t File::readAt(int64_t offset, void* buffer, size_t count) const {
  size_t done = 0;
  while (done < count) {
    ssize_t n = ::pread(fd_, static_cast<char*>(buffer) + done, count - done, offset + done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return done ? static_cast<int64_t>(done) : -1;
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return static_cast<int64_t>(done);
}

bool File::writeAt(int64_t offset, const void* buffer, size_t count) {
  size_t done = 0;
  while (done < count) {
    ssize_t n = ::pwrite(fd_, static_cast<const char*>(buffer) + done, count - done, offset + done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

int64_t File::read(void* buffer, size_t count) {
  size_t done = 0;
  while (done < count) {
    ssize_t n = ::read(fd_, static_cast<char*>(buffer) + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return done ? static_cast<int64_t>(done) : -1;
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return static_cast<int64_t>(done);
}

bool File::write(const void* buffer, size_t count) {
  size_t done = 0;
  while (done < count) {
    ssize_t n = ::write(fd_, static_cast<const char*>(buffer) + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

bool File::seek(int64_t offset) { return ::lseek(fd_, offset, SEEK_SET) == offset; }

bool File::truncate(int64_t length) { return ::ftruncate(fd_, length) == 0; }

bool readWholeFile(const std::string& path, std::string& contents) {
  File f;
  if (!f.open(path, File::Mode::kRead)) return false;
  contents.clear();
  char buffer[65536];
  int64_t n;
  while ((n = f.read(buffer, sizeof buffer)) > 0) contents.append(buffer, static_cast<size_t>(n));
  return n >= 0;
}

}  // namespace mv
