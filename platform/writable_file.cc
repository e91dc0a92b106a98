#include "platform/writable_file.h"

#include <cstring>

namespace mv {

IoResult WritableFile::open(const std::string& path, File::Mode mode) {
  if (buffer_.empty()) buffer_.resize(bufferSize_);
  buffered_ = 0;
  written_ = 0;
  return file_.open(path, mode);
}

IoResult WritableFile::writeThrough(const char* bytes, size_t count) {
  if (IoResult written = file_.writeAt(static_cast<int64_t>(written_), bytes, count); !written)
    return written;
  written_ += count;
  return {};
}

IoResult WritableFile::append(const void* bytes, size_t count) {
  if (count == 0) return {};
  const char* p = static_cast<const char*>(bytes);
  size_t room = this->room();
  if (count < room) {
    std::memcpy(buffer_.data() + buffered_, p, count);
    buffered_ += count;
    return {};
  }
  // The bytes up to the last multiple of the buffer's size that they reach
  // are written now: what is buffered with the first of them, the rest
  // straight from where they are.
  size_t through = count - (count - room) % bufferSize_;
  if (buffered_ != 0) {
    std::memcpy(buffer_.data() + buffered_, p, room);
    buffered_ += room;
    p += room;
    count -= room;
    through -= room;
    if (IoResult flushed = flush(); !flushed) return flushed;
  }
  if (through != 0)
    if (IoResult written = writeThrough(p, through); !written) return written;
  std::memcpy(buffer_.data(), p + through, count - through);
  buffered_ = count - through;
  return {};
}

IoResult WritableFile::truncate(uint64_t length) {
  if (length >= written_) {
    buffered_ = static_cast<size_t>(length - written_);
    return {};
  }
  if (IoResult cut = file_.truncate(static_cast<int64_t>(length)); !cut) return cut;
  buffered_ = 0;
  written_ = length;
  return {};
}

IoResult WritableFile::flush() {
  if (buffered_ == 0) return {};
  size_t count = buffered_;
  buffered_ = 0;
  return writeThrough(buffer_.data(), count);
}

IoResult WritableFile::sync() {
  if (IoResult flushed = flush(); !flushed) return flushed;
  return file_.sync();
}

IoResult WritableFile::close() {
  IoResult flushed = flush();
  if (IoResult closed = file_.close(); flushed && !closed) return closed;
  return flushed;
}

void WritableFile::abandon() {
  buffered_ = 0;
  static_cast<void>(file_.close());
}

}  // namespace mv
