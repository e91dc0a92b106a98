/*
 * Finds cached overview lines in an indexed file and rewrites that file with new ones. Reading
 * locates a range by binary search, loads its records in batches and their data in one piece, and
 * keeps the lines whose CRC holds; a lookup then compares the full key. Saving merges two runs
 * sorted by board and article, the accepted old records and the added lines, into a plan, streams
 * it to a temporary file and renames that into place. The searches and the merge depend on this
 * order, and range reads also on the data lying in index order.
 */
#include "mvbase/news/overview_cache.h"

#include <algorithm>
#include <utility>

#include "common/byte_order.h"
#include "common/crc32.h"
#include "common/io_error.h"
#include "common/temporary_names.h"
#include "platform/files.h"

namespace mv {
namespace {

constexpr char kMagic[] = "MVNEWSOV";
// Leaves out the NUL that ends kMagic as a string.
constexpr size_t kMagicSize = 8;
constexpr uint32_t kVersion = 1;
constexpr size_t kHeadSize = 36;
constexpr size_t kHeadCovered = 32;  // the header's bytes that its own CRC covers
constexpr size_t kRecordSize = 40;
// The offset and the CRC itself lie behind these bytes. A record can therefore move to another
// offset in a new file and keep its CRC.
constexpr size_t kRecordCovered = 32;   // the record's bytes that its CRC covers, with its data
constexpr uint32_t kBatch = 512;        // records read at once
constexpr size_t kWindow = 256 * 1024;  // bytes read or written at once

struct Head {
  uint32_t count = 0, dataSize = 0;
  uint64_t setup = 0;
  uint32_t fileCrc = 0;
};

struct Record {
  OverviewKey key;
  uint32_t length = 0, offset = 0, crc = 0;
};

// Orders by place only. The fingerprint and hashes play no part, so an old and a new version of
// one article count as equal here, while OverviewKey's == tells them apart.
bool before(const OverviewKey& a, const OverviewKey& b) {
  return a.board != b.board ? a.board < b.board : a.article < b.article;
}

bool sameArticle(const OverviewKey& a, const OverviewKey& b) { return !before(a, b) && !before(b, a); }

uint32_t crcOf(const uint8_t* bytes, size_t size, uint32_t crc = 0) { return crc32(bytes, size, crc); }

uint32_t crcOf(std::string_view bytes, uint32_t crc) {
  return crc32(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), crc);
}

void encodeHead(const Head& h, uint8_t* b) {
  std::copy(kMagic, kMagic + kMagicSize, b);
  putDword(b + 8, kVersion);
  putDword(b + 12, h.count);
  putDword(b + 16, h.dataSize);
  putQword(b + 20, h.setup);
  putDword(b + 28, h.fileCrc);
  // Must come last, as it covers the 32 bytes filled in above.
  putDword(b + 32, crcOf(b, kHeadCovered));
}

bool decodeHead(const uint8_t* b, Head& h) {
  if (!std::equal(kMagic, kMagic + kMagicSize, b) || getDword(b + 8) != kVersion ||
      getDword(b + 32) != crcOf(b, kHeadCovered))
    return false;
  h.count = getDword(b + 12);
  h.dataSize = getDword(b + 16);
  h.setup = getQword(b + 20);
  h.fileCrc = getDword(b + 28);
  return true;
}

void encodeRecord(const Record& r, uint8_t* b) {
  b[0] = r.key.board;
  // The CRC covers these unused bytes, so they need a fixed value; recordCrc encodes into an array
  // that is not initialized.
  b[1] = b[2] = b[3] = 0;
  putDword(b + 4, r.key.article);
  putDword(b + 8, r.key.fingerprint);
  putQword(b + 12, r.key.textHash);
  putQword(b + 20, r.key.linkHash);
  putDword(b + 28, r.length);
  putDword(b + 32, r.offset);
  putDword(b + 36, r.crc);
}

Record decodeRecord(const uint8_t* b) {
  Record r;
  r.key = {b[0], getDword(b + 4), getDword(b + 8), getQword(b + 12), getQword(b + 20)};
  r.length = getDword(b + 28);
  r.offset = getDword(b + 32);
  r.crc = getDword(b + 36);
  return r;
}

// The CRC of a record of that key and those fields.
uint32_t recordCrc(const OverviewKey& key, std::string_view fields) {
  uint8_t b[kRecordSize];
  // The zeros stand for offset and crc, which the CRC does not cover. The fields' CRC continues
  // from that of the key and length, so a line paired with another key fails the check.
  encodeRecord({key, static_cast<uint32_t>(fields.size()), 0, 0}, b);
  return crcOf(fields, crcOf(b, kRecordCovered));
}

// Reads `size` bytes at `offset` into `bytes`; false when the file has fewer.
bool readExactly(const File& file, int64_t offset, size_t size, std::string& bytes) {
  bytes.resize(size);
  size_t got = 0;
  return file.readAt(offset, bytes.data(), size, got) && got == size;
}

const uint8_t* bytesOf(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// The cache file, opened and its header checked: of this setup, and as long
// as its header says.
class CacheFile {
 public:
  bool open(const std::string& path, uint64_t setup) {
    std::string head;
    if (!file_.open(path, File::Mode::kRead) || !readExactly(file_, 0, kHeadSize, head) ||
        !decodeHead(bytesOf(head), head_) || head_.setup != setup)
      return false;
    // An exact match rules out a file cut short as well as one with bytes added, and means that
    // the index and data area the header describes lie within the file.
    return file_.size() == static_cast<int64_t>(dataStart() + head_.dataSize);
  }

  const Head& head() const { return head_; }
  const File& file() const { return file_; }
  // Widens the count before multiplying, as the product could exceed 32 bits.
  int64_t dataStart() const { return static_cast<int64_t>(kHeadSize + size_t{head_.count} * kRecordSize); }

  // Records [first, first + count) into `out`; false when they cannot be read.
  bool records(uint32_t first, uint32_t count, std::vector<Record>& out) const {
    std::string bytes;
    if (!readExactly(file_, static_cast<int64_t>(kHeadSize + size_t{first} * kRecordSize),
                     size_t{count} * kRecordSize, bytes))
      return false;
    for (uint32_t i = 0; i < count; ++i)
      out.push_back(decodeRecord(bytesOf(bytes) + size_t{i} * kRecordSize));
    return true;
  }

  // Whether the CRC of everything after the header is the one it names.
  bool whole() const {
    uint32_t crc = 0;
    std::string bytes;
    // Reads window by window, so memory use does not grow with the file. The header is left out
    // because it has a CRC of its own.
    for (int64_t at = kHeadSize; at < file_.size(); at += static_cast<int64_t>(bytes.size())) {
      if (!readExactly(file_, at, std::min<size_t>(kWindow, static_cast<size_t>(file_.size() - at)), bytes))
        return false;
      crc = crcOf(bytes, crc);
    }
    return crc == head_.fileCrc;
  }

 private:
  File file_;
  Head head_;
};

// The index of the first record at or after `key`; count when none is.
std::optional<uint32_t> lowerBound(const CacheFile& cache, const OverviewKey& key) {
  uint32_t low = 0, high = cache.head().count;
  std::vector<Record> one;
  while (low < high) {
    uint32_t middle = low + (high - low) / 2;
    one.clear();
    if (!cache.records(middle, 1, one)) return std::nullopt;
    // Records below `low` come before the key and those from `high` on do not, so the loop ends
    // with both at the answer.
    if (before(one[0].key, key)) low = middle + 1;
    else high = middle;
  }
  return low;
}

// Data of the old file read front to back, a window at a time.
class DataReader {
 public:
  explicit DataReader(const CacheFile& cache) : cache_(cache) {}
  // The view given out points into the window and holds only until a later call refills it.
  bool get(uint32_t offset, uint32_t length, std::string_view& out) {
    // Refills when the range is not wholly inside the window. With 262144 bytes loaded from offset
    // 0, a request for 100 bytes at 262100 starts a new window at 262100.
    if (offset < start_ || size_t{offset} + length > start_ + window_.size()) {
      size_t dataSize = cache_.head().dataSize;
      // Keeps a damaged offset from reaching past the data area, and dataSize - offset below from
      // wrapping around.
      if (size_t{offset} + length > dataSize) return false;
      start_ = offset;
      // At least `length`, so that a line longer than the usual window still fits, but no more
      // than the data that is left.
      size_t size = std::min(std::max<size_t>(kWindow, length), dataSize - offset);
      if (!readExactly(cache_.file(), cache_.dataStart() + offset, size, window_)) return false;
    }
    out = std::string_view(window_).substr(offset - start_, length);
    return true;
  }

 private:
  const CacheFile& cache_;
  std::string window_;
  size_t start_ = 0;
};

// A record of the new file: the old file's (its data at record.offset there)
// or an added one.
struct Planned {
  Record record;
  // Null for a record of the old file. Otherwise it points to a string of the caller, which must
  // stay in place until the plan is written.
  const std::string* fields = nullptr;
};

// Writes the file front to back, the CRC of what follows the header kept.
class CacheWriter {
 public:
  IoResult open(const std::string& path) {
    IoResult opened = file_.open(path, File::Mode::kCreate);
    // Holds the header's place with zeros. Until finish() writes the real header, decodeHead
    // rejects the file.
    if (opened) opened = file_.write(std::string(kHeadSize, '\0'));
    return opened;
  }
  IoResult put(std::string_view bytes) {
    // The CRC follows the order of the calls, so pieces must be put in file order: the index
    // first, then the data.
    crc_ = crcOf(bytes, crc_);
    buffer_.append(bytes);
    return buffer_.size() >= kWindow ? flush() : IoResult();
  }
  IoResult finish(Head head) {
    IoResult done = flush();
    head.fileCrc = crc_;
    uint8_t b[kHeadSize];
    encodeHead(head, b);
    if (done) done = file_.writeAt(0, b, sizeof b);
    // Closes the file even after a failed write, but reports the earlier error when there is one.
    if (IoResult closed = file_.close(); done && !closed) done = closed;
    return done;
  }

 private:
  IoResult flush() {
    IoResult written = file_.write(buffer_);
    buffer_.clear();
    return written;
  }

  File file_;
  std::string buffer_;
  uint32_t crc_ = 0;
};

// Writes the file of the planned records under `path`: their data from
// `fields` or from the old file.
Status writePlanned(const std::string& path, const std::vector<Planned>& plan, const CacheFile& old,
                    uint64_t setup) {
  Head head{static_cast<uint32_t>(plan.size()), 0, setup, 0};
  std::string index(plan.size() * kRecordSize, '\0');
  for (size_t i = 0; i < plan.size(); ++i) {
    // Works on a copy: the plan must keep the old offset, which the data loop below needs to find
    // the line in the old file.
    Record r = plan[i].record;
    // The running data size is the next record's offset: lengths 100, 50 and 70 get offsets 0, 100
    // and 150, and dataSize ends at 220.
    r.offset = head.dataSize;
    head.dataSize += r.length;
    encodeRecord(r, reinterpret_cast<uint8_t*>(index.data()) + i * kRecordSize);
  }
  CacheWriter out;
  IoResult done = out.open(path);
  if (done) done = out.put(index);
  DataReader oldData(old);
  for (auto p = plan.begin(); done && p != plan.end(); ++p) {
    // Fetches and writes lines in plan order, the order in which the offsets were given out above.
    std::string_view fields;
    if (p->fields) fields = *p->fields;
    else if (!oldData.get(p->record.offset, p->record.length, fields))
      return Status::failure(old.file().path() + " could not be read");
    done = out.put(fields);
  }
  if (done) done = out.finish(head);
  if (!done) return Status::failure(ioFailure("Write error on", path, done));
  return Status();
}

}  // namespace

std::optional<std::string_view> CachedOverviews::find(const OverviewKey& key) const {
  auto it = std::lower_bound(lines_.begin(), lines_.end(), key,
                             [](const Line& line, const OverviewKey& k) { return before(line.key, k); });
  // The search compares only board and article. This full comparison turns down a line whose
  // message has changed since.
  if (it == lines_.end() || !(it->key == key)) return std::nullopt;
  return std::string_view(data_).substr(it->offset, it->length);
}

OverviewCache::OverviewCache(std::string directory, uint64_t setup)
    : path_(joinPath(directory, kOverviewCacheName)), setup_(setup) {}

CachedOverviews OverviewCache::read(unsigned board, uint32_t low, uint32_t high) const {
  CachedOverviews out;
  CacheFile cache;
  if (!cache.open(path_, setup_)) return out;
  uint32_t count = cache.head().count;
  // The hashes are left at zero, as the search order ignores them.
  std::optional<uint32_t> first = lowerBound(cache, {static_cast<uint8_t>(board), low});
  if (!first) return out;
  std::vector<Record> records;
  for (uint32_t at = *first; at < count; at += kBatch) {
    size_t had = records.size();
    if (!cache.records(at, std::min(kBatch, count - at), records)) return out;
    // Looks only at the batch just read, since the earlier ones held no record past the range.
    auto past = std::find_if(records.begin() + static_cast<ptrdiff_t>(had), records.end(),
                             [&](const Record& r) { return r.key.board != board || r.key.article > high; });
    if (past != records.end()) {
      records.erase(past, records.end());
      break;
    }
  }
  if (records.empty()) return out;
  // Data lies in index order, so one read from the first record's start to the last one's end
  // covers the lines between.
  size_t start = records.front().offset, end = size_t{records.back().offset} + records.back().length;
  // The offsets are not covered by the record CRCs, so they are checked here before they set the
  // size of a read.
  if (start > end || end > cache.head().dataSize ||
      !readExactly(cache.file(), cache.dataStart() + static_cast<int64_t>(start), end - start, out.data_))
    return out;
  for (const Record& r : records) {
    // Keeps the subtraction and the slice below within the bytes loaded. A record that fails here
    // or at its CRC is left out alone; the others are still used.
    if (r.offset < start || size_t{r.offset} + r.length > end) continue;
    std::string_view fields = std::string_view(out.data_).substr(r.offset - start, r.length);
    if (recordCrc(r.key, fields) == r.crc) out.lines_.push_back({r.key, r.offset - start, r.length});
  }
  return out;
}

void OverviewCache::add(const OverviewKey& key, std::string fields) {
  addedBytes_ += fields.size();
  added_.push_back({key, std::move(fields)});
}

Status OverviewCache::save(const std::function<bool(const OverviewKey&)>& current) {
  std::vector<Added> added = std::exchange(added_, {});
  // The exchange has emptied added_; this also sets addedBytes_ back to zero.
  forgetAdded();
  if (added.empty()) return Status();
  // By article, the last one rendered of an article kept.
  std::stable_sort(added.begin(), added.end(),
                   [](const Added& a, const Added& b) { return before(a.key, b.key); });
  // The stable sort leaves lines of one article in the order they were added, so replacing the
  // last entry keeps the newest. Adding 7, 5 and 7 again gives 5 and the second 7.
  std::vector<Added> fresh;
  for (Added& a : added) {
    if (!fresh.empty() && sameArticle(fresh.back().key, a.key)) fresh.back() = std::move(a);
    else fresh.push_back(std::move(a));
  }

  CacheFile old;
  // Stays empty when the old file fails a check. The plan then holds only added lines, and no data
  // is asked of `old`.
  std::vector<Record> kept;
  if (old.open(path_, setup_) && old.whole() && old.records(0, old.head().count, kept))
    std::erase_if(kept, [&](const Record& r) { return !current(r.key); });
  else kept.clear();

  std::vector<Planned> plan;
  plan.reserve(kept.size() + fresh.size());
  // Merges the two sorted runs: kept 3, 5, 9 and fresh 5, 7 give 3, the new 5, the new 7 and 9.
  auto oldRecord = kept.begin();
  for (const Added& a : fresh) {
    for (; oldRecord != kept.end() && before(oldRecord->key, a.key); ++oldRecord)
      plan.push_back({*oldRecord});
    if (oldRecord != kept.end() && sameArticle(oldRecord->key, a.key)) ++oldRecord;
    uint32_t length = static_cast<uint32_t>(a.fields.size());
    // The offset 0 is a placeholder that writePlanned replaces; the CRC can be computed now
    // because it does not cover the offset. The pointer stays valid as `fresh` is not changed any
    // more.
    plan.push_back({{a.key, length, 0, recordCrc(a.key, a.fields)}, &a.fields});
  }
  for (; oldRecord != kept.end(); ++oldRecord) plan.push_back({*oldRecord});

  std::string temporary = path_ + kTemporarySuffix;
  // `old` must still be open here, since the kept lines are copied from it. On failure the partial
  // file is removed and the one at path_ stays as it was.
  if (Status written = writePlanned(temporary, plan, old, setup_); !written.ok()) {
    (void)removeFile(temporary);
    return written;
  }
  if (IoResult renamed = renameFile(temporary, path_); !renamed)
    return Status::failure(renameFailure(temporary, path_, renamed));
  return Status();
}

}  // namespace mv
