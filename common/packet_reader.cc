#include "common/packet_reader.h"

#include <algorithm>
#include <cerrno>

#include "common/io_error.h"
#include "platform/disk_space.h"

namespace mv {

PacketOpenStatus PacketReader::openPacket(const std::string& name, PacketHeader& header) {
  failure_ = Status();
  endOffset_ = INT64_MAX;
  if (IoResult opened = file_.open(name, File::Mode::kReadNoLink); !opened) {
    failure_ = Status::failure(opened.error() == ELOOP ? "it is a symbolic link" : opened.reason());
    bool refused = opened.error() == ELOOP || opened.error() == EACCES || opened.error() == EPERM;
    return refused ? PacketOpenStatus::kRefused : PacketOpenStatus::kCannotOpen;
  }
  int64_t size = std::max<int64_t>(file_.size(), 0);
  if (freeSpaceOf(parentDirectory(name)) / 3 < static_cast<uint64_t>(size)) {
    static_cast<void>(file_.close());
    return PacketOpenStatus::kInsufficientSpace;
  }
  uint8_t bytes[PacketHeader::kSize] = {};
  size_t got = 0;
  if (IoResult read = file_.readAt(0, bytes, sizeof bytes, got); !read) {
    failure_ = Status::failure(ioFailure("Read error on", name, read));
    return PacketOpenStatus::kFailed;
  }
  header = PacketHeader::decode(bytes);
  nextOffset_ = PacketHeader::kSize;
  refill();
  return got < PacketHeader::kSize ? PacketOpenStatus::kShortHeader : PacketOpenStatus::kOpened;
}

void PacketReader::refill() {
  size_t n = 0;
  bufferStart_ = nextOffset_ >= 0 ? nextOffset_ : bufferStart_ + static_cast<int64_t>(end_);
  if (nextOffset_ >= 0) {
    if (IoResult read = file_.readAt(nextOffset_, buffer_.data(), kBufferSize, n); !read && failure_.ok())
      failure_ = Status::failure(ioFailure("Read error on", file_.path(), read));
  }
  end_ = kBufferSize;
  if (n < kBufferSize) {
    // Past the end: zeros, a few at a time, and no further reads.
    end_ = std::min(kBufferSize, n + kZeros);
    std::fill(buffer_.begin() + static_cast<std::ptrdiff_t>(n),
              buffer_.begin() + static_cast<std::ptrdiff_t>(end_), 0);
    if (nextOffset_ >= 0) endOffset_ = std::min(endOffset_, nextOffset_ + static_cast<int64_t>(n));
    nextOffset_ = -1;
  } else {
    nextOffset_ += static_cast<int64_t>(n);
  }
  position_ = 0;
}

std::string PacketReader::readString() {
  std::string s;
  for (;;) {
    std::string_view chunk = buffered();
    size_t end = chunk.find('\0');
    size_t length = end == std::string_view::npos ? chunk.size() : end;
    s.append(chunk.data(), std::min(length, kStringCapacity - s.size()));
    if (end != std::string_view::npos) {
      skip(end + 1);
      return s;
    }
    skip(chunk.size());
  }
}

PackedMessage PacketReader::readMessageHeader() {
  PackedMessage m;
  m.origNode = readWord();
  m.destNode = readWord();
  m.origNet = readWord();
  m.destNet = readWord();
  m.attribute = readWord();
  m.cost = readWord();
  auto cut = [](std::string s, size_t n) {
    if (s.size() > n) s.resize(n);
    return s;
  };
  m.dateTime = cut(readString(), 20);
  m.toUserName = cut(readString(), 36);
  m.fromUserName = cut(readString(), 36);
  m.subject = cut(readString(), 72);
  return m;
}

void PacketReader::closePacket() {
  position_ = end_ = kBufferSize;
  nextOffset_ = -1;
  static_cast<void>(file_.close());
}

}  // namespace mv
