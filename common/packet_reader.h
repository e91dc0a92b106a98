// The sequential reader of one inbound packet: its header, then every byte of
// the packed messages through a 64 KB buffer. The packet is only read, never
// written. Past the end of the file the reader yields zero bytes, which end
// every string, text and message walk, and pastEnd() tells that a message was
// cut short. A read that fails yields zero bytes as well and leaves its reason
// in status(), which the toss looks at before it keeps what it read.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/packet.h"
#include "common/status.h"
#include "platform/files.h"

namespace mv {

enum class PacketOpenStatus {
  kOpened,
  kShortHeader,        // opened, but the file is shorter than a packet header
  kRefused,            // no right to read it, or it is a symbolic link (status() says which)
  kCannotOpen,         // it cannot be opened for another reason (status() says why)
  kInsufficientSpace,  // less than three times the packet size free
  kFailed,             // the header could not be read
};

class PacketReader {
 public:
  static constexpr size_t kBufferSize = 65536;
  static constexpr size_t kZeros = 4096;  // zeros past the end of the file at a time
  static constexpr size_t kStringCapacity = 255;

  PacketReader() = default;
  PacketReader(const PacketReader&) = delete;
  PacketReader& operator=(const PacketReader&) = delete;

  // Opens the packet `name` for reading (a symbolic link is refused), checks
  // the free space of its directory against three times its size, reads the
  // header and fills the buffer from offset 58.
  PacketOpenStatus openPacket(const std::string& name, PacketHeader& header);

  // True when every byte of the file has been read: where a message would
  // begin, that ends the walk as the terminating zero word does.
  bool atEnd() {
    if (position_ == end_) refill();
    return bufferStart_ + static_cast<int64_t>(position_) >= endOffset_;
  }
  // True when more bytes were taken than the file holds: what was read last
  // was cut short by the end of the file.
  bool pastEnd() const { return bufferStart_ + static_cast<int64_t>(position_) > endOffset_; }

  uint8_t readByte() {
    if (position_ == end_) refill();
    return buffer_[position_++];
  }
  uint16_t readWord() {
    uint8_t low = readByte();
    return static_cast<uint16_t>(low | (readByte() << 8));
  }
  // The bytes from the read position to the end of the buffer, refilled first
  // when it is used up, for callers that scan runs of bytes at once; past the end
  // of the file they are zeros, as readByte's are. skip(n) consumes n of them.
  std::string_view buffered() {
    if (position_ == end_) refill();
    return {reinterpret_cast<const char*>(buffer_.data()) + position_, end_ - position_};
  }
  void skip(size_t n) { position_ += n; }
  // Bytes up to the next NUL (consumed, not kept); bytes after the 255th dropped.
  std::string readString();
  // The six words and the four strings after the type word, the strings cut to
  // 20, 36, 36 and 72 characters. messageType is not read here; it is left 2.
  PackedMessage readMessageHeader();

  void closePacket();
  // The first file operation that failed, if any.
  const Status& status() const { return failure_; }

 private:
  void refill();

  File file_;
  Status failure_;
  int64_t nextOffset_ = 0;         // file offset of the next refill
  int64_t bufferStart_ = 0;        // file offset of the buffer's first byte
  int64_t endOffset_ = INT64_MAX;  // the file's size, once a read has reached it
  size_t position_ = kBufferSize;
  // The end of what the buffer holds: kBufferSize, or past the end of the file
  // the bytes read and some zeros after them.
  size_t end_ = kBufferSize;
  std::array<uint8_t, kBufferSize> buffer_{};
};

}  // namespace mv
