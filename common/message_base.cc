#include "common/message_base.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/byte_order.h"
#include "common/pstring.h"

namespace mv {
namespace {

constexpr uint32_t kMaxWord = 0xFFFF;
constexpr uint32_t kTextBufferBlocks = 256;  // 64 KB of text between writes
constexpr uint32_t kRecordBufferCount = 128;  // messages between header writes

uint32_t recordCount(const File& file, size_t recordSize) {
  int64_t size = file.size();
  return size > 0 ? static_cast<uint32_t>(static_cast<uint64_t>(size) / recordSize) : 0;
}

// Records first .. first + count - 1 of the file in one read; bytes past the end
// of the file read as zeros.
void readRecords(const File& file, uint32_t first, size_t recordSize, uint32_t count,
                 uint8_t* bytes) {
  size_t length = count * recordSize;
  int64_t got = file.readAt(static_cast<int64_t>(first) * static_cast<int64_t>(recordSize), bytes,
                            length);
  size_t used = got > 0 ? static_cast<size_t>(got) : 0;
  std::memset(bytes + used, 0, length - used);
}

TextBlock readBlockFromFile(const File& file, uint32_t n) {
  uint8_t bytes[TextBlock::kSize];
  readRecords(file, n, TextBlock::kSize, 1, bytes);
  return TextBlock::decode(bytes);
}

void writeRecords(File& file, uint32_t first, size_t recordSize, const std::vector<uint8_t>& buffer,
                  uint32_t count) {
  if (count == 0) return;
  file.writeAt(static_cast<int64_t>(first) * static_cast<int64_t>(recordSize), buffer.data(),
               count * recordSize);
}

// readPString into a string that keeps its storage.
void assignPString(std::string& s, const uint8_t* p, size_t capacity) {
  s.assign(reinterpret_cast<const char*>(p + 1), std::min<size_t>(p[0], capacity));
}

void putWords(uint8_t* b, const std::array<uint16_t, 200>& words) {
  for (size_t i = 0; i < words.size(); ++i) putWord(b + 2 * i, words[i]);
}

void getWords(const uint8_t* b, std::array<uint16_t, 200>& words) {
  for (size_t i = 0; i < words.size(); ++i) words[i] = getWord(b + 2 * i);
}

}  // namespace

void MessageHeader::encode(uint8_t* b) const {
  putWord(b + 0, messageNumber);
  putWord(b + 2, previousReply);
  putWord(b + 4, nextReply);
  putWord(b + 6, timesRead);
  putWord(b + 8, startBlock);
  putWord(b + 10, blockCount);
  putWord(b + 12, destNet);
  putWord(b + 14, destNode);
  putWord(b + 16, origNet);
  putWord(b + 18, origNode);
  b[20] = destZone;
  b[21] = origZone;
  putWord(b + 22, cost);
  b[24] = messageAttributes;
  b[25] = netAttributes;
  b[26] = board;
  writePString(b + 27, 5, postTime);
  writePString(b + 33, 8, postDate);
  writePString(b + 42, 35, whoTo);
  writePString(b + 78, 35, whoFrom);
  writePString(b + 114, 72, subject);
}

void MessageHeader::decode(const uint8_t* b, MessageHeader& h) {
  h.messageNumber = getWord(b + 0);
  h.previousReply = getWord(b + 2);
  h.nextReply = getWord(b + 4);
  h.timesRead = getWord(b + 6);
  h.startBlock = getWord(b + 8);
  h.blockCount = getWord(b + 10);
  h.destNet = getWord(b + 12);
  h.destNode = getWord(b + 14);
  h.origNet = getWord(b + 16);
  h.origNode = getWord(b + 18);
  h.destZone = b[20];
  h.origZone = b[21];
  h.cost = getWord(b + 22);
  h.messageAttributes = b[24];
  h.netAttributes = b[25];
  h.board = b[26];
  assignPString(h.postTime, b + 27, 5);
  assignPString(h.postDate, b + 33, 8);
  assignPString(h.whoTo, b + 42, 35);
  assignPString(h.whoFrom, b + 78, 35);
  assignPString(h.subject, b + 114, 72);
}

MessageHeader MessageHeader::decode(const uint8_t* b) {
  MessageHeader h;
  decode(b, h);
  return h;
}

void MessageIndexEntry::encode(uint8_t* b) const {
  putWord(b, messageNumber);
  b[2] = board;
}

MessageIndexEntry MessageIndexEntry::decode(const uint8_t* b) { return {getWord(b), b[2]}; }

void ToIndexEntry::encode(uint8_t* b) const { writePString(b, 35, whoTo); }

ToIndexEntry ToIndexEntry::decode(const uint8_t* b) { return {readPString(b, 35)}; }

void TextBlock::encode(uint8_t* b) const {
  b[0] = length;
  std::memcpy(b + 1, characters.data(), length);
  std::memset(b + 1 + length, 0, kCapacity - length);
}

TextBlock TextBlock::decode(const uint8_t* b) {
  // The length byte cannot exceed the 255 character bytes of the block.
  TextBlock block;
  block.length = b[0];
  std::memcpy(block.characters.data(), b + 1, kCapacity);
  return block;
}

size_t plainTextRun(std::string_view s) {
  // Sixteen bytes at a time where SSE2 is there, which every x86-64 has.
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i nul = _mm_setzero_si128();
  for (; i + 16 <= s.size(); i += 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + i));
    __m128i hits = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf)),
                                _mm_cmpeq_epi8(v, nul));
    if (unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hits)))
      return i + static_cast<size_t>(std::countr_zero(mask));
  }
#endif
  while (i < s.size() && !(static_cast<unsigned char>(s[i]) <= '\r' &&
                           (s[i] == '\r' || s[i] == '\n' || s[i] == '\0')))
    ++i;
  return i;
}

void MessageInfo::encode(uint8_t* b) const {
  putWord(b + 0, lowMessage);
  putWord(b + 2, highMessage);
  putWord(b + 4, totalMessages);
  putWords(b + 6, boardCounts);
}

MessageInfo MessageInfo::decode(const uint8_t* b) {
  MessageInfo info;
  info.lowMessage = getWord(b + 0);
  info.highMessage = getWord(b + 2);
  info.totalMessages = getWord(b + 4);
  getWords(b + 6, info.boardCounts);
  return info;
}

void LastReadRecord::encode(uint8_t* b) const { putWords(b, lastRead); }

LastReadRecord LastReadRecord::decode(const uint8_t* b) {
  LastReadRecord record;
  getWords(b, record.lastRead);
  return record;
}

std::string baseFullMessage(BaseFull reason) {
  switch (reason) {
    case BaseFull::kNo: break;
    case BaseFull::kTextBlocks: return "Qbbs-Message-Base full: MSGTXT.BBS has 65536 blocks";
    case BaseFull::kMessageNumbers: return "Qbbs-Message-Base full: message number 65535 reached";
  }
  return "";
}

// --- MessageBase -----------------------------------------------------------

MessageBase::MessageBase()
    : textBuffer_(kTextBufferBlocks * TextBlock::kSize),
      headerBuffer_(kRecordBufferCount * MessageHeader::kSize),
      indexBuffer_(kRecordBufferCount * MessageIndexEntry::kSize),
      toIndexBuffer_(kRecordBufferCount * ToIndexEntry::kSize) {}

MessageBase::~MessageBase() {
  if (!open_) return;
  if (changed_) {
    closeBase();
  } else {
    for (File* f : {&header_, &text_, &index_, &toIndex_, &infoFile_}) f->close();
    open_ = false;
  }
}

BaseOpenStatus MessageBase::openBase(const BaseFileNames& names) {
  closeBase();  // a base still open from the last packet keeps what it stored
  auto fail = [this](BaseOpenStatus status) {
    for (File* f : {&header_, &text_, &index_, &toIndex_, &infoFile_}) f->close();
    return status;
  };
  if (!header_.open(names.header, File::Mode::kReadWrite) ||
      !index_.open(names.index, File::Mode::kReadWrite) ||
      !toIndex_.open(names.toIndex, File::Mode::kReadWrite))
    return fail(BaseOpenStatus::kCannotOpen);
  uint32_t headers = recordCount(header_, MessageHeader::kSize);
  if (recordCount(index_, MessageIndexEntry::kSize) != headers ||
      recordCount(toIndex_, ToIndexEntry::kSize) != headers)
    return fail(BaseOpenStatus::kCountsDisagree);
  if (!text_.open(names.text, File::Mode::kReadWrite) ||
      !infoFile_.open(names.info, File::Mode::kReadWrite))
    return fail(BaseOpenStatus::kCannotOpen);
  uint8_t bytes[MessageInfo::kSize];
  readRecords(infoFile_, 0, MessageInfo::kSize, 1, bytes);
  info_ = MessageInfo::decode(bytes);
  headerCount_ = headers;
  pendingHeaders_ = 0;
  flushedBlocks_ = nextBlock_ = recordCount(text_, TextBlock::kSize);
  startBlock_ = nextBlock_;
  blockCount_ = 0;
  filled_ = 0;
  full_ = BaseFull::kNo;
  changed_ = false;
  open_ = true;
  return BaseOpenStatus::kOpened;
}

void MessageBase::beginText() {
  startBlock_ = nextBlock_;
  blockCount_ = 0;
  filled_ = 0;
}

bool MessageBase::appendText(std::string_view text, bool endOfLine) {
  if (full_ != BaseFull::kNo) return false;
  // The characters go straight to their place in the write buffer.
  auto append = [this](std::string_view piece) {
    while (!piece.empty()) {
      uint8_t* block = fillingBlock();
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
  if (full_ != BaseFull::kNo) return false;
  return filled_ == 0 || putBlock();
}

uint8_t* MessageBase::fillingBlock() {
  if (filled_ == 0 && nextBlock_ - flushedBlocks_ == kTextBufferBlocks) flushText();
  return textBuffer_.data() + (nextBlock_ - flushedBlocks_) * TextBlock::kSize;
}

bool MessageBase::putBlock() {
  // Both the block number and the message's block count are words.
  if (nextBlock_ > kMaxWord || blockCount_ >= kMaxWord) {
    abandonText(BaseFull::kTextBlocks);
    return false;
  }
  uint8_t* block = fillingBlock();
  block[0] = static_cast<uint8_t>(filled_);
  std::memset(block + 1 + filled_, 0, TextBlock::kCapacity - filled_);
  ++nextBlock_;
  ++blockCount_;
  filled_ = 0;
  changed_ = true;
  return true;
}

void MessageBase::abandonText(BaseFull reason) {
  full_ = reason;
  if (flushedBlocks_ > startBlock_) {
    text_.truncate(static_cast<int64_t>(startBlock_) * TextBlock::kSize);
    flushedBlocks_ = startBlock_;
  }
  nextBlock_ = startBlock_;
  blockCount_ = 0;
  filled_ = 0;
}

void MessageBase::flushText() {
  writeRecords(text_, flushedBlocks_, TextBlock::kSize, textBuffer_, nextBlock_ - flushedBlocks_);
  // A block being filled moves to the front with its slot.
  if (filled_ != 0)
    std::memmove(textBuffer_.data(), textBuffer_.data() + (nextBlock_ - flushedBlocks_) * TextBlock::kSize,
                 1 + filled_);
  flushedBlocks_ = nextBlock_;
}

bool MessageBase::storeMessage(MessageHeader& header) {
  if (full_ != BaseFull::kNo) return false;
  if (info_.highMessage == kMaxWord) {
    abandonText(BaseFull::kMessageNumbers);
    return false;
  }
  ++info_.highMessage;
  ++info_.totalMessages;
  if (header.board >= 1 && header.board <= info_.boardCounts.size())
    ++info_.boardCounts[header.board - 1];
  header.messageNumber = info_.highMessage;
  header.startBlock = static_cast<uint16_t>(startBlock_);
  header.blockCount = static_cast<uint16_t>(blockCount_);

  uint32_t k = pendingHeaders_;
  header.encode(headerBuffer_.data() + k * MessageHeader::kSize);
  MessageIndexEntry{header.messageNumber, header.board}.encode(indexBuffer_.data() +
                                                               k * MessageIndexEntry::kSize);
  ToIndexEntry{header.whoTo}.encode(toIndexBuffer_.data() + k * ToIndexEntry::kSize);
  ++pendingHeaders_;
  changed_ = true;
  if (pendingHeaders_ == kRecordBufferCount) flushRecords();
  // The next text starts after this one even without a beginText.
  startBlock_ = nextBlock_;
  blockCount_ = 0;
  return true;
}

void MessageBase::flushRecords() {
  // Text first, so that no header on disk points at blocks that are not.
  flushText();
  writeRecords(header_, headerCount_, MessageHeader::kSize, headerBuffer_, pendingHeaders_);
  writeRecords(index_, headerCount_, MessageIndexEntry::kSize, indexBuffer_, pendingHeaders_);
  writeRecords(toIndex_, headerCount_, ToIndexEntry::kSize, toIndexBuffer_, pendingHeaders_);
  headerCount_ += pendingHeaders_;
  pendingHeaders_ = 0;
}

TextBlock MessageBase::readTextBlock(uint32_t n) const {
  if (n >= flushedBlocks_ && n < nextBlock_)
    return TextBlock::decode(textBuffer_.data() + (n - flushedBlocks_) * TextBlock::kSize);
  return readBlockFromFile(text_, n);
}

void MessageBase::closeBase() {
  if (!open_) return;
  flushRecords();
  for (File* f : {&header_, &text_, &index_, &toIndex_}) f->close();
  uint8_t bytes[MessageInfo::kSize];
  info_.encode(bytes);
  infoFile_.writeAt(0, bytes, sizeof bytes);
  infoFile_.close();
  open_ = false;
}

// --- ScanBase --------------------------------------------------------------

ScanBase::ScanBase()
    : window_(size_t{kWindowHeaders} * MessageHeader::kSize),
      textBlocks_(size_t{kTextReadBlocks} * TextBlock::kSize) {}

bool ScanBase::open(const BaseFileNames& names) {
  if (!header_.open(names.header, File::Mode::kReadWrite) ||
      !text_.open(names.text, File::Mode::kReadWrite)) {
    header_.close();
    text_.close();
    return false;
  }
  headerCount_ = recordCount(header_, MessageHeader::kSize);
  first_ = count_ = changedFirst_ = changedEnd_ = released_ = 0;
  // Without the mapping the texts are read from text_.
  textMap_.open(names.text);
  return true;
}

void ScanBase::close() {
  writeChanges(changedEnd_);
  header_.close();
  text_.close();
  textMap_.close();
  headerCount_ = first_ = count_ = 0;
}

bool ScanBase::fitsWithChanges(uint32_t k) const {
  uint32_t keep = std::max(changedFirst_, released_);
  return keep >= changedEnd_ || (k >= keep && k - keep < kWindowHeaders);
}

void ScanBase::moveWindow(uint32_t k) {
  writeChanges(released_);
  // The window goes on from the first change still to be written, or from k.
  uint32_t keep = changedFirst_ < changedEnd_ ? changedFirst_ : k;
  if (k < keep || k - keep >= kWindowHeaders) {
    writeChanges(changedEnd_);
    keep = k;
  }
  uint32_t end = first_ + count_;
  if (keep < first_ || keep >= end) end = keep;
  first_ = keep;
  count_ = end - keep;
  // Read ahead as far as the window and the file go; k itself past the end of
  // the file reads zeros.
  uint32_t room = kWindowHeaders - count_;
  uint32_t more = end < headerCount_ ? std::min(room, headerCount_ - end) : 0;
  more = std::max(more, k + 1 - end);
  transfer(end, more, false);
  count_ += more;
}

void ScanBase::transfer(uint32_t first, uint32_t count, bool write) {
  while (count != 0) {
    uint32_t piece = std::min(count, kWindowHeaders - first % kWindowHeaders);
    if (write)
      header_.writeAt(int64_t{first} * MessageHeader::kSize, at(first), size_t{piece} * MessageHeader::kSize);
    else
      readRecords(header_, first, MessageHeader::kSize, piece, at(first));
    first += piece;
    count -= piece;
  }
}

void ScanBase::rewriteHeader(uint32_t k, const MessageHeader& header) {
  record(k);
  header.encode(at(k));
  if (changedFirst_ == changedEnd_) {
    changedFirst_ = k;
    changedEnd_ = k + 1;
  } else {
    changedFirst_ = std::min(changedFirst_, k);
    changedEnd_ = std::max(changedEnd_, k + 1);
  }
}

void ScanBase::writeChanges(uint32_t end) {
  end = std::min(end, changedEnd_);
  if (changedFirst_ >= end) return;
  // One run from the first to the last change: the unchanged headers between go
  // back as they were read, which costs far less than a write for each.
  transfer(changedFirst_, end - changedFirst_, true);
  changedFirst_ = end;
  if (changedFirst_ == changedEnd_) changedFirst_ = changedEnd_ = 0;
}

const uint8_t* ScanBase::readTextBlocks(uint32_t first, uint32_t count) {
  count = std::min(count, kTextReadBlocks);
  if (const uint8_t* mapped =
          textMap_.bytes(int64_t{first} * TextBlock::kSize, size_t{count} * TextBlock::kSize, kTextWindow))
    return mapped;
  readRecords(text_, first, TextBlock::kSize, count, textBlocks_.data());
  return textBlocks_.data();
}

}  // namespace mv
