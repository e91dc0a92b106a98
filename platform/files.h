// Files and directories as the mail programs see them. File names are looked up
// without regard to ASCII case, as on DOS, while paths keep the case they are given
// in; mask searches match names ignoring case. Paths are native and joined with "/".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mv {

// dir + "/" + name; no second "/" when dir already ends with one.
std::string joinPath(std::string_view dir, std::string_view name);

// The path of `name` in `dir`: dir/name when that exists, else the first entry of
// dir whose name equals `name` ignoring ASCII case, else dir/name (for creating).
std::string resolveName(std::string_view dir, std::string_view name);

// resolveName applied to the last component of a path.
std::string resolvePath(std::string_view path);

// DOS-style mask test ignoring ASCII case: "*" matches any run, "?" one character.
bool matchesMask(std::string_view mask, std::string_view name);

// Names (without directory) of the regular files in dir that match the mask,
// hidden files included, sorted by name so the order is the same on every run.
std::vector<std::string> findFiles(std::string_view dir, std::string_view mask);

bool canOpenForReading(const std::string& path);
bool isDirectory(const std::string& path);
bool deleteFile(const std::string& path);
// Size of a file in bytes, or -1 when it cannot be examined.
int64_t fileSize(const std::string& path);

std::string currentDirectory();
bool changeDirectory(const std::string& path);

// An open file descriptor; closes it when destroyed. Reads and writes report the
// number of bytes moved; a short count or -1 means failure or end of file.
class File {
 public:
  enum class Mode {
    kRead,            // existing file, read only
    kReadWrite,       // existing file, read and write
    kCreate,          // create or truncate, read and write
    kCreateExclusive, // create a new file; fails when the name exists
    kAppend,          // create when missing, write at the end
  };

  File() = default;
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();

  // Opens path; false when the file cannot be opened in that mode.
  bool open(const std::string& path, Mode mode);
  bool isOpen() const { return fd_ >= 0; }
  // Closes the file; false when the final flush to the file system failed.
  bool close();

  int64_t size() const;
  int64_t readAt(int64_t offset, void* buffer, size_t count) const;
  bool writeAt(int64_t offset, const void* buffer, size_t count);
  int64_t read(void* buffer, size_t count);
  bool write(const void* buffer, size_t count);
  bool write(std::string_view text) { return write(text.data(), text.size()); }
  bool seek(int64_t offset);
  bool truncate(int64_t length);

 private:
  int fd_ = -1;
};

// Reads a whole small file; false when it cannot be opened.
bool readWholeFile(const std::string& path, std::string& contents);

}  // namespace mv
