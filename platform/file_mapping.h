// A file opened read-only whose bytes are read through a mapping of the page
// cache, one window of the file at a time: reading costs neither a copy nor a
// system call per read. Reads stay inside the size the file had when it was
// opened; what lies past it is read another way. The file must not shrink while
// it is mapped (no other program writes the message base during a run, and a
// running program's file is not written in place).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace mv {

class FileMapping {
 public:
  FileMapping() = default;
  FileMapping(const FileMapping&) = delete;
  FileMapping& operator=(const FileMapping&) = delete;
  ~FileMapping() { close(); }

  // False when the file cannot be opened for reading.
  bool open(const std::string& path);
  void close();
  bool isOpen() const { return fd_ >= 0; }
  // The file's size when it was opened.
  int64_t size() const { return size_; }

  // The `length` bytes at `offset`, which must lie inside the file. When they lie
  // outside the mapped window, the window moves: up to `window` bytes from the
  // page that holds `offset` (at least enough for the bytes asked for). nullptr
  // when the range leaves the file or the mapping fails.
  const uint8_t* bytes(int64_t offset, size_t length, size_t window);

 private:
  void unmap();

  int fd_ = -1;
  int64_t size_ = 0;
  const uint8_t* map_ = nullptr;  // file bytes mapOffset_ .. mapOffset_ + mapLength_ - 1
  int64_t mapOffset_ = 0;
  size_t mapLength_ = 0;
};

}  // namespace mv
