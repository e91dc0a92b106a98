#include "common/scan_base.h"

#include <algorithm>

#include "common/byte_order.h"
#include "common/io_error.h"
#include "common/record_file.h"

namespace mv {

ScanBase::ScanBase()
    : window_(size_t{kWindowHeaders} * MessageHeader::kSize),
      textBlocks_(size_t{kTextReadBlocks} * TextBlock::kSize) {}

bool ScanBase::open(const BaseFileNames& names) {
  failure_ = Status();
  textFailure_ = Status();
  if (!header_.open(names.header, File::Mode::kRead) || !text_.open(names.text, File::Mode::kRead)) {
    close();
    return false;
  }
  headerCount_ = recordCount(header_, MessageHeader::kSize);
  textBlockCount_ = recordCount(text_, TextBlock::kSize);
  first_ = count_ = 0;
  // Without the mapping the texts are read from text_.
  textMap_.open(names.text);
  return true;
}

void ScanBase::close() {
  static_cast<void>(header_.close());
  static_cast<void>(text_.close());
  textMap_.close();
  headerCount_ = textBlockCount_ = first_ = count_ = 0;
}

void ScanBase::noteFailure(Status& failure, const File& file, const IoResult& result) {
  if (failure.ok()) failure = Status::failure(ioFailure("Read error on", file.path(), result));
}

void ScanBase::moveWindow(uint32_t k) {
  // Read ahead as far as the window and the file go; k itself past the end of
  // the file reads zeros.
  first_ = k;
  count_ = k < headerCount_ ? std::min(kWindowHeaders, headerCount_ - k) : 1;
  if (IoResult read = readRecords(header_, first_, MessageHeader::kSize, count_, window_.data()); !read)
    noteFailure(failure_, header_, read);
}

const uint8_t* ScanBase::readTextBlocks(uint32_t first, uint32_t count) {
  count = std::min(count, kTextReadBlocks);
  if (const uint8_t* mapped =
          textMap_.bytes(int64_t{first} * TextBlock::kSize, size_t{count} * TextBlock::kSize, kTextWindow))
    return mapped;
  if (IoResult read = readRecords(text_, first, TextBlock::kSize, count, textBlocks_.data()); !read)
    noteFailure(textFailure_, text_, read);
  return textBlocks_.data();
}

Status clearExportMarks(const std::string& headerPath, const std::vector<ExportMark>& marks) {
  if (marks.empty()) return Status();
  File file;
  if (IoResult opened = file.open(headerPath, File::Mode::kReadWrite); !opened)
    return Status::failure(ioFailure("Can not open", headerPath, opened));
  uint32_t headers = recordCount(file, MessageHeader::kSize);
  std::vector<uint8_t> run(size_t{ScanBase::kWindowHeaders} * MessageHeader::kSize);
  // The marks go in runs of headers read and written back in one piece: the
  // unchanged headers between go back as they were read, which costs far less
  // than a write for each mark.
  for (size_t i = 0; i < marks.size();) {
    uint32_t first = marks[i].position;
    size_t j = i;
    while (j < marks.size() && marks[j].position >= first &&
           marks[j].position - first < ScanBase::kWindowHeaders && marks[j].position < headers)
      ++j;
    if (j == i) {  // a position past the end: no header there any more
      ++i;
      continue;
    }
    uint32_t count = marks[j - 1].position - first + 1;
    if (IoResult read = readRecords(file, first, MessageHeader::kSize, count, run.data()); !read)
      return Status::failure(ioFailure("Read error on", headerPath, read));
    for (; i < j; ++i) {
      uint8_t* header = run.data() + size_t{marks[i].position - first} * MessageHeader::kSize;
      if (getWord(header) == marks[i].number)
        header[24] &= static_cast<uint8_t>(~MessageAttribute::OutgoingEcho);
    }
    if (IoResult written = file.writeAt(int64_t{first} * MessageHeader::kSize, run.data(),
                                        size_t{count} * MessageHeader::kSize);
        !written)
      return Status::failure(ioFailure("Write error on", headerPath, written));
  }
  if (IoResult synced = file.sync(); !synced)
    return Status::failure(ioFailure("Write error on", headerPath, synced));
  if (IoResult closed = file.close(); !closed)
    return Status::failure(ioFailure("Write error on", headerPath, closed));
  return Status();
}

}  // namespace mv
