// The message base as the toss appends to it: all five files, buffered
// appends, every failure kept as the text to end the run with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/base_records.h"
#include "common/status.h"
#include "platform/files.h"

namespace mv {

enum class BaseOpenStatus {
  kOpened,
  kCannotOpen,      // one of the five files could not be opened for reading and writing
  kCountsDisagree,  // MSGHDR.BBS, MSGIDX.BBS and MSGTOIDX.BBS differ in record count
  kReadError,       // MSGINFO.BBS could not be read (status() says why)
};

// The most text blocks one message can have, in any base: both the block
// numbers and a message's block count are words.
inline constexpr uint32_t kMaxMessageBlocks = 0xFFFF;

// The text blocks that `characters` of text fill.
inline uint64_t textBlocksFor(uint64_t characters) {
  return (characters + TextBlock::kCapacity - 1) / TextBlock::kCapacity;
}

// Why the base refused to store a message.
enum class BaseFull {
  kNo,
  kTextBlocks,      // the text would need a block number above 65535
  kMessageNumbers,  // highMessage is 65535
};

// The screen and log text of a refusal (empty for BaseFull::kNo).
std::string baseFullMessage(BaseFull reason);
// What makes room again after that refusal (empty for BaseFull::kNo).
std::string baseFullAdvice(BaseFull reason);

// What the base files held when the base was opened: the sizes of the four record
// files and the bytes of MSGINFO.BBS. Cutting the files back to it and writing
// the bytes back takes back everything stored since.
struct BaseCut {
  int64_t headerSize = 0;
  int64_t textSize = 0;
  int64_t indexSize = 0;
  int64_t toIndexSize = 0;
  std::string info;  // the whole of MSGINFO.BBS (406 bytes when it is sound)
  bool operator==(const BaseCut&) const = default;
};

// The message base open for appending, for the processing of one packet.
//
// Calling order per message: beginText, appendText..., finishText, storeMessage.
// Text blocks, headers and index entries are collected in fixed buffers and
// written in large pieces; everything is on the disk once closeBase returned
// true. readTextBlock sees blocks still waiting in the buffer. The buffers are
// the base's own rather than a WritableFile's: blocks and records are encoded
// in place, where the text's characters go straight into their block, and a
// writer's buffer would copy every byte of the text once more, which costs a
// toss a measurable part of its time.
//
// appendText, finishText, storeMessage and readTextBlock return false when the
// base refuses: a word would pass 65535 (full() says which; the blocks of that
// message are discarded and MSGTXT.BBS is cut back to where it began), or a
// read or write failed. From then on it refuses everything, and
// status() is the failure to end the run with. Messages stored before stay
// in the buffers and closeBase still writes them; the toss takes a refused
// packet back as a whole instead. Destroying an open base, or abandon, closes
// the files without writing anything more.
class MessageBase {
 public:
  MessageBase();
  ~MessageBase() { abandon(); }
  MessageBase(const MessageBase&) = delete;
  MessageBase& operator=(const MessageBase&) = delete;

  // Opens the five files, checks the three record counts and reads MSGINFO.BBS;
  // nothing is written. On any status but kOpened no file stays open.
  BaseOpenStatus openBase(const BaseFileNames& names);
  // The files as openBase found them.
  const BaseCut& cut() const { return cut_; }
  // The files as closeBase left them.
  BaseCut storedCut() const;

  void beginText();
  // Appends the characters, then CR LF when endOfLine is set, writing full blocks.
  [[nodiscard]] bool appendText(std::string_view text, bool endOfLine);
  // Writes the last, partly filled block, if any.
  [[nodiscard]] bool finishText();
  // Discards the text begun last, written blocks included, when its message is
  // not to be stored after all (cut short, or too large for any base). A
  // refusal because the text blocks ran out is lifted; one of a failed file
  // operation stays.
  void dropText();
  uint16_t startBlock() const { return static_cast<uint16_t>(startBlock_); }
  uint16_t blockCount() const { return static_cast<uint16_t>(blockCount_); }

  // Gives the message the next number, sets messageNumber, startBlock and
  // blockCount in `header` (from the text just finished), counts it in
  // MessageInfo and appends header, index entry and addressee-index entry.
  [[nodiscard]] bool storeMessage(MessageHeader& header);

  // Where the base stands between two messages: the messages stored after it
  // can be taken back while those before it stay.
  struct Mark {
    uint32_t headers = 0;
    uint32_t blocks = 0;
    MessageInfo info;
  };
  Mark mark() const { return {headerCount_ + pendingHeaders_, nextBlock_, info_}; }
  // Takes back every message stored since the mark: buffered records are
  // dropped, written ones cut from the files, the counts are the mark's again,
  // and a refusal for a limit is lifted. False when a file operation failed,
  // now or before (status() says what): then only taking back the whole
  // group helps.
  [[nodiscard]] bool rollBack(const Mark& mark);

  // Block n of MSGTXT.BBS, also when it is still in the write buffer.
  [[nodiscard]] bool readTextBlock(uint32_t n, TextBlock& block);

  // Writes all buffered records and MessageInfo, brings the five files to the
  // disk and closes them. False when any of it failed (status() says what).
  [[nodiscard]] bool closeBase();
  // Closes the files without writing what is still buffered.
  void abandon();
  // Brings the five files as they are to the disk (nothing buffered is written).
  [[nodiscard]] bool syncFiles();

  bool isOpen() const { return open_; }
  BaseFull full() const { return full_; }
  // Why the base refuses: the limit reached, or the failed file operation.
  Status status() const;
  const MessageInfo& info() const { return info_; }
  uint32_t headerCount() const { return headerCount_ + pendingHeaders_; }
  uint32_t textBlockCount() const { return nextBlock_; }

 private:
  // Block nextBlock_ in the write buffer, after writing out full blocks when the
  // buffer has no room for it; nullptr when that write failed.
  uint8_t* fillingBlock();
  bool putBlock();
  bool abandonText(BaseFull reason);
  void rewindText();
  bool flushText();
  bool flushRecords();
  // Notes the failure of an operation on `file`; returns false for the caller.
  bool fail(const char* action, const File& file, const IoResult& result);
  bool refusing() const { return full_ != BaseFull::kNo || !failure_.ok(); }

  bool open_ = false;
  BaseFull full_ = BaseFull::kNo;
  Status failure_;
  File header_, text_, index_, toIndex_, infoFile_;
  BaseCut cut_;
  MessageInfo info_;
  uint32_t headerCount_ = 0;    // records on disk in each of the three header files
  uint32_t flushedBlocks_ = 0;  // blocks on disk in MSGTXT.BBS
  uint32_t nextBlock_ = 0;      // next free block, counting the buffered ones
  uint32_t startBlock_ = 0;
  uint32_t blockCount_ = 0;
  size_t filled_ = 0;                  // characters in block nextBlock_, which is being filled
  std::vector<uint8_t> textBuffer_;    // encoded blocks flushedBlocks_ .. nextBlock_, the last being filled
  std::vector<uint8_t> headerBuffer_;  // pending records of the three header files
  std::vector<uint8_t> indexBuffer_;
  std::vector<uint8_t> toIndexBuffer_;
  uint32_t pendingHeaders_ = 0;
};

}  // namespace mv
