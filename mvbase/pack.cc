// pack: a new base without the deleted messages (and, when asked, without all
// but the newest N of each board or those older than DAYS, never one still
// waiting for export), its text compacted, renumbered from 1 in storage order
// with every reference carried over: reply links, LASTREAD.BBS pointers and
// ECHOMAIL.BBS positions, and the news server's article map. The new files are written beside the old ones
// and put in place as a whole (common/replace_journal.h). Memory stays the same for any base: fixed tables
// over the word range of numbers and positions.
#include <cstdio>
#include <cstring>

#include "common/base_files.h"
#include "common/byte_order.h"
#include "common/io_error.h"
#include "common/replace_journal.h"
#include "mvbase/base_rules.h"
#include "mvbase/commands.h"
#include "mvbase/news/article_map.h"
#include "mvbase/record_writer.h"
#include "mvbase/tool_exit.h"
#include "platform/clock.h"
#include "platform/file_mapping.h"

namespace mv {
namespace {

constexpr size_t kWordRange = 0x10000;
constexpr uint32_t kCopyBlocks = 1024;  // 256 KB of text at a time
constexpr size_t kHeaderWindow = 1 << 20;

// Days since 1 January 1970 of a date of the proleptic Gregorian calendar.
int64_t dayNumber(int year, int month, int day) {
  year -= month <= 2;
  int64_t era = (year >= 0 ? year : year - 399) / 400;
  int64_t yearOfEra = year - era * 400;
  int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

int64_t minuteNumber(const DateTime& t) {
  return dayNumber(t.year, t.month, t.day) * 1440 + t.hour * 60 + t.minute;
}

int twoDigitsAt(const uint8_t* p) {
  return p[0] >= '0' && p[0] <= '9' && p[1] >= '0' && p[1] <= '9' ? (p[0] - '0') * 10 + (p[1] - '0') : -1;
}

// The minute a header was written ("MM-DD-YY" and "HH:MM", years before 80 in
// this century), -1 when its date can not be read.
int64_t postMinute(const uint8_t* h) {
  const uint8_t* time = h + 27;
  const uint8_t* date = h + 33;
  if (date[0] != 8 || time[0] != 5) return -1;
  int month = twoDigitsAt(date + 1), day = twoDigitsAt(date + 4), year = twoDigitsAt(date + 7);
  int hour = twoDigitsAt(time + 1), minute = twoDigitsAt(time + 4);
  if (month < 1 || month > 12 || day < 1 || day > 31 || year < 0 || hour < 0 || minute < 0) return -1;
  return dayNumber(year < 80 ? 2000 + year : 1900 + year, month, day) * 1440 + hour * 60 + minute;
}

// Which messages stay and the numbers they get.
class PackPlan {
 public:
  PackPlan(const Command& command, const DateTime& now)
      : keep_(command.keep),
        cutoff_(command.maxAge ? minuteNumber(now) - int64_t{*command.maxAge} * 1440 : -1) {}

  // Seen by the walk of check, for every header in storage order.
  void note(uint32_t k, const uint8_t* h) {
    if (k >= fates_.size()) fates_.resize(size_t{k} + 1);
    uint8_t attributes = h[24];
    Fate& fate = fates_[k];
    fate.board = h[26];
    fate.number = getWord(h);
    fate.deleted = attributes & MessageAttribute::Deleted;
    fate.waiting =
        !fate.deleted && (attributes & (MessageAttribute::Local | MessageAttribute::OutgoingEcho)) ==
                             (MessageAttribute::Local | MessageAttribute::OutgoingEcho);
    fate.old = cutoff_ >= 0 && [&] {
      int64_t written = postMinute(h);
      return written >= 0 && written < cutoff_;
    }();
    if (!fate.deleted) ++boardLive_[fate.board];
    headers_ = k + 1;
  }

  // Decides every header and fills the number tables.
  void decide() {
    std::array<uint32_t, 256> seen{};
    newNumberAt_.assign(fates_.size(), 0);
    for (uint32_t k = 0; k < headers_; ++k) {
      const Fate& fate = fates_[k];
      if (fate.deleted) {
        ++droppedDeleted_;
        continue;
      }
      uint32_t index = seen[fate.board]++;
      if (!fate.waiting && keep_ && boardLive_[fate.board] - index > *keep_) {
        ++droppedBeyondKeep_;
        continue;
      }
      if (!fate.waiting && fate.old) {
        ++droppedOld_;
        continue;
      }
      newNumberAt_[k] = ++kept_;
      numberMap_[fate.number] = kept_;
    }
    // The last kept message at or below each old number: where a reader's
    // pointer "read up to n" now points.
    uint16_t last = 0;
    for (size_t n = 1; n < kWordRange; ++n) floorMap_[n] = last = std::max(last, numberMap_[n]);
  }

  uint32_t headers() const { return headers_; }
  uint16_t newNumberAt(uint32_t k) const { return k < newNumberAt_.size() ? newNumberAt_[k] : 0; }
  uint16_t newNumberOf(uint16_t old) const { return numberMap_[old]; }
  uint16_t lastReadPointer(uint16_t old) const { return floorMap_[old]; }
  uint16_t kept() const { return kept_; }
  std::string dropped() const {
    return std::to_string(droppedDeleted_ + droppedBeyondKeep_ + droppedOld_) + " dropped (" +
           std::to_string(droppedDeleted_) + " deleted, " + std::to_string(droppedBeyondKeep_) +
           " beyond --keep, " + std::to_string(droppedOld_) + " older than --max-age)";
  }

 private:
  struct Fate {
    uint16_t number = 0;
    uint8_t board = 0;
    bool deleted = false, waiting = false, old = false;
  };

  std::optional<uint32_t> keep_;
  int64_t cutoff_;
  std::vector<Fate> fates_ = std::vector<Fate>(kWordRange);
  std::array<uint32_t, 256> boardLive_{};
  uint32_t headers_ = 0;
  std::vector<uint16_t> newNumberAt_;
  std::vector<uint16_t> numberMap_ = std::vector<uint16_t>(kWordRange);
  std::vector<uint16_t> floorMap_ = std::vector<uint16_t>(kWordRange);
  uint16_t kept_ = 0;
  uint32_t droppedDeleted_ = 0, droppedBeyondKeep_ = 0, droppedOld_ = 0;
};

// Copies runs of text blocks from the old MSGTXT.BBS into the new one, joining
// runs that follow each other into large reads.
class TextCopier {
 public:
  TextCopier(const std::string& oldText, RecordWriter& out)
      : out_(out), buffer_(size_t{kCopyBlocks} * TextBlock::kSize) {
    if (IoResult opened = old_.open(oldText, File::Mode::kRead); !opened)
      runtimeError(ioFailure("Can not open", oldText, opened));
  }
  // The blocks' new start.
  uint32_t copy(uint32_t start, uint32_t count) {
    if (start != end_) flush();
    if (first_ == end_) first_ = end_ = start;
    end_ += count;
    uint32_t at = written_;
    written_ += count;
    return at;
  }
  void flush() {
    while (first_ < end_) {
      uint32_t n = std::min(kCopyBlocks, end_ - first_);
      size_t length = size_t{n} * TextBlock::kSize;
      size_t got = 0;
      if (IoResult read = old_.readAt(int64_t{first_} * TextBlock::kSize, buffer_.data(), length, got);
          !read || got != length)
        runtimeError(ioFailure("Read error on", old_.path(), read ? IoResult(EIO) : read));
      out_.add(buffer_.data(), length);
      first_ += n;
    }
    first_ = end_;
  }
  uint32_t written() const { return written_; }

 private:
  File old_;
  RecordWriter& out_;
  std::vector<uint8_t> buffer_;
  uint32_t first_ = 0, end_ = 0;  // the run waiting to be copied
  uint32_t written_ = 0;          // blocks of the new file, the waiting run counted
};

struct NewFiles {
  std::vector<Replacement> replacements;
  uint32_t oldBlocks = 0, newBlocks = 0;
};

void writeHeadersAndText(const Point& point, const PackPlan& plan, const MessageInfo& old, NewFiles& files) {
  const BaseFileNames& base = point.base;
  // The headers a second time, through a mapping of the page cache: no copy.
  FileMapping headers;
  if (!headers.open(base.header)) runtimeError("Can not open " + base.header);
  RecordWriter newHeaders(replacementPath(base.header)), newText(replacementPath(base.text)),
      newIndex(replacementPath(base.index)), newToIndex(replacementPath(base.toIndex));
  TextCopier text(base.text, newText);
  MessageInfo info;
  for (uint32_t k = 0; k < plan.headers(); ++k) {
    uint16_t number = plan.newNumberAt(k);
    if (number == 0) continue;
    const uint8_t* stored =
        headers.bytes(int64_t{k} * MessageHeader::kSize, MessageHeader::kSize, kHeaderWindow);
    if (!stored) runtimeError(base.header + " became shorter while it was packed");
    uint8_t h[MessageHeader::kSize];
    std::memcpy(h, stored, sizeof h);
    putWord(h, number);
    putWord(h + 2, plan.newNumberOf(getWord(h + 2)));
    putWord(h + 4, plan.newNumberOf(getWord(h + 4)));
    putWord(h + 8, static_cast<uint16_t>(text.copy(getWord(h + 8), getWord(h + 10))));
    uint8_t index[MessageIndexEntry::kSize], toIndex[ToIndexEntry::kSize];
    encodeIndexEntries(h, index, toIndex);
    newHeaders.add(h, sizeof h);
    newIndex.add(index, sizeof index);
    newToIndex.add(toIndex, sizeof toIndex);
    if (h[26] >= 1 && h[26] <= kBoards) ++info.boardCounts[h[26] - 1];
  }
  text.flush();
  for (RecordWriter* writer : {&newHeaders, &newText, &newIndex, &newToIndex}) writer->finish();
  info.lowMessage = old.lowMessage == 0 || plan.kept() == 0 ? 0 : 1;
  info.highMessage = info.totalMessages = plan.kept();
  uint8_t infoBytes[MessageInfo::kSize];
  info.encode(infoBytes);
  RecordWriter newInfo(replacementPath(base.info));
  newInfo.add(infoBytes, sizeof infoBytes);
  newInfo.finish();
  files.oldBlocks = static_cast<uint32_t>(std::max<int64_t>(fileSize(base.text), 0) / TextBlock::kSize);
  files.newBlocks = text.written();
  for (const std::string* path : {&base.header, &base.text, &base.index, &base.toIndex, &base.info})
    files.replacements.push_back({replacementPath(*path), *path});
}

// LASTREAD.BBS and ECHOMAIL.BBS, word by word through `map`; a word that maps
// to nothing is left out when `dropUnmapped` (positions of dropped messages).
template <typename Map>
void rewriteWords(const std::string& path, Map map, bool dropUnmapped, NewFiles& files) {
  if (!pathExists(path)) return;
  std::string bytes;
  if (IoResult read = readWholeFile(path, bytes); !read) runtimeError(ioFailure("Read error on", path, read));
  RecordWriter out(replacementPath(path));
  for (size_t at = 0; at + 2 <= bytes.size(); at += 2) {
    uint16_t word = map(getWord(reinterpret_cast<const uint8_t*>(bytes.data() + at)));
    if (word == 0 && dropUnmapped) continue;
    uint8_t out2[2];
    putWord(out2, static_cast<uint16_t>(dropUnmapped ? word - 1 : word));
    out.add(out2, sizeof out2);
  }
  out.finish();
  files.replacements.push_back({out.path(), path});
}

}  // namespace

int packBase(Point& point, const Command& command) {
  const std::string& dir = point.config.QbbsPath;
  refuseSpellingClashes(point);
  lockPointOrFail(point, BaseUse::kWrite, false);
  finishLeftScan(point);
  requireBase(point);
  PackPlan plan(command, localNow());
  BaseFindings found =
      examineBase(dir, point.base, [&plan](uint32_t k, const uint8_t* h) { plan.note(k, h); });
  if (std::vector<std::string> problems = found.problems(); !problems.empty())
    runtimeError("the base has problems (" + problems.front() + (problems.size() > 1 ? "; ..." : "") +
                 "): mvbase check lists them, mvbase rebuild repairs them; then pack");
  plan.decide();
  NewFiles files;
  writeHeadersAndText(point, plan, found.info, files);
  rewriteWords(
      baseFilePath(dir, "LASTREAD.BBS"), [&plan](uint16_t n) { return plan.lastReadPointer(n); }, false,
      files);
  rewriteWords(
      point.base.echomail, [&plan](uint16_t k) { return plan.newNumberAt(k); }, true, files);
  // The news server's article numbers follow the messages to their new numbers.
  requireOk(renumberArticleMap(
      dir, [&plan](uint16_t n) { return plan.newNumberOf(n); }, files.replacements));
  requireOk(replaceBaseFiles(dir, files.replacements));
  releaseLock(point);
  std::printf("Packed: %u messages kept, renumbered from 1; %s; MSGTXT.BBS %u blocks, before %u\n",
              plan.kept(), plan.dropped().c_str(), files.newBlocks, files.oldBlocks);
  return kToolDone;
}

}  // namespace mv
