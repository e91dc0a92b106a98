// A file of fixed-size records read front to back in windows of many records,
// as the walks over the whole base read MSGHDR.BBS, MSGIDX.BBS and MSGTOIDX.BBS.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/status.h"
#include "platform/files.h"

namespace mv {

class RecordReader {
 public:
  static constexpr uint32_t kWindowRecords = 2048;

  // `windowRecords`: how many records one read brings in.
  explicit RecordReader(size_t recordSize, uint32_t windowRecords = kWindowRecords)
      : recordSize_(recordSize), windowRecords_(windowRecords) {}

  // Opens the file for reading.
  Status open(const std::string& path);
  bool isOpen() const { return file_.isOpen(); }
  // The whole records of the file.
  uint32_t count() const { return count_; }

  // The bytes of record k < count(), k never going back before the window.
  // After a read failure they are zeros and status() says what failed.
  const uint8_t* record(uint32_t k) {
    if (k < first_ || k - first_ >= inWindow_) moveWindow(k);
    return window_.data() + size_t{k - first_} * recordSize_;
  }

  // The first read that failed, if any.
  const Status& status() const { return status_; }

 private:
  void moveWindow(uint32_t k);

  size_t recordSize_;
  uint32_t windowRecords_;
  File file_;
  uint32_t count_ = 0;
  std::vector<uint8_t> window_;
  uint32_t first_ = 0;
  uint32_t inWindow_ = 0;
  Status status_;
};

// The used characters of a message's text blocks, read from MSGTXT.BBS, into
// `chars`; blocks past the end of the file are left out.
Status readStoredText(const File& text, uint32_t startBlock, uint32_t blockCount, std::string& chars);
// The same through a reader of MSGTXT.BBS's blocks, for many messages read
// one after the other, most of them close to the one before.
Status readStoredText(RecordReader& text, uint32_t startBlock, uint32_t blockCount, std::string& chars);

}  // namespace mv
