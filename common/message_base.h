// The Hudson message base: the fixed-record files MSGHDR.BBS, MSGTXT.BBS,
// MSGIDX.BBS, MSGTOIDX.BBS and MSGINFO.BBS that the BBS reads and writes too.
//
// The records are plain structs with encode/decode at their byte offsets.
// `MessageBase` is the base as the toss appends to it (all five files, buffered
// appends); `ScanBase` is the base as the scan walks it (headers and text only).
//
// Every file is an array of records without a file header; the record count is
// the file size divided by the record size, rounded down, and an append writes at
// the position equal to that count (so a torn last record is overwritten).
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_mapping.h"
#include "platform/files.h"

namespace mv {

// Full names of the message base files, built once at start-up. Each is the file
// found in the message-base directory ignoring case, or the name as spelled when
// there is none.
struct BaseFileNames {
  std::string header;    // MSGHDR.BBS
  std::string text;      // MSGTXT.BBS
  std::string index;     // MSGIDX.BBS
  std::string toIndex;   // MSGTOIDX.BBS
  std::string info;      // MSGINFO.BBS
  std::string echomail;  // ECHOMAIL.BBS
};

// Bits of MessageHeader::messageAttributes that the system uses.
struct MessageAttribute {
  static constexpr uint8_t Deleted = 0x01;
  static constexpr uint8_t OutgoingEcho = 0x20;
  static constexpr uint8_t Local = 0x40;
};

// One record of MSGHDR.BBS. String fields are PStrings; unused bytes are written 0.
struct MessageHeader {
  static constexpr size_t kSize = 187;
  uint16_t messageNumber = 0;
  uint16_t previousReply = 0;
  uint16_t nextReply = 0;
  uint16_t timesRead = 0;
  uint16_t startBlock = 0;
  uint16_t blockCount = 0;
  uint16_t destNet = 0;
  uint16_t destNode = 0;
  uint16_t origNet = 0;
  uint16_t origNode = 0;
  uint8_t destZone = 0;
  uint8_t origZone = 0;
  uint16_t cost = 0;
  uint8_t messageAttributes = 0;
  uint8_t netAttributes = 0;
  uint8_t board = 0;
  std::string postTime;  // capacity 5, "HH:MM"
  std::string postDate;  // capacity 8, "MM-DD-YY"
  std::string whoTo;     // capacity 35
  std::string whoFrom;   // capacity 35
  std::string subject;   // capacity 72

  void encode(uint8_t* bytes) const;
  static MessageHeader decode(const uint8_t* bytes);
  // Decodes into `header`, whose strings keep their storage.
  static void decode(const uint8_t* bytes, MessageHeader& header);
  bool operator==(const MessageHeader&) const = default;
};

// One record of MSGIDX.BBS.
struct MessageIndexEntry {
  static constexpr size_t kSize = 3;
  uint16_t messageNumber = 0;
  uint8_t board = 0;

  void encode(uint8_t* bytes) const;
  static MessageIndexEntry decode(const uint8_t* bytes);
  bool operator==(const MessageIndexEntry&) const = default;
};

// One record of MSGTOIDX.BBS: the addressee of the header at the same position.
struct ToIndexEntry {
  static constexpr size_t kSize = 36;
  std::string whoTo;  // capacity 35

  void encode(uint8_t* bytes) const;
  static ToIndexEntry decode(const uint8_t* bytes);
  bool operator==(const ToIndexEntry&) const = default;
};

// One record of MSGTXT.BBS: up to 255 characters of a message text. Encoding
// NUL-fills the characters after the used length.
struct TextBlock {
  static constexpr size_t kSize = 256;
  static constexpr size_t kCapacity = 255;
  uint8_t length = 0;
  std::array<char, kCapacity> characters{};

  std::string_view text() const { return std::string_view(characters.data(), length); }
  void encode(uint8_t* bytes) const;
  static TextBlock decode(const uint8_t* bytes);
};

// The number of characters at the start of a mail text before its first CR, LF
// or NUL: the bytes that end a line, that are dropped and that end the text, as
// the toss and the scan copy texts between packets and the base.
size_t plainTextRun(std::string_view chars);

// The single record of MSGINFO.BBS.
struct MessageInfo {
  static constexpr size_t kSize = 406;
  uint16_t lowMessage = 0;
  uint16_t highMessage = 0;
  uint16_t totalMessages = 0;
  std::array<uint16_t, 200> boardCounts{};  // board b at index b - 1

  void encode(uint8_t* bytes) const;
  static MessageInfo decode(const uint8_t* bytes);
  bool operator==(const MessageInfo&) const = default;
};

// One record of LASTREAD.BBS: per board the last message a BBS user read.
struct LastReadRecord {
  static constexpr size_t kSize = 400;
  std::array<uint16_t, 200> lastRead{};  // board b at index b - 1

  void encode(uint8_t* bytes) const;
  static LastReadRecord decode(const uint8_t* bytes);
  bool operator==(const LastReadRecord&) const = default;
};

enum class BaseOpenStatus {
  kOpened,
  kCannotOpen,      // one of the five files could not be opened for reading and writing
  kCountsDisagree,  // MSGHDR.BBS, MSGIDX.BBS and MSGTOIDX.BBS differ in record count
};

// Why the base refused to store a message.
enum class BaseFull {
  kNo,
  kTextBlocks,      // the text would need a block number above 65535
  kMessageNumbers,  // highMessage is 65535
};

// The screen and log text of a refusal (empty for BaseFull::kNo).
std::string baseFullMessage(BaseFull reason);

// The message base open for appending, for the processing of one packet.
//
// Calling order per message: beginText, appendText..., finishText, storeMessage.
// Text blocks, headers and index entries are collected in fixed buffers and
// written in large pieces; everything is on disk after closeBase. readTextBlock
// sees blocks still waiting in the buffer.
//
// When a message cannot be stored because a word would pass 65535, appendText,
// finishText or storeMessage returns false, the blocks of that message are
// discarded (MSGTXT.BBS is cut back to where it began), and the base refuses
// every further message; messages stored before stay, and closeBase still writes
// them and the counters. The caller ends the run with baseFullMessage(full()).
class MessageBase {
 public:
  MessageBase();
  ~MessageBase();  // closes the base if still open (writes MessageInfo only when changed)
  MessageBase(const MessageBase&) = delete;
  MessageBase& operator=(const MessageBase&) = delete;

  // Opens the five files and checks the three record counts; nothing is written.
  // On any status but kOpened no file stays open.
  BaseOpenStatus openBase(const BaseFileNames& names);

  void beginText();
  // Appends the characters, then CR LF when endOfLine is set, writing full blocks.
  bool appendText(std::string_view text, bool endOfLine);
  // Writes the last, partly filled block, if any.
  bool finishText();
  uint16_t startBlock() const { return static_cast<uint16_t>(startBlock_); }
  uint16_t blockCount() const { return static_cast<uint16_t>(blockCount_); }

  // Gives the message the next number, sets messageNumber, startBlock and
  // blockCount in `header` (from the text just finished), counts it in
  // MessageInfo and appends header, index entry and addressee-index entry.
  bool storeMessage(MessageHeader& header);

  // Block n of MSGTXT.BBS, also when it is still in the write buffer.
  TextBlock readTextBlock(uint32_t n) const;

  // Writes all buffered records, closes the files and writes MessageInfo back.
  void closeBase();

  bool isOpen() const { return open_; }
  BaseFull full() const { return full_; }
  const MessageInfo& info() const { return info_; }
  uint32_t headerCount() const { return headerCount_ + pendingHeaders_; }
  uint32_t textBlockCount() const { return nextBlock_; }

 private:
  // Block nextBlock_ in the write buffer, after writing out full blocks when the
  // buffer has no room for it.
  uint8_t* fillingBlock();
  bool putBlock();
  void abandonText(BaseFull reason);
  void flushText();
  void flushRecords();

  bool open_ = false;
  bool changed_ = false;
  BaseFull full_ = BaseFull::kNo;
  File header_, text_, index_, toIndex_, infoFile_;
  MessageInfo info_;
  uint32_t headerCount_ = 0;    // records on disk in each of the three header files
  uint32_t flushedBlocks_ = 0;  // blocks on disk in MSGTXT.BBS
  uint32_t nextBlock_ = 0;      // next free block, counting the buffered ones
  uint32_t startBlock_ = 0;
  uint32_t blockCount_ = 0;
  size_t filled_ = 0;           // characters in block nextBlock_, which is being filled
  std::vector<uint8_t> textBuffer_;    // encoded blocks flushedBlocks_ .. nextBlock_, the last being filled
  std::vector<uint8_t> headerBuffer_;  // pending records of the three header files
  std::vector<uint8_t> indexBuffer_;
  std::vector<uint8_t> toIndexBuffer_;
  uint32_t pendingHeaders_ = 0;
};

// The message base as the scan uses it: MSGHDR.BBS and MSGTXT.BBS only.
//
// Headers are read ahead into a window for the one sequential pass. A rewrite
// changes the header in the window. A changed header goes to the file only once
// the caller has released it: when the window moves on, the released changes
// are written in one piece, unchanged neighbours included, and unreleased ones
// stay in the window. The scan releases a header once the packet file holds
// the message exported from it, so no mark leaves the file while its message is
// in memory only; a scan that dies exports such messages again at worst.
// canRead tells the caller when the window would have to give up unreleased
// changes to read on; when a caller reads on all the same, they are written.
// close writes every change. Destroying an open ScanBase writes nothing.
//
// Message texts are read through a mapping of MSGTXT.BBS that moves along in
// windows of kTextWindow bytes, a message's range of blocks at a time (up to
// kTextReadBlocks blocks).
class ScanBase {
 public:
  static constexpr uint32_t kWindowHeaders = 1024;  // 187 KB of headers
  static constexpr uint32_t kTextReadBlocks = 64;   // 16 KB of text at a time
  static constexpr size_t kTextWindow = 256 * 1024;

  ScanBase();
  ScanBase(const ScanBase&) = delete;
  ScanBase& operator=(const ScanBase&) = delete;

  // Opens both files for reading and writing; false when either cannot be opened.
  bool open(const BaseFileNames& names);
  // Writes every changed header and closes both files.
  void close();

  uint32_t headerCount() const { return headerCount_; }
  // The attribute byte of header k, read without decoding the rest.
  uint8_t attributes(uint32_t k) { return record(k)[24]; }
  MessageHeader readHeader(uint32_t k) { return MessageHeader::decode(record(k)); }
  void readHeader(uint32_t k, MessageHeader& header) { MessageHeader::decode(record(k), header); }
  void rewriteHeader(uint32_t k, const MessageHeader& header);

  // Changes to the headers before `end` may go to the file.
  void release(uint32_t end) { released_ = std::max(released_, end); }
  // False when reading header k would need unreleased changes written.
  bool canRead(uint32_t k) const { return holds(k) || fitsWithChanges(k); }

  // Blocks first .. first + count - 1 of MSGTXT.BBS, count at most
  // kTextReadBlocks, encoded one after the other; blocks past the end of the file
  // read as zeros. The bytes stay valid until the next call or close.
  const uint8_t* readTextBlocks(uint32_t first, uint32_t count);
  TextBlock readTextBlock(uint32_t n) { return TextBlock::decode(readTextBlocks(n, 1)); }

 private:
  // The window is a ring: header k sits at slot k modulo kWindowHeaders, so the
  // headers it keeps never move, and a run of headers is at most two pieces.
  bool holds(uint32_t k) const { return k - first_ < count_ && k >= first_; }
  uint8_t* at(uint32_t k) { return window_.data() + size_t{k % kWindowHeaders} * MessageHeader::kSize; }
  // The bytes of header k, moving the window first when needed; a position past
  // the end reads zeros.
  const uint8_t* record(uint32_t k) {
    if (!holds(k)) moveWindow(k);
    return at(k);
  }
  bool fitsWithChanges(uint32_t k) const;
  void moveWindow(uint32_t k);
  // Reads or writes headers first .. first + count - 1 at their slots.
  void transfer(uint32_t first, uint32_t count, bool write);
  // Writes the changed headers before `end` (one run) and forgets them.
  void writeChanges(uint32_t end);

  File header_, text_;
  uint32_t headerCount_ = 0;
  std::vector<uint8_t> window_;  // headers first_ .. first_ + count_ - 1
  uint32_t first_ = 0;
  uint32_t count_ = 0;
  // Headers changedFirst_ .. changedEnd_ - 1 hold every change not yet written
  // (unchanged ones among them); empty when the two are equal.
  uint32_t changedFirst_ = 0;
  uint32_t changedEnd_ = 0;
  uint32_t released_ = 0;
  FileMapping textMap_;
  std::vector<uint8_t> textBlocks_;  // blocks read where the mapping has none
};

}  // namespace mv
