#include "mvbase/record_reader.h"

#include <algorithm>
#include <cstring>

#include "common/base_records.h"
#include "common/io_error.h"

namespace mv {

Status RecordReader::open(const std::string& path) {
  first_ = inWindow_ = 0;
  if (IoResult opened = file_.open(path, File::Mode::kRead); !opened)
    return status_ = Status::failure(ioFailure("Can not open", path, opened));
  count_ = static_cast<uint32_t>(static_cast<uint64_t>(std::max<int64_t>(file_.size(), 0)) / recordSize_);
  window_.resize(size_t{windowRecords_} * recordSize_);
  return Status();
}

void RecordReader::moveWindow(uint32_t k) {
  first_ = k;
  inWindow_ = std::min(windowRecords_, count_ - k);
  size_t length = size_t{inWindow_} * recordSize_;
  size_t got = 0;
  IoResult read = file_.readAt(int64_t{k} * static_cast<int64_t>(recordSize_), window_.data(), length, got);
  if (read && got == length) return;
  std::memset(window_.data(), 0, length);
  if (status_.ok())
    status_ = Status::failure(read ? file_.path() + " became shorter while it was read"
                                   : ioFailure("Read error on", file_.path(), read));
}

Status readStoredText(const File& text, uint32_t startBlock, uint32_t blockCount, std::string& chars) {
  chars.clear();
  int64_t blocks = std::max<int64_t>(text.size(), 0) / static_cast<int64_t>(TextBlock::kSize);
  int64_t end = std::min<int64_t>(int64_t{startBlock} + blockCount, blocks);
  if (end <= startBlock) return Status();
  std::vector<uint8_t> bytes(static_cast<size_t>(end - startBlock) * TextBlock::kSize);
  size_t got = 0;
  if (IoResult read = text.readAt(int64_t{startBlock} * TextBlock::kSize, bytes.data(), bytes.size(), got);
      !read)
    return Status::failure(ioFailure("Read error on", text.path(), read));
  for (size_t at = 0; at + TextBlock::kSize <= got; at += TextBlock::kSize)
    chars.append(reinterpret_cast<const char*>(bytes.data() + at + 1), bytes[at]);
  return Status();
}

Status readStoredText(RecordReader& text, uint32_t startBlock, uint32_t blockCount, std::string& chars) {
  chars.clear();
  uint64_t end = std::min<uint64_t>(uint64_t{startBlock} + blockCount, text.count());
  for (uint64_t k = startBlock; k < end; ++k) {
    const uint8_t* block = text.record(static_cast<uint32_t>(k));
    chars.append(reinterpret_cast<const char*>(block + 1), block[0]);
  }
  return text.status();
}

}  // namespace mv
