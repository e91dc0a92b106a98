#include "common/base_writer.h"

#include <algorithm>
#include <cstring>
#include <tuple>

#include "common/io_error.h"
#include "common/record_file.h"

namespace mv {
namespace {

constexpr uint32_t kMaxWord = 0xFFFF;
constexpr uint32_t kTextBufferBlocks = 256;   // 64 KB of text between writes
constexpr uint32_t kRecordBufferCount = 128;  // messages between header writes

IoResult writeRecords(File& file, uint32_t first, size_t recordSize, const std::vector<uint8_t>& buffer,
                      uint32_t count) {
  if (count == 0) return {};
  return file.writeAt(static_cast<int64_t>(first) * static_cast<int64_t>(recordSize), buffer.data(),
                      count * recordSize);
}

}  // namespace

std::string baseFullMessage(BaseFull reason) {
  switch (reason) {
    case BaseFull::kNo: break;
    case BaseFull::kTextBlocks: return "Qbbs-Message-Base full: MSGTXT.BBS has 65536 blocks";
    case BaseFull::kMessageNumbers: return "Qbbs-Message-Base full: message number 65535 reached";
  }
  return "";
}

std::string baseFullAdvice(BaseFull reason) {
  switch (reason) {
    case BaseFull::kNo: break;
    case BaseFull::kTextBlocks:
      return "mvbase pack --keep N or --max-age DAYS makes room (a plain pack only drops deleted messages)";
    case BaseFull::kMessageNumbers: return "mvbase pack numbers the messages from 1 again and makes room";
  }
  return "";
}

MessageBase::MessageBase()
    : textBuffer_(kTextBufferBlocks * TextBlock::kSize),
      headerBuffer_(kRecordBufferCount * MessageHeader::kSize),
      indexBuffer_(kRecordBufferCount * MessageIndexEntry::kSize),
      toIndexBuffer_(kRecordBufferCount * ToIndexEntry::kSize) {}

BaseOpenStatus MessageBase::openBase(const BaseFileNames& names) {
  abandon();
  auto fail = [this](BaseOpenStatus status) {
    abandon();
    return status;
  };
  failure_ = Status();
  if (!header_.open(names.header, File::Mode::kReadWrite) ||
      !index_.open(names.index, File::Mode::kReadWrite) ||
      !toIndex_.open(names.toIndex, File::Mode::kReadWrite))
    return fail(BaseOpenStatus::kCannotOpen);
  cut_.headerSize = std::max<int64_t>(header_.size(), 0);
  cut_.indexSize = std::max<int64_t>(index_.size(), 0);
  cut_.toIndexSize = std::max<int64_t>(toIndex_.size(), 0);
  uint32_t headers = recordCount(cut_.headerSize, MessageHeader::kSize);
  if (recordCount(cut_.indexSize, MessageIndexEntry::kSize) != headers ||
      recordCount(cut_.toIndexSize, ToIndexEntry::kSize) != headers)
    return fail(BaseOpenStatus::kCountsDisagree);
  if (!text_.open(names.text, File::Mode::kReadWrite) || !infoFile_.open(names.info, File::Mode::kReadWrite))
    return fail(BaseOpenStatus::kCannotOpen);
  cut_.textSize = std::max<int64_t>(text_.size(), 0);
  // The whole of MSGINFO.BBS, so that taking a packet back restores it exactly,
  // also when it is not the 406 bytes it should be.
  cut_.info.resize(static_cast<size_t>(std::max<int64_t>(infoFile_.size(), 0)));
  size_t got = 0;
  if (IoResult read = infoFile_.readAt(0, cut_.info.data(), cut_.info.size(), got); !read) {
    failure_ = Status::failure(ioFailure("Read error on", infoFile_.path(), read));
    return fail(BaseOpenStatus::kReadError);
  }
  cut_.info.resize(got);
  uint8_t bytes[MessageInfo::kSize] = {};
  std::memcpy(bytes, cut_.info.data(), std::min(cut_.info.size(), sizeof bytes));
  info_ = MessageInfo::decode(bytes);
  headerCount_ = headers;
  pendingHeaders_ = 0;
  flushedBlocks_ = nextBlock_ = recordCount(cut_.textSize, TextBlock::kSize);
  startBlock_ = nextBlock_;
  blockCount_ = 0;
  filled_ = 0;
  full_ = BaseFull::kNo;
  open_ = true;
  return BaseOpenStatus::kOpened;
}

Status MessageBase::status() const {
  return full_ != BaseFull::kNo ? Status::failure(baseFullMessage(full_)) : failure_;
}

bool MessageBase::fail(const char* action, const File& file, const IoResult& result) {
  if (failure_.ok()) failure_ = Status::failure(ioFailure(action, file.path(), result));
  return false;
}

void MessageBase::beginText() {
  startBlock_ = nextBlock_;
  blockCount_ = 0;
  filled_ = 0;
}

bool MessageBase::appendText(std::string_view text, bool endOfLine) {
  if (refusing()) return false;
  // The characters go straight to their place in the write buffer.
  auto append = [this](std::string_view piece) {
    while (!piece.empty()) {
      uint8_t* block = fillingBlock();
      if (!block) return false;
      size_t n = std::min(piece.size(), TextBlock::kCapacity - filled_);
      std::memcpy(block + 1 + filled_, piece.data(), n);
      filled_ += n;
      piece.remove_prefix(n);
      if (filled_ == TextBlock::kCapacity && !putBlock()) return false;
    }
    return true;
  };
  return append(text) && (!endOfLine || append("\r\n"));
}

bool MessageBase::finishText() {
  if (refusing()) return false;
  return filled_ == 0 || putBlock();
}

uint8_t* MessageBase::fillingBlock() {
  if (filled_ == 0 && nextBlock_ - flushedBlocks_ == kTextBufferBlocks && !flushText()) return nullptr;
  return textBuffer_.data() + (nextBlock_ - flushedBlocks_) * TextBlock::kSize;
}

bool MessageBase::putBlock() {
  // Both the block number and the message's block count are words.
  if (nextBlock_ > kMaxWord || blockCount_ >= kMaxMessageBlocks) return abandonText(BaseFull::kTextBlocks);
  uint8_t* block = fillingBlock();
  if (!block) return false;
  block[0] = static_cast<uint8_t>(filled_);
  std::memset(block + 1 + filled_, 0, TextBlock::kCapacity - filled_);
  ++nextBlock_;
  ++blockCount_;
  filled_ = 0;
  return true;
}

bool MessageBase::abandonText(BaseFull reason) {
  full_ = reason;
  rewindText();
  return false;
}

void MessageBase::dropText() {
  if (full_ == BaseFull::kTextBlocks) full_ = BaseFull::kNo;
  rewindText();
}

void MessageBase::rewindText() {
  if (flushedBlocks_ > startBlock_) {
    if (IoResult cut = text_.truncate(static_cast<int64_t>(startBlock_) * TextBlock::kSize); !cut)
      fail("Write error on", text_, cut);
    flushedBlocks_ = startBlock_;
  }
  nextBlock_ = startBlock_;
  blockCount_ = 0;
  filled_ = 0;
}

bool MessageBase::flushText() {
  if (IoResult written =
          writeRecords(text_, flushedBlocks_, TextBlock::kSize, textBuffer_, nextBlock_ - flushedBlocks_);
      !written)
    return fail("Write error on", text_, written);
  // A block being filled moves to the front with its slot.
  if (filled_ != 0)
    std::memmove(textBuffer_.data(), textBuffer_.data() + (nextBlock_ - flushedBlocks_) * TextBlock::kSize,
                 1 + filled_);
  flushedBlocks_ = nextBlock_;
  return true;
}

bool MessageBase::storeMessage(MessageHeader& header) {
  if (refusing()) return false;
  if (info_.highMessage == kMaxWord) return abandonText(BaseFull::kMessageNumbers);
  ++info_.highMessage;
  ++info_.totalMessages;
  if (header.board >= 1 && header.board <= info_.boardCounts.size()) ++info_.boardCounts[header.board - 1];
  header.messageNumber = info_.highMessage;
  header.startBlock = static_cast<uint16_t>(startBlock_);
  header.blockCount = static_cast<uint16_t>(blockCount_);

  uint32_t k = pendingHeaders_;
  header.encode(headerBuffer_.data() + k * MessageHeader::kSize);
  MessageIndexEntry{header.messageNumber, header.board}.encode(indexBuffer_.data() +
                                                               k * MessageIndexEntry::kSize);
  ToIndexEntry{header.whoTo}.encode(toIndexBuffer_.data() + k * ToIndexEntry::kSize);
  ++pendingHeaders_;
  // The next text starts after this one even without a beginText.
  startBlock_ = nextBlock_;
  blockCount_ = 0;
  return pendingHeaders_ < kRecordBufferCount || flushRecords();
}

bool MessageBase::flushRecords() {
  if (!flushText()) return false;
  for (auto [file, size, buffer] : {std::tuple{&header_, MessageHeader::kSize, &headerBuffer_},
                                    std::tuple{&index_, MessageIndexEntry::kSize, &indexBuffer_},
                                    std::tuple{&toIndex_, ToIndexEntry::kSize, &toIndexBuffer_}})
    if (IoResult written = writeRecords(*file, headerCount_, size, *buffer, pendingHeaders_); !written)
      return fail("Write error on", *file, written);
  headerCount_ += pendingHeaders_;
  pendingHeaders_ = 0;
  return true;
}

bool MessageBase::readTextBlock(uint32_t n, TextBlock& block) {
  if (refusing()) return false;
  if (n >= flushedBlocks_ && n < nextBlock_) {
    block = TextBlock::decode(textBuffer_.data() + (n - flushedBlocks_) * TextBlock::kSize);
    return true;
  }
  uint8_t bytes[TextBlock::kSize];
  if (IoResult read = readRecords(text_, n, TextBlock::kSize, 1, bytes); !read)
    return fail("Read error on", text_, read);
  block = TextBlock::decode(bytes);
  return true;
}

bool MessageBase::closeBase() {
  if (!open_) return true;
  // A base that reached a limit still writes the messages stored before; one
  // whose file operation failed writes nothing more.
  bool ok = failure_.ok() && flushRecords();
  if (ok) {
    uint8_t bytes[MessageInfo::kSize];
    info_.encode(bytes);
    if (IoResult written = infoFile_.writeAt(0, bytes, sizeof bytes); !written)
      ok = fail("Write error on", infoFile_, written);
  }
  for (File* f : {&text_, &header_, &index_, &toIndex_, &infoFile_}) {
    if (!ok) break;
    if (IoResult synced = f->sync(); !synced) ok = fail("Write error on", *f, synced);
  }
  for (File* f : {&text_, &header_, &index_, &toIndex_, &infoFile_})
    if (IoResult closed = f->close(); !closed && ok) ok = fail("Write error on", *f, closed);
  open_ = false;
  return ok;
}

BaseCut MessageBase::storedCut() const {
  BaseCut cut;
  cut.headerSize = int64_t{headerCount_} * MessageHeader::kSize;
  cut.indexSize = int64_t{headerCount_} * MessageIndexEntry::kSize;
  cut.toIndexSize = int64_t{headerCount_} * ToIndexEntry::kSize;
  cut.textSize = int64_t{flushedBlocks_} * TextBlock::kSize;
  uint8_t bytes[MessageInfo::kSize];
  info_.encode(bytes);
  cut.info.assign(reinterpret_cast<const char*>(bytes), sizeof bytes);
  // MSGINFO.BBS keeps what lay behind its record.
  if (cut_.info.size() > sizeof bytes) cut.info += cut_.info.substr(sizeof bytes);
  return cut;
}

bool MessageBase::rollBack(const Mark& mark) {
  if (!failure_.ok()) return false;
  full_ = BaseFull::kNo;
  if (mark.headers < headerCount_) {
    for (auto [file, size] :
         {std::pair{&header_, MessageHeader::kSize}, std::pair{&index_, MessageIndexEntry::kSize},
          std::pair{&toIndex_, ToIndexEntry::kSize}})
      if (IoResult cut = file->truncate(int64_t{mark.headers} * static_cast<int64_t>(size)); !cut)
        return fail("Write error on", *file, cut);
    headerCount_ = mark.headers;
    pendingHeaders_ = 0;
  } else {
    pendingHeaders_ = mark.headers - headerCount_;
  }
  if (mark.blocks < flushedBlocks_) {
    if (IoResult cut = text_.truncate(int64_t{mark.blocks} * TextBlock::kSize); !cut)
      return fail("Write error on", text_, cut);
    flushedBlocks_ = mark.blocks;
  }
  nextBlock_ = startBlock_ = mark.blocks;
  blockCount_ = 0;
  filled_ = 0;
  info_ = mark.info;
  return true;
}

bool MessageBase::syncFiles() {
  for (File* f : {&text_, &header_, &index_, &toIndex_, &infoFile_})
    if (IoResult synced = f->sync(); !synced) return fail("Write error on", *f, synced);
  return true;
}

void MessageBase::abandon() {
  for (File* f : {&header_, &text_, &index_, &toIndex_, &infoFile_}) static_cast<void>(f->close());
  pendingHeaders_ = 0;
  open_ = false;
}

}  // namespace mv
