// A file written front to back through a buffer in memory, after LevelDB's
// WritableFile. Appends gather in the buffer and reach the file in writes that
// end at multiples of the buffer's size, which the file system handles at a
// fraction of the cost of ragged ones; flush, sync and close write what is
// left. Every write, sync and close goes through File, so the fault point sees
// each of them, and every failure comes back as an IoResult.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"

namespace mv {

class WritableFile {
 public:
  // `bufferSize` bytes of buffer, made when the file is first opened.
  explicit WritableFile(size_t bufferSize) : bufferSize_(bufferSize) {}
  WritableFile(WritableFile&&) = default;
  WritableFile& operator=(WritableFile&&) = default;
  // Closes the file without writing what is still buffered: who wrote calls
  // close and checks it.
  ~WritableFile() = default;

  // Opens the file to write from its start (kCreate, kCreateExclusive or
  // kReadWrite); what was buffered for another file is dropped.
  IoResult open(const std::string& path, File::Mode mode);
  // Appends go on at `offset` in the file, over what it holds from there (the
  // end of its last whole record, say). Only while nothing is buffered.
  void resumeAt(uint64_t offset) { written_ = offset; }
  bool isOpen() const { return file_.isOpen(); }
  const std::string& path() const { return file_.path(); }

  // The end of what has been appended: the bytes written and those buffered.
  uint64_t size() const { return written_ + buffered_; }
  // Where the buffered bytes begin in the file.
  uint64_t writtenSize() const { return written_; }
  // The bytes appended but not yet written, which stand from writtenSize() on.
  std::string_view buffered() const { return {buffer_.data(), buffered_}; }

  // A failed write drops the bytes it was to write.
  IoResult append(const void* bytes, size_t count);
  IoResult append(std::string_view bytes) { return append(bytes.data(), bytes.size()); }
  // Takes the file back to its first `length` bytes (at most size()): buffered
  // bytes past it are dropped, written ones cut from the file.
  IoResult truncate(uint64_t length);
  // Writes what is buffered.
  IoResult flush();
  // Writes what is buffered and brings the file's contents to the disk.
  IoResult sync();
  // Writes what is buffered and closes the file.
  IoResult close();
  // Closes the file without writing what is buffered, which is dropped.
  void abandon();

  // The file itself: to read what was written, to sync it as it stands or to
  // start its writeback.
  File& file() { return file_; }
  const File& file() const { return file_; }

 private:
  // Room left in the buffer before its bytes end at a multiple of its size.
  size_t room() const { return bufferSize_ - static_cast<size_t>(size() % bufferSize_); }
  IoResult writeThrough(const char* bytes, size_t count);

  size_t bufferSize_;
  File file_;
  std::vector<char> buffer_;
  size_t buffered_ = 0;
  uint64_t written_ = 0;  // where the buffered bytes begin in the file
};

}  // namespace mv
