// rebuild: repairs what check finds, from the headers, losing no message that
// can be read. A reader's empty second set of base files goes and the files
// get their lower-case names; torn tails are cut; a header whose text lies
// outside MSGTXT.BBS is marked deleted, one that shares text blocks gets a copy
// of them, numbers that do not increase are raised (the news server's article
// map following them); MSGIDX.BBS, MSGTOIDX.BBS and MSGINFO.BBS are written
// anew and put in place as a whole, with the map.
#include <cstdio>
#include <map>

#include "common/base_files.h"
#include "common/byte_order.h"
#include "common/io_error.h"
#include "common/replace_journal.h"
#include "mvbase/base_rules.h"
#include "mvbase/base_view.h"
#include "mvbase/commands.h"
#include "mvbase/news/article_map.h"
#include "mvbase/record_reader.h"
#include "mvbase/record_writer.h"
#include "mvbase/tool_exit.h"

namespace mv {
namespace {

using Done = std::vector<std::string>;

std::string fileName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// Whether a spelling of a base file holds anything: a reader's new empty set
// holds no record, MSGINFO.BBS only zeros, LASTREAD.BBS no pointer above 1.
bool holdsData(const std::string& baseFile, const std::string& path) {
  bool info = baseFile == std::string("MSGINFO.BBS"), lastRead = baseFile == std::string("LASTREAD.BBS");
  if (!info && !lastRead) return fileSize(path) > 0;
  std::string bytes;
  if (IoResult read = readWholeFile(path, bytes); !read) runtimeError(ioFailure("Read error on", path, read));
  for (size_t i = 0; i < bytes.size(); i += lastRead ? 2 : 1)
    if (lastRead ? i + 1 < bytes.size() && getWord(reinterpret_cast<const uint8_t*>(bytes.data() + i)) > 1
                 : bytes[i] != '\0')
      return true;
  return false;
}

// Removes the empty spellings of every base file that is there under two; when
// more than one holds data, nothing is removed and the run ends.
void settleSpellings(const std::string& dir, Done& done) {
  std::vector<std::pair<std::string, std::string>> removals;  // spelling, the one kept
  for (const SpellingClash& clash : findSpellingClashes(dir)) {
    std::string keep;
    std::vector<std::string> withData;
    for (const std::string& name : clash.spellings)
      if (holdsData(clash.name, joinPath(dir, name))) withData.push_back(name);
    for (size_t i = 1; i < withData.size(); ++i)
      if (!sameFile(joinPath(dir, withData[0]), joinPath(dir, withData[i])))
        runtimeError(
            "both " + withData[0] + " and " + withData[i] + " in " + dir +
            " hold data: which is the base is for you to say; remove the other by hand. Nothing was changed");
    std::string lower = lowerCaseName(clash.name);
    bool lowerThere =
        std::find(clash.spellings.begin(), clash.spellings.end(), lower) != clash.spellings.end();
    keep = !withData.empty() ? withData[0] : lowerThere ? lower : clash.spellings[0];
    for (const std::string& name : clash.spellings)
      if (name != keep) removals.emplace_back(name, keep);
  }
  for (const auto& [name, keep] : removals) {
    if (IoResult removed = removeFile(joinPath(dir, name)); !removed)
      runtimeError(ioFailure("Can not delete", joinPath(dir, name), removed));
    done.push_back("Removed " + name + ", an empty second spelling of " + keep);
  }
}

void lowerCaseNames(const std::string& dir, Done& done) {
  for (const char* baseFile : kBaseFiles) {
    std::string path = resolveName(dir, baseFile);
    std::string lower = joinPath(dir, lowerCaseName(baseFile));
    if (!pathExists(path) || path == lower) continue;
    if (IoResult renamed = renameNoReplace(path, lower); !renamed)
      runtimeError(renameFailure(path, lower, renamed));
    done.push_back("Renamed " + fileName(path) + " to " + fileName(lower) +
                   ", the name readers on Linux open");
  }
  if (IoResult synced = syncDirectory(dir); !synced)
    runtimeError(ioFailure("Can not write directory", dir, synced));
}

void cutTornTails(const Point& point, Done& done) {
  for (auto [path, recordSize] :
       {std::pair{point.base.header, MessageHeader::kSize}, std::pair{point.base.text, TextBlock::kSize},
        std::pair{baseFilePath(point.config.QbbsPath, "LASTREAD.BBS"), LastReadRecord::kSize},
        std::pair{point.base.echomail, size_t{2}}}) {
    int64_t size = fileSize(path);
    if (size < 0 || size % static_cast<int64_t>(recordSize) == 0) continue;
    File file;
    IoResult cut = file.open(path, File::Mode::kReadWrite);
    if (cut) cut = file.truncate(size - size % static_cast<int64_t>(recordSize));
    if (cut) cut = file.sync();
    if (IoResult closed = file.close(); cut && !closed) cut = closed;
    if (!cut) runtimeError(ioFailure("Write error on", path, cut));
    done.push_back("Cut the torn tail of " + fileName(path) + " (" +
                   std::to_string(size % static_cast<int64_t>(recordSize)) + " bytes)");
  }
}

// Mends the headers in place, a window at a time; the copies of shared text are
// on the disk before a header names them.
class HeaderMender {
 public:
  explicit HeaderMender(const Point& point) {
    for (auto [file, path] : {std::pair{&headers_, &point.base.header}, std::pair{&text_, &point.base.text}})
      if (IoResult opened = file->open(*path, File::Mode::kReadWrite); !opened)
        runtimeError(ioFailure("Can not open", *path, opened));
    count_ = static_cast<uint32_t>(std::max<int64_t>(headers_.size(), 0) / MessageHeader::kSize);
    textBlocks_ = static_cast<uint32_t>(std::max<int64_t>(text_.size(), 0) / TextBlock::kSize);
    textEnd_ = textBlocks_;
  }

  // The old and new number of every header in a board 1..200, in storage order.
  const std::vector<std::pair<uint16_t, uint16_t>>& numbering() const { return numbering_; }
  bool raisedAny() const { return renumbered_.count != 0; }

  void mendAll(Done& done) {
    BlockClaims claims(textBlocks_);
    std::vector<uint8_t> window(size_t{kWindow} * MessageHeader::kSize);
    for (uint32_t first = 0; first < count_; first += kWindow) {
      uint32_t n = std::min(kWindow, count_ - first);
      size_t length = size_t{n} * MessageHeader::kSize;
      int64_t at = int64_t{first} * MessageHeader::kSize;
      size_t got = 0;
      if (IoResult read = headers_.readAt(at, window.data(), length, got); !read || got != length)
        runtimeError(ioFailure("Read error on", headers_.path(), read ? IoResult(EIO) : read));
      bool changed = false;
      for (uint32_t i = 0; i < n; ++i)
        changed = mend(window.data() + size_t{i} * MessageHeader::kSize, claims) || changed;
      if (!changed) continue;
      sync(text_);
      if (IoResult wrote = headers_.writeAt(at, window.data(), length); !wrote)
        runtimeError(ioFailure("Write error on", headers_.path(), wrote));
    }
    sync(headers_);
    for (File* file : {&headers_, &text_})
      if (IoResult closed = file->close(); !closed)
        runtimeError(ioFailure("Write error on", file->path(), closed));
    if (deleted_.count)
      done.push_back("Marked deleted " + counted(deleted_.count, "header", "headers") +
                     " whose text lies outside MSGTXT.BBS (first: " + deleted_.first + ")");
    if (copied_.count)
      done.push_back("Gave " + counted(copied_.count, "header", "headers") +
                     " a copy of the text blocks shared with another (first: " + copied_.first + ")");
    if (renumbered_.count)
      done.push_back("Raised the numbers of " + counted(renumbered_.count, "header", "headers") +
                     " that did not increase (first: " + renumbered_.first + ")");
  }

 private:
  static constexpr uint32_t kWindow = 1024;

  // True when the header changed.
  bool mend(uint8_t* h, BlockClaims& claims) {
    uint16_t old = getWord(h);
    bool changed = mendHeader(h, claims);
    if (h[26] >= 1 && h[26] <= kBoards) numbering_.emplace_back(old, getWord(h));
    return changed;
  }

  bool mendHeader(uint8_t* h, BlockClaims& claims) {
    if (h[24] & MessageAttribute::Deleted) return false;
    std::string name = "message " + std::to_string(getWord(h));
    uint32_t start = getWord(h + 8), count = getWord(h + 10);
    bool changed = false;
    if (count != 0 && start + count > textBlocks_) {
      h[24] |= MessageAttribute::Deleted;
      deleted_.note(name);
      return true;
    }
    if (!claims.claim(start, count)) {
      if (textEnd_ + count > 0x10000) {
        h[24] |= MessageAttribute::Deleted;
        deleted_.note(name + ", no room for a copy of its shared text");
        return true;
      }
      copyBlocks(start, count);
      putWord(h + 8, static_cast<uint16_t>(textEnd_));
      textEnd_ += count;
      copied_.note(name);
      changed = true;
    }
    uint16_t number = getWord(h);
    if (anyLive_ ? number <= previous_ : number == 0) {
      if (previous_ == 0xFFFF)
        runtimeError("the message numbers run out after 65535; mvbase pack renumbers the base from 1");
      putWord(h, static_cast<uint16_t>(previous_ + 1));
      renumbered_.note(name + " became " + std::to_string(previous_ + 1));
      changed = true;
    }
    previous_ = getWord(h);
    anyLive_ = true;
    return changed;
  }

  void copyBlocks(uint32_t start, uint32_t count) {
    std::vector<uint8_t> blocks(size_t{count} * TextBlock::kSize);
    size_t got = 0;
    IoResult done = text_.readAt(int64_t{start} * TextBlock::kSize, blocks.data(), blocks.size(), got);
    if (done) done = text_.writeAt(int64_t{textEnd_} * TextBlock::kSize, blocks.data(), blocks.size());
    if (!done) runtimeError(ioFailure("Write error on", text_.path(), done));
  }

  static void sync(File& file) {
    if (IoResult synced = file.sync(); !synced)
      runtimeError(ioFailure("Write error on", file.path(), synced));
  }

  File headers_, text_;
  std::vector<std::pair<uint16_t, uint16_t>> numbering_;  // old and new number of each header in a board
  uint32_t count_ = 0;
  uint32_t textBlocks_ = 0;  // whole blocks before any copy
  uint32_t textEnd_ = 0;     // where the next copy goes
  uint16_t previous_ = 0;
  bool anyLive_ = false;
  Breaks deleted_, copied_, renumbered_;
};

// The new numbers of the headers by their old ones, for the article map, whose
// entries come in storage order: the nth entry of a number that several
// headers carried takes the new number of the nth header that carried it. A
// number no header carried stays.
class RaisedNumbers {
 public:
  explicit RaisedNumbers(const std::vector<std::pair<uint16_t, uint16_t>>& numbering) {
    for (const auto& [old, now] : numbering) pending_[old].push_back(now);
  }
  uint16_t next(uint16_t old) {
    std::vector<uint16_t>& queue = pending_[old];
    if (taken_[old] >= queue.size()) return old;
    return queue[taken_[old]++];
  }

 private:
  std::map<uint16_t, std::vector<uint16_t>> pending_;
  std::map<uint16_t, size_t> taken_;
};

// MSGIDX.BBS, MSGTOIDX.BBS and MSGINFO.BBS from the headers, put in place with
// `others`; MSGINFO.BBS keeps the numbers given out and a lowest number that
// still holds.
void rewriteIndexFiles(const Point& point, const MessageInfo& old, std::vector<Replacement> others,
                       Done& done) {
  const BaseFileNames& base = point.base;
  RecordReader headers(MessageHeader::kSize);
  requireOk(headers.open(base.header));
  RecordWriter index(replacementPath(base.index)), toIndex(replacementPath(base.toIndex));
  InfoFromHeaders counted;
  for (uint32_t k = 0; k < headers.count(); ++k) {
    const uint8_t* h = headers.record(k);
    uint8_t indexBytes[MessageIndexEntry::kSize], toIndexBytes[ToIndexEntry::kSize];
    encodeIndexEntries(h, indexBytes, toIndexBytes);
    index.add(indexBytes, sizeof indexBytes);
    toIndex.add(toIndexBytes, sizeof toIndexBytes);
    counted.add(h);
  }
  requireOk(headers.status());
  index.finish();
  toIndex.finish();
  MessageInfo info = counted.info(old);
  uint8_t infoBytes[MessageInfo::kSize];
  info.encode(infoBytes);
  RecordWriter infoFile(replacementPath(base.info));
  infoFile.add(infoBytes, sizeof infoBytes);
  infoFile.finish();
  others.insert(others.begin(),
                {{index.path(), base.index}, {toIndex.path(), base.toIndex}, {infoFile.path(), base.info}});
  requireOk(replaceBaseFiles(point.config.QbbsPath, others));
  done.push_back("Wrote " + fileName(base.index) + ", " + fileName(base.toIndex) + " and " +
                 fileName(base.info) + " anew from the headers");
}

}  // namespace

int rebuildBase(Point& point) {
  const std::string& dir = point.config.QbbsPath;
  lockPointOrFail(point, BaseUse::kWrite, true);
  finishLeftScan(point);
  Done done;
  settleSpellings(dir, done);
  lowerCaseNames(dir, done);
  requireBase(point);
  BaseFindings found = examineBase(dir, point.base);
  cutTornTails(point, done);
  std::vector<Replacement> map;
  if (found.headersWrong()) {
    HeaderMender mender(point);
    mender.mendAll(done);
    RaisedNumbers raised(mender.numbering());
    if (mender.raisedAny())
      requireOk(renumberArticleMap(
          dir, [&raised](uint16_t n) { return raised.next(n); }, map));
  }
  if (found.headersWrong() || found.indexFilesWrong()) rewriteIndexFiles(point, found.info, map, done);
  std::string shown;
  for (const std::string& line : done) shown += line + "\n";
  if (done.empty()) shown += "Nothing to repair\n";
  std::vector<std::string> left = examineBase(dir, point.base).problems();
  for (const std::string& line : left) shown += "Still wrong: " + line + "\n";
  showReleased(point, shown);
  return left.empty() ? kToolDone : kToolProblems;
}

}  // namespace mv
