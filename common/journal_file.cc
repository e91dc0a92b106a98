#include "common/journal_file.h"

#include <cerrno>

#include "common/byte_order.h"
#include "common/crc32.h"

namespace mv {
namespace {

constexpr std::string_view kMagic = "MERIVOND-JOURNAL";
constexpr size_t kHeaderSize = 16 + 1 + 2 + 4;
constexpr size_t kRecordFrame = 1 + 4 + 4;  // type, length, CRC

uint32_t crcOf(std::string_view bytes) {
  return crc32(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

void appendDword(std::string& out, uint32_t v) {
  uint8_t b[4];
  putDword(b, v);
  out.append(reinterpret_cast<const char*>(b), 4);
}

uint32_t dwordAt(std::string_view s, size_t at) {
  return getDword(reinterpret_cast<const uint8_t*>(s.data() + at));
}

std::string journalHeader(char kind, uint16_t version) {
  std::string h(kMagic);
  h += kind;
  h += static_cast<char>(version & 0xFF);
  h += static_cast<char>(version >> 8);
  appendDword(h, crcOf(h));
  return h;
}

JournalContents damagedJournal(std::string problem) {
  JournalContents contents;
  contents.status = JournalContents::Status::kDamaged;
  contents.problem = std::move(problem);
  return contents;
}

}  // namespace

IoResult JournalWriter::create(const std::string& path, char kind, uint16_t version) {
  if (IoResult opened = file_.open(path, File::Mode::kCreate); !opened) return opened;
  return file_.write(journalHeader(kind, version));
}

IoResult JournalWriter::reopen(const std::string& path, int64_t wholeLength) {
  if (IoResult opened = file_.open(path, File::Mode::kReadWrite); !opened) return opened;
  if (IoResult cut = file_.truncate(wholeLength); !cut) return cut;
  if (IoResult opened = file_.open(path, File::Mode::kAppend); !opened) return opened;
  return {};
}

IoResult JournalWriter::append(char type, std::string_view payload) {
  std::string record(1, type);
  appendDword(record, static_cast<uint32_t>(payload.size()));
  record.append(payload);
  appendDword(record, crcOf(record));
  return file_.write(record);
}

std::string journalRefusal(std::string_view name, const std::string& path, const std::string& problem) {
  return "The " + std::string(name) + " journal " + path + " can not be applied: " + problem +
         ". Nothing was changed; look at it, then remove it by hand";
}

JournalContents readJournal(const std::string& path, char kind, std::string_view knownTypes,
                            uint16_t oldestVersion, uint16_t newestVersion) {
  std::string bytes;
  if (IoResult read = readWholeFile(path, bytes); !read) {
    if (read.error() == ENOENT) return {};
    return damagedJournal("it cannot be read (" + read.reason() + ")");
  }
  std::string_view s = bytes;
  // A header cut short: the journal was being created when the run died.
  if (s.size() < kHeaderSize)
    for (uint16_t v = oldestVersion; v <= newestVersion; ++v)
      if (s == std::string_view(journalHeader(kind, v)).substr(0, s.size())) {
        JournalContents torn;
        torn.status = JournalContents::Status::kRead;
        torn.version = newestVersion;
        return torn;
      }
  if (s.size() < kHeaderSize || s.substr(0, kMagic.size()) != kMagic ||
      dwordAt(s, kHeaderSize - 4) != crcOf(s.substr(0, kHeaderSize - 4)))
    return damagedJournal("it is no Merivond journal, or its header is damaged");
  if (s[kMagic.size()] != kind) return damagedJournal("it is a journal of another kind");
  uint16_t version = getWord(reinterpret_cast<const uint8_t*>(s.data() + kMagic.size() + 1));
  if (version < oldestVersion || version > newestVersion)
    return damagedJournal("it has format " + std::to_string(version) + ", this Merivond knows format " +
                          std::to_string(newestVersion) +
                          (version > newestVersion ? " (written by a newer Merivond)" : ""));
  JournalContents contents;
  contents.status = JournalContents::Status::kRead;
  contents.version = version;
  size_t at = kHeaderSize;
  while (at < s.size()) {
    // A record cut short at the end of the file was being written when the run
    // died; nothing had been done on its account.
    if (s.size() - at < kRecordFrame) break;
    uint32_t length = dwordAt(s, at + 1);
    if (s.size() - at - kRecordFrame < length) break;
    std::string_view record = s.substr(at, 5 + length);
    const char* problem = dwordAt(s, at + 5 + length) != crcOf(record)           ? " is damaged"
                          : knownTypes.find(record[0]) == std::string_view::npos ? " is of an unknown type"
                                                                                 : nullptr;
    if (problem) {
      // The whole records before it stay, for a kind whose later records may
      // be lost in a crash without harm.
      contents.status = JournalContents::Status::kDamaged;
      contents.problem = "record " + std::to_string(contents.records.size() + 1) + problem;
      contents.damagedRecord = contents.records.size();
      return contents;
    }
    contents.records.push_back({record[0], std::string(record.substr(5))});
    at += kRecordFrame + length;
  }
  contents.wholeLength = static_cast<int64_t>(at);
  return contents;
}

PayloadWriter& PayloadWriter::word(uint16_t v) {
  bytes_ += static_cast<char>(v & 0xFF);
  bytes_ += static_cast<char>(v >> 8);
  return *this;
}

PayloadWriter& PayloadWriter::dword(uint32_t v) {
  appendDword(bytes_, v);
  return *this;
}

PayloadWriter& PayloadWriter::quad(uint64_t v) {
  dword(static_cast<uint32_t>(v));
  return dword(static_cast<uint32_t>(v >> 32));
}

PayloadWriter& PayloadWriter::text(std::string_view s) {
  dword(static_cast<uint32_t>(s.size()));
  bytes_.append(s);
  return *this;
}

bool PayloadReader::take(size_t n) {
  if (!ok_ || bytes_.size() - at_ < n) {
    ok_ = false;
    return false;
  }
  at_ += n;
  return true;
}

uint16_t PayloadReader::word() {
  if (!take(2)) return 0;
  return getWord(reinterpret_cast<const uint8_t*>(bytes_.data() + at_ - 2));
}

uint32_t PayloadReader::dword() {
  if (!take(4)) return 0;
  return dwordAt(bytes_, at_ - 4);
}

uint64_t PayloadReader::quad() {
  uint64_t low = dword();
  return low | (uint64_t{dword()} << 32);
}

std::string PayloadReader::text() {
  uint32_t length = dword();
  if (!take(length)) return "";
  return std::string(bytes_.substr(at_ - length, length));
}

}  // namespace mv
