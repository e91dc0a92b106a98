/*
 * Checks the files of a message base against each other and puts what does not fit into words.
 * examineBase first looks at names, journals and file sizes, then walks the headers beside their
 * two index files, and last compares MSGINFO.BBS with the tallies of that walk. All of them write
 * into one BaseFindings, from which problems() and notices() make the lines to show, while
 * indexFilesWrong() picks out the faults of the index files and MSGINFO.BBS.
 */
#include "mvbase/base_rules.h"

#include <algorithm>
#include <cstring>

#include "common/byte_order.h"
#include "common/io_error.h"
#include "common/pstring.h"
#include "common/replace_journal.h"
#include "common/toss_journal.h"
#include "delivery/scan_journal.h"
#include "mvbase/base_view.h"
#include "mvbase/record_reader.h"
#include "mvbase/tool_exit.h"
#include "platform/files.h"

namespace mv {
namespace {

constexpr size_t kWhoTo = 42;  // offset of whoTo in a header
constexpr size_t kNameCapacity = 35;
// Header positions and block numbers are words: no header reaches further.
constexpr uint32_t kMostBlocks = 2 * 0x10000;
constexpr uint16_t kLastNumber = 0xFFFF;

// This and the helpers below read fields straight from a raw header record, so `h` must point to a
// whole one.
uint16_t number(const uint8_t* h) { return getWord(h); }
uint8_t attributes(const uint8_t* h) { return h[24]; }
uint8_t board(const uint8_t* h) { return h[26]; }
uint16_t startBlock(const uint8_t* h) { return getWord(h + 8); }
uint16_t blockCount(const uint8_t* h) { return getWord(h + 10); }
bool deleted(const uint8_t* h) { return attributes(h) & MessageAttribute::Deleted; }

// The used characters of a PString of capacity 35.
std::string_view nameAt(const uint8_t* p) {
  // The length byte is cut to 35, so a damaged one of 200 can not lead past the field. The view
  // points into the record and copies nothing.
  return {reinterpret_cast<const char*>(p + 1), std::min<size_t>(p[0], kNameCapacity)};
}

// A deleted header may have the deletion marker in its index entry, whose board is then not looked
// at, or still its own number and board. A live one must match in both.
bool indexFits(const uint8_t* h, const uint8_t* index) {
  if (deleted(h) && getWord(index) == kDeletedIndexNumber) return true;
  return getWord(index) == number(h) && index[2] == board(h);
}

// The entry may always be the header's own whoTo; the two marker names pass only when the header
// has the matching attribute.
bool toIndexFits(const uint8_t* h, const uint8_t* toIndex) {
  std::string_view entry = nameAt(toIndex);
  return entry == nameAt(h + kWhoTo) || (deleted(h) && entry == kDeletedToIndex) ||
         ((attributes(h) & MessageAttribute::Received) && entry == kReceivedToIndex);
}

// Without a slash rfind gives npos, and npos + 1 is 0, so the whole path is returned.
std::string fileName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// A file whose size is not a whole number of records; true when it is one.
bool noteTorn(BaseFindings& f, const std::string& path, size_t recordSize) {
  int64_t size = fileSize(path);
  // A negative size is not counted as torn. With records of 2 bytes, a file of 5 bytes is noted as
  // having 1 byte too many.
  if (size < 0 || size % static_cast<int64_t>(recordSize) == 0) return false;
  f.tornFiles.push_back(
      fileName(path) + " is torn: " +
      counted(static_cast<uint32_t>(size % static_cast<int64_t>(recordSize)), "byte", "bytes") +
      " after its last whole record of " + std::to_string(recordSize));
  return true;
}

void noteLeftJournals(BaseFindings& f, const std::string& directory) {
  if (pathExists(scanJournalPath(directory)))
    f.journals.push_back("A scan journal is left behind (" + std::string(kScanJournalName) +
                         "): the next merivond S, mvbase rebuild or mvbase pack finishes it");
  for (const std::string& path : {tossJournalPath(directory), replaceJournalPath(directory)})
    if (pathExists(path)) f.journals.push_back("A journal is left behind: " + path);
}

// The MSGINFO.BBS record against the tallies of the headers.
void compareInfo(BaseFindings& f, const std::string& path) {
  // Needs the tallies of walkHeaders: run before it, this would compare the record with zeros.
  std::string bytes;
  if (IoResult read = readWholeFile(path, bytes); !read) runtimeError(ioFailure("Read error on", path, read));
  if (bytes.size() != MessageInfo::kSize) f.indexFilesTorn = true;
  if (bytes.size() != MessageInfo::kSize)
    f.tornFiles.push_back(fileName(path) + " has " +
                          counted(static_cast<uint32_t>(bytes.size()), "byte", "bytes") + ", not " +
                          std::to_string(MessageInfo::kSize));
  // A short record is filled with zeros and a long one cut, so that decode has exactly one record
  // to read. The comparisons below then still run on it.
  bytes.resize(MessageInfo::kSize, '\0');
  f.info = MessageInfo::decode(reinterpret_cast<const uint8_t*>(bytes.data()));
  const MessageInfo& info = f.info;
  // Only a number that is too low is wrong. With 120 as the highest live header, 150 passes and
  // 100 is reported.
  if (info.highMessage < f.highest)
    f.infoWrong.push_back("MSGINFO.BBS: highest message " + std::to_string(info.highMessage) +
                          ", but the headers go up to " + std::to_string(f.highest));
  // A lowest number below the first live message passes too; 0, or a base without live messages,
  // is not compared.
  if (info.lowMessage != 0 && f.live != 0 && info.lowMessage > f.lowest)
    f.infoWrong.push_back("MSGINFO.BBS: lowest message " + std::to_string(info.lowMessage) +
                          ", but message " + std::to_string(f.lowest) + " is there");
  if (info.totalMessages != f.live)
    f.infoWrong.push_back("MSGINFO.BBS: " + counted(info.totalMessages, "message", "messages") +
                          " in all, the headers " + std::to_string(f.live) + " (not deleted)");
  std::string boards;
  uint32_t differing = 0;
  for (unsigned b = 0; b < kBoards; ++b)
    if (info.boardCounts[b] != f.boardLive[b] && differing++ < 3)
      boards += "; board " + std::to_string(b + 1) + ": " + std::to_string(info.boardCounts[b]) +
                ", the headers " + std::to_string(f.boardLive[b]);
  if (differing != 0)
    f.infoWrong.push_back("MSGINFO.BBS: the message counts of " +
                          counted(differing, "board differ", "boards differ") + " from the headers" + boards +
                          (differing > 3 ? "; ..." : ""));
}

void walkHeaders(BaseFindings& f, const BaseFileNames& base,
                 const std::function<void(uint32_t, const uint8_t*)>& visit) {
  RecordReader headers(MessageHeader::kSize), index(MessageIndexEntry::kSize), toIndex(ToIndexEntry::kSize);
  for (auto [reader, path] : {std::pair{&headers, &base.header}, std::pair{&index, &base.index},
                              std::pair{&toIndex, &base.toIndex}})
    requireOk(reader->open(*path));
  f.headers = headers.count();
  f.indexEntries = index.count();
  f.toIndexEntries = toIndex.count();
  // A missing text file counts as no blocks, and a last part block is left out. The cap also
  // bounds the size of the claim bitmap.
  f.textBlocks =
      static_cast<uint32_t>(std::min<int64_t>(std::max<int64_t>(fileSize(base.text), 0) / 256, kMostBlocks));
  BlockClaims claims(f.textBlocks);
  uint16_t previous = 0;
  bool anyLive = false;
  for (uint32_t k = 0; k < f.headers; ++k) {
    const uint8_t* h = headers.record(k);
    // The visitor gets deleted headers too, and before they are checked.
    if (visit) visit(k, h);
    // Only made for a header that breaks a rule.
    auto at = [k, h] { return "record " + std::to_string(k) + ", message " + std::to_string(number(h)); };
    // Where an index file is shorter than the header file, the headers beyond its end are not
    // compared; the differing counts tell of them.
    if (k < f.indexEntries && !indexFits(h, index.record(k))) f.indexWrong.note(at());
    if (k < f.toIndexEntries && !toIndexFits(h, toIndex.record(k))) f.toIndexWrong.note(at());
    // Deleted headers take no part in the checks and tallies below, so their text blocks may be in
    // use by a live message without being reported.
    if (deleted(h)) continue;
    // The first live header only needs a number other than 0; each later one must exceed the
    // highest before it.
    if (anyLive ? number(h) <= previous : number(h) == 0)
      f.numbers.note(at() + (anyLive ? " after " + std::to_string(previous) : std::string()));
    // Added in 32 bits, since two words can reach 131070. Start 10 with 3 blocks gives end 13,
    // which fits 13 text blocks but not 12. A header without blocks passes whatever its start, and
    // one that reaches outside claims nothing.
    uint32_t end = uint32_t{startBlock(h)} + blockCount(h);
    if (blockCount(h) != 0 && end > f.textBlocks)
      f.textOutside.note(at() + ": blocks " + std::to_string(startBlock(h)) + " to " +
                         std::to_string(end - 1) + " of " + std::to_string(f.textBlocks));
    else if (!claims.claim(startBlock(h), blockCount(h)))
      f.sharedBlocks.note(at() + ", from block " + std::to_string(startBlock(h)));
    // The maximum is kept, not the last number: in 5, 9, 7, 8 both 7 and 8 are noted, each as
    // coming after 9.
    previous = std::max(previous, number(h));
    f.highest = std::max(f.highest, number(h));
    f.lowest = anyLive ? std::min(f.lowest, number(h)) : number(h);
    anyLive = true;
    ++f.live;
    // Boards count from 1 and the tallies from 0. A message on a board outside the range is still
    // in `live`, but in no board's tally.
    if (board(h) >= 1 && board(h) <= kBoards) ++f.boardLive[board(h) - 1];
    else f.boardOutside.note(at() + ", board " + std::to_string(board(h)));
  }
  // The readers' status is asked for only after the last record, before any finding of the walk is
  // used.
  for (const RecordReader* reader : {&headers, &index, &toIndex}) requireOk(reader->status());
}

}  // namespace

// One bit for each block; the extra word holds the remainder, so 130 blocks get 3 words.
BlockClaims::BlockClaims(uint32_t textBlocks) : blocks_(textBlocks), bits_(textBlocks / 64 + 1) {}

// Marks the whole range even when part of it is taken, and is false if any block was. After
// claim(4, 3), claim(6, 2) is false because of block 6, yet block 7 is now taken as well. Blocks
// past the end of the text are skipped, which keeps the index inside the bitmap.
bool BlockClaims::claim(uint32_t first, uint32_t count) {
  bool fresh = true;
  for (uint32_t b = first; b < first + count && b < blocks_; ++b) {
    uint64_t bit = uint64_t{1} << (b % 64);
    fresh = fresh && !(bits_[b / 64] & bit);
    bits_[b / 64] |= bit;
  }
  return fresh;
}

// An empty result means that no problem was found. Headers with a board outside the range are not
// among these lines; notices() has them.
std::vector<std::string> BaseFindings::problems() const {
  std::vector<std::string> lines;
  for (const SpellingClash& clash : clashes) {
    std::string names;
    for (const std::string& s : clash.spellings) names += (names.empty() ? "" : ", ") + s;
    lines.push_back(std::string(clash.name) + " is there under " + std::to_string(clash.spellings.size()) +
                    " spellings: " + names);
  }
  lines.insert(lines.end(), journals.begin(), journals.end());
  lines.insert(lines.end(), tornFiles.begin(), tornFiles.end());
  if (indexEntries != headers || toIndexEntries != headers)
    lines.push_back("The record counts disagree: MSGHDR.BBS holds " + counted(headers, "header", "headers") +
                    ", MSGIDX.BBS " + counted(indexEntries, "entry", "entries") + ", MSGTOIDX.BBS " +
                    counted(toIndexEntries, "entry", "entries"));
  // Each broken rule gives one line, with the number of headers that break it and only the first
  // of them by name.
  for (auto [breaks, what] : {std::pair{&numbers, "message numbers that do not increase"},
                              std::pair{&indexWrong, "an MSGIDX.BBS entry that does not fit"},
                              std::pair{&toIndexWrong, "an MSGTOIDX.BBS entry that does not fit"},
                              std::pair{&textOutside, "text outside MSGTXT.BBS"},
                              std::pair{&sharedBlocks, "text blocks that another header has too"}})
    if (breaks->count != 0)
      lines.push_back(counted(breaks->count, "header has ", "headers have ") + what +
                      " (first: " + breaks->first + ")");
  lines.insert(lines.end(), infoWrong.begin(), infoWrong.end());
  return lines;
}

std::vector<std::string> BaseFindings::notices() const {
  std::vector<std::string> lines;
  // Renumbering from 1 frees numbers only while fewer than 65535 messages are live; from there on
  // messages have to go, hence the two different hints.
  if (info.highMessage == kLastNumber)
    lines.push_back(std::string("MSGINFO.BBS: highest message number 65535, no number is left for a new "
                                "message: merivond T stops with \"Qbbs-Message-Base full\" until ") +
                    (live < kLastNumber ? "mvbase pack renumbers the messages from 1"
                                        : "mvbase pack --keep N or --max-age DAYS makes room"));
  if (boardOutside.count != 0)
    lines.push_back(counted(boardOutside.count, "header has", "headers have") +
                    " a board outside 1..200, in no area (first: " + boardOutside.first +
                    "): merivond S does not export such a message, mvbase list and read show it");
  return lines;
}

// Leaves out journals, spelling clashes, message numbers and text blocks, so it can be false while
// problems() has lines.
bool BaseFindings::indexFilesWrong() const {
  return indexFilesTorn || indexEntries != headers || toIndexEntries != headers || indexWrong.count ||
         toIndexWrong.count || !infoWrong.empty();
}

BaseFindings examineBase(const std::string& directory, const BaseFileNames& base,
                         const std::function<void(uint32_t, const uint8_t*)>& visit) {
  BaseFindings f;
  f.clashes = findSpellingClashes(directory);
  noteLeftJournals(f, directory);
  noteTorn(f, base.header, MessageHeader::kSize);
  noteTorn(f, base.text, TextBlock::kSize);
  f.indexFilesTorn = noteTorn(f, base.index, MessageIndexEntry::kSize);
  // noteTorn stands left of the || so that it runs, and notes this file, even when MSGIDX.BBS is
  // torn already.
  f.indexFilesTorn = noteTorn(f, base.toIndex, ToIndexEntry::kSize) || f.indexFilesTorn;
  noteTorn(f, baseFilePath(directory, "LASTREAD.BBS"), LastReadRecord::kSize);
  noteTorn(f, base.echomail, 2);
  walkHeaders(f, base, visit);
  // Has to follow the walk, and may itself set indexFilesTorn when MSGINFO.BBS has the wrong size.
  compareInfo(f, base.info);
  return f;
}

}  // namespace mv
