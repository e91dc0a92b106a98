// The message base as the scan reads it, and the one place where the scan
// writes to it: clearing the export marks of what it exported.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "common/base_records.h"
#include "common/status.h"
#include "platform/file_mapping.h"
#include "platform/files.h"

namespace mv {

// The message base as the scan uses it: MSGHDR.BBS and MSGTXT.BBS, read only.
//
// Headers are read ahead into a window for the one sequential pass; the walk
// changes nothing. The export marks of what it exported are cleared afterwards
// by clearExportMarks, once the packets holding the messages are safe on the
// disk. Message texts are read through a mapping of MSGTXT.BBS that moves along
// in windows of kTextWindow bytes, a message's range of blocks at a time (up to
// kTextReadBlocks blocks).
//
// A read that fails yields zeros and leaves its reason: a header read in
// status(), which the scan looks at before it trusts what it has read; a text
// read in takeTextFailure(), which the export of each message looks at.
class ScanBase {
 public:
  static constexpr uint32_t kWindowHeaders = 1024;  // 187 KB of headers
  static constexpr uint32_t kTextReadBlocks = 64;   // 16 KB of text at a time
  static constexpr size_t kTextWindow = 256 * 1024;

  ScanBase();
  ScanBase(const ScanBase&) = delete;
  ScanBase& operator=(const ScanBase&) = delete;

  // Opens both files for reading; false when either cannot be opened.
  bool open(const BaseFileNames& names);
  void close();

  uint32_t headerCount() const { return headerCount_; }
  // The whole blocks that MSGTXT.BBS held when it was opened.
  uint32_t textBlockCount() const { return textBlockCount_; }
  // The attribute byte of header k, read without decoding the rest.
  uint8_t attributes(uint32_t k) { return record(k)[24]; }
  MessageHeader readHeader(uint32_t k) { return MessageHeader::decode(record(k)); }
  void readHeader(uint32_t k, MessageHeader& header) { MessageHeader::decode(record(k), header); }

  // Blocks first .. first + count - 1 of MSGTXT.BBS, count at most
  // kTextReadBlocks, encoded one after the other; blocks past the end of the file
  // read as zeros. The bytes stay valid until the next call or close.
  const uint8_t* readTextBlocks(uint32_t first, uint32_t count);
  TextBlock readTextBlock(uint32_t n) { return TextBlock::decode(readTextBlocks(n, 1)); }

  // The first header read that failed, if any.
  const Status& status() const { return failure_; }
  // The first text read that failed since the last call, if any; the next
  // message starts afresh.
  Status takeTextFailure() { return std::exchange(textFailure_, Status()); }

 private:
  bool holds(uint32_t k) const { return k >= first_ && k - first_ < count_; }
  // The bytes of header k, moving the window first when needed; a position past
  // the end reads zeros.
  const uint8_t* record(uint32_t k) {
    if (!holds(k)) moveWindow(k);
    return window_.data() + size_t{k - first_} * MessageHeader::kSize;
  }
  void moveWindow(uint32_t k);
  static void noteFailure(Status& failure, const File& file, const IoResult& result);

  File header_, text_;
  uint32_t headerCount_ = 0;
  uint32_t textBlockCount_ = 0;
  std::vector<uint8_t> window_;  // headers first_ .. first_ + count_ - 1
  uint32_t first_ = 0;
  uint32_t count_ = 0;
  FileMapping textMap_;
  std::vector<uint8_t> textBlocks_;  // blocks read where the mapping has none
  Status failure_;
  Status textFailure_;
};

// A header whose export mark the scan clears: its position in MSGHDR.BBS and the
// message number it had, so that the mark of another message that has come to
// stand there is never cleared.
struct ExportMark {
  uint32_t position = 0;
  uint16_t number = 0;
  bool operator==(const ExportMark&) const = default;
};

// Clears OutgoingEcho in each listed header of MSGHDR.BBS that still carries its
// number, and brings the file to the disk. The marks come in increasing
// position order. Clearing twice changes nothing more, so a run that died in
// the middle can simply clear them all again.
Status clearExportMarks(const std::string& headerPath, const std::vector<ExportMark>& marks);

}  // namespace mv
