/*
 * Turns the list of packets per bundle into lines of text and back, and measures packet files for
 * the entries in it. A caller reads the whole list into memory, looks up or adds a record, changes
 * its entries and writes the whole list back; nothing is kept here between calls. Reading and
 * writing share one line format, so parseLine and recordLines must change together. The size and
 * CRC of new entries and of later comparisons come from the same measuring loop, which makes them
 * comparable.
 */
#include "delivery/bundle_records.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "common/cp437_upper_case.h"
#include "common/crc32.h"
#include "common/io_error.h"
#include "common/recovery_steps.h"
#include "common/temporary_names.h"
#include "platform/files.h"

namespace mv {
namespace {

bool sameName(const std::string& a, const std::string& b) { return upperCase(a) == upperCase(b); }

// The size and CRC of a file, read in pieces.
Status measureFile(const std::string& path, uint64_t& size, uint32_t& crc) {
  File file;
  IoResult read = file.open(path, File::Mode::kRead);
  size = 0;
  crc = 0;
  static constexpr size_t kPiece = 1 << 16;
  std::vector<uint8_t> buffer(kPiece);
  // A piece shorter than 65536 bytes ends the loop. A file of exactly 65536 bytes takes a second
  // read that gets 0 bytes and changes neither size nor CRC.
  for (size_t got = kPiece; read && got == kPiece;) {
    read = file.read(buffer.data(), kPiece, got);
    if (!read) break;
    crc = crc32(buffer.data(), got, crc);
    size += got;
  }
  if (!read) return Status::failure(ioFailure("Read error on", path, read));
  return Status();
}

// One line of the file: bundle, packet, size, CRC; false when it does not fit.
bool parseLine(const std::string& line, std::string& bundle, BundleEntry& entry) {
  size_t first = line.find('\t');
  size_t second = first == std::string::npos ? first : line.find('\t', first + 1);
  size_t third = second == std::string::npos ? second : line.find('\t', second + 1);
  if (third == std::string::npos || first == 0 || second == first + 1) return false;
  bundle = line.substr(0, first);
  entry.packet = line.substr(first + 1, second - first - 1);
  const char* size = line.c_str() + second + 1;
  const char* crc = line.c_str() + third + 1;
  char* end = nullptr;
  entry.size = std::strtoull(size, &end, 10);
  // The number must end right at the third tab, so an empty size or one with trailing characters
  // is refused.
  if (end != line.c_str() + third || end == size) return false;
  unsigned long value = std::strtoul(crc, &end, 16);
  // Exactly eight characters up to the end of the line, as "%08" writes them: a CRC of 1A is
  // stored as 0000001A, and a shortened one is refused.
  if (*end != '\0' || end - crc != 8) return false;
  entry.crc = static_cast<uint32_t>(value);
  return true;
}

std::string recordLines(const BundleRecords& records) {
  std::string text;
  for (const BundleRecord& record : records) {
    // Leaves the bundle out of the text only; the caller's records keep it.
    if (!pathExists(record.bundle)) continue;  // sent and deleted
    for (const BundleEntry& entry : record.entries) {
      // The longest text is 32 bytes: two tabs, 20 digits of size, 8 of CRC, the newline and the
      // closing zero.
      char numbers[40];
      std::snprintf(numbers, sizeof numbers, "\t%" PRIu64 "\t%08" PRIX32 "\n", entry.size, entry.crc);
      text += record.bundle + '\t' + entry.packet + numbers;
    }
  }
  return text;
}

}  // namespace

std::string bundleRecordsPath(const std::string& baseDirectory) {
  return joinPath(baseDirectory, kBundleRecordsName);
}

Status readBundleRecords(const std::string& baseDirectory, BundleRecords& records) {
  std::string path = bundleRecordsPath(baseDirectory);
  std::string text;
  records.clear();
  if (IoResult read = readWholeFile(path, text); !read)
    return read.error() == ENOENT ? Status() : Status::failure(ioFailure("Read error on", path, read));
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) return Status::failure(path + " is damaged: its last line has no end");
    std::string bundle;
    BundleEntry entry;
    if (!parseLine(text.substr(start, end - start), bundle, entry))
      return Status::failure(path + " is damaged: a line does not fit");
    // Lines of one bundle gather in one record even when they are not adjacent; the first spelling
    // of its path stays.
    BundleRecord* record = findBundleRecord(records, bundle);
    if (!record) record = &records.emplace_back(BundleRecord{bundle, {}});
    record->entries.push_back(std::move(entry));
    start = end + 1;
  }
  return Status();
}

Status writeBundleRecords(const std::string& baseDirectory, const BundleRecords& records) {
  std::string path = bundleRecordsPath(baseDirectory);
  std::string temporary = path + kTemporarySuffix;
  File file;
  IoResult written = file.open(temporary, File::Mode::kCreate);
  if (written) written = file.write(recordLines(records));
  if (written) written = file.sync();
  // Closed on every path, but an earlier error is the one reported.
  if (IoResult closed = file.close(); written && !closed) written = closed;
  if (!written) {
    static_cast<void>(removeFile(temporary));
    return Status::failure(ioFailure("Write error on", temporary, written));
  }
  if (IoResult renamed = renameFile(temporary, path); !renamed)
    return Status::failure(renameFailure(temporary, path, renamed));
  return syncDir(baseDirectory);
}

// The pointer goes into the vector, so adding a record can leave it dangling.
BundleRecord* findBundleRecord(BundleRecords& records, const std::string& bundle) {
  for (BundleRecord& record : records)
    if (sameName(record.bundle, bundle)) return &record;
  return nullptr;
}

bool recordsHoldPacket(const BundleRecords& records, const std::string& packet) {
  for (const BundleRecord& record : records)
    for (const BundleEntry& entry : record.entries)
      if (sameName(entry.packet, packet)) return true;
  return false;
}

Status packetEntry(const std::string& path, BundleEntry& entry) {
  // Without a slash, rfind gives npos, and npos + 1 wraps to 0: the whole path is the name.
  entry.packet = path.substr(path.rfind('/') + 1);
  return measureFile(path, entry.size, entry.crc);
}

// The packet's name is not compared, so a file under another name can match.
bool fileMatchesEntry(const std::string& path, const BundleEntry& entry) {
  uint64_t size = 0;
  uint32_t crc = 0;
  return measureFile(path, size, crc).ok() && size == entry.size && crc == entry.crc;
}

}  // namespace mv
