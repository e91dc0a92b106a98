/*
 * Gives the messages of the base and of the netmail folder lasting article numbers, kept in a map
 * file beside a second file with the highest number given in each group. load() reads both files,
 * sync() matches the messages it finds with the old entries and numbers the new ones, and save()
 * writes the result. When the old entries no longer fit the base, sync() drops them and numbers
 * the messages again above the marks. The lookups search sorted lists of indexes into the entries,
 * which index() must rebuild whenever the entries change.
 */
#include "mvbase/news/article_map.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include "common/byte_order.h"
#include "common/crc32.h"
#include "common/io_error.h"
#include "common/netmail_address.h"
#include "common/recovery_steps.h"
#include "common/temporary_names.h"
#include "mvbase/record_reader.h"
#include "platform/file_mapping.h"
#include "platform/files.h"

namespace mv {
namespace {

constexpr char kMapMagic[] = "MVNEWSMP";
constexpr char kTopMagic[] = "MVNEWSTP";
constexpr size_t kMagicSize = 8;
// Both files carry it. A map of another version counts as damaged and a marks file of another
// version is passed over, so raising this gives up the old numbers and marks unless the old layout
// can still be read.
constexpr uint32_t kVersion = 1;
// One dword for each board from 0 to kBoards; the netmail board has its mark in the same array.
constexpr size_t kMarksSize = (kBoards + 1) * 4;
// The last field, the position, starts at offset 24 and takes 4 bytes. encodeEntry() and
// decodeEntry() share these offsets, so all three change together.
constexpr size_t kEntrySize = 28;
constexpr size_t kMapHeadSize = kMagicSize + 4 + 4 + kMarksSize;  // magic, version, count, marks
// Ends a key's chain and stands for a search without a result, so it cannot be an entry's index.
constexpr uint32_t kNone = 0xFFFFFFFF;
constexpr size_t kHeaderWindow = 1 << 20;
constexpr uint8_t kDupeFlag = 1, kDeletedFlag = 2;

using Marks = std::array<uint32_t, kBoards + 1>;

void appendDword(std::string& out, uint32_t v) {
  uint8_t b[4];
  putDword(b, v);
  out.append(reinterpret_cast<const char*>(b), sizeof b);
}

void appendMarks(std::string& out, const Marks& marks) {
  for (uint32_t mark : marks) appendDword(out, mark);
}

// Covers everything in `out` so far, so it must be appended last; wholeFile() checks it over all
// but the last four bytes.
void appendCrc(std::string& out) {
  appendDword(out, crc32(reinterpret_cast<const uint8_t*>(out.data()), out.size()));
}

std::string encodeEntry(const ArticleEntry& e) {
  uint8_t b[kEntrySize];
  putWord(b, e.key);
  b[2] = e.board;
  b[3] = static_cast<uint8_t>((e.dupe ? kDupeFlag : 0) | (e.deleted ? kDeletedFlag : 0));
  putDword(b + 4, e.article);
  putDword(b + 8, e.fingerprint);
  putQword(b + 12, e.idHash);
  putDword(b + 20, e.seen);
  putDword(b + 24, e.position);
  return std::string(reinterpret_cast<const char*>(b), sizeof b);
}

ArticleEntry decodeEntry(const uint8_t* b) {
  ArticleEntry e;
  e.key = getWord(b);
  e.board = b[2];
  e.dupe = b[3] & kDupeFlag;
  e.deleted = b[3] & kDeletedFlag;
  e.article = getDword(b + 4);
  e.fingerprint = getDword(b + 8);
  e.idHash = getQword(b + 12);
  e.seen = getDword(b + 20);
  e.position = getDword(b + 24);
  return e;
}

// Two entries give kMapHeadSize + 2 * 28 + 4 bytes, and decodeMap() accepts no other size for a
// count of 2.
std::string encodeMap(const std::vector<ArticleEntry>& entries, const Marks& marks) {
  std::string out(kMapMagic, kMagicSize);
  appendDword(out, kVersion);
  appendDword(out, static_cast<uint32_t>(entries.size()));
  appendMarks(out, marks);
  for (const ArticleEntry& e : entries) out += encodeEntry(e);
  appendCrc(out);
  return out;
}

std::string encodeTop(const Marks& marks) {
  std::string out(kTopMagic, kMagicSize);
  appendDword(out, kVersion);
  appendMarks(out, marks);
  appendCrc(out);
  return out;
}

// Magic, version and the CRC at the end of a file of `size` bytes.
bool wholeFile(std::string_view bytes, const char* magic, size_t size) {
  const auto* b = reinterpret_cast<const uint8_t*>(bytes.data());
  // The size is compared first, which keeps the reads at kMagicSize and at size - 4 inside the
  // bytes.
  return bytes.size() == size && bytes.compare(0, kMagicSize, magic) == 0 &&
         getDword(b + kMagicSize) == kVersion && getDword(b + size - 4) == crc32(b, size - 4);
}

void decodeMarks(const uint8_t* b, Marks& marks) {
  for (size_t i = 0; i < marks.size(); ++i) marks[i] = getDword(b + 4 * i);
}

bool decodeMap(std::string_view bytes, std::vector<ArticleEntry>& entries, Marks& marks) {
  // The size of a map without entries; in anything shorter the count might lie past the end.
  if (bytes.size() < kMapHeadSize + 4) return false;
  const auto* b = reinterpret_cast<const uint8_t*>(bytes.data());
  uint32_t count = getDword(b + kMagicSize + 4);
  // The count is used for resize() only after the exact file size and the CRC have confirmed it,
  // so a broken count cannot ask for a huge vector.
  if (!wholeFile(bytes, kMapMagic, kMapHeadSize + size_t{count} * kEntrySize + 4)) return false;
  decodeMarks(b + kMagicSize + 8, marks);
  entries.resize(count);
  for (uint32_t i = 0; i < count; ++i) entries[i] = decodeEntry(b + kMapHeadSize + size_t{i} * kEntrySize);
  return true;
}

bool decodeTop(std::string_view bytes, Marks& marks) {
  if (!wholeFile(bytes, kTopMagic, kMagicSize + 4 + kMarksSize + 4)) return false;
  decodeMarks(reinterpret_cast<const uint8_t*>(bytes.data()) + kMagicSize + 4, marks);
  return true;
}

// Replaces the file of `name` in dir as a whole.
Status replaceWhole(const std::string& dir, const char* name, const std::string& bytes) {
  // The bytes go to a temporary file in the same directory first, so a failed write leaves the old
  // file as it was. The directory is synced after the rename so that the new name reaches the disk
  // too.
  std::string path = joinPath(dir, name), temporary = path + kTemporarySuffix;
  if (Status written = writeFileAnew(temporary, bytes); !written.ok()) return written;
  if (IoResult renamed = renameFile(temporary, path); !renamed)
    return Status::failure(renameFailure(temporary, path, renamed));
  return syncDir(dir);
}

// The closing zero keeps neighbouring fields apart: without it "ab", "c" and "a", "bc" would give
// the same fingerprint.
void appendField(std::string& out, std::string_view field) {
  out.append(field);
  out.push_back('\0');
}

// Low byte first on every machine, because the fingerprints made from these bytes are stored in
// the map.
void appendWord(std::string& out, uint16_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>(v >> 8));
}

uint32_t crcOf(const std::string& bytes) {
  return crc32(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// The entries of one kind (base or netmail) of an old map by key; a key that
// several entries carry (a base whose numbers did not increase) gives them
// one after the other, as the headers that carry it come.
class KeyChains {
 public:
  KeyChains(const std::vector<ArticleEntry>& entries, bool netmail) : next_(entries.size(), kNone) {
    // Runs from the last entry to the first and puts each before the one already there, so a chain
    // follows the order of the entries. With key 5 in entries 3 and 7, 7 becomes the head, then 3
    // with next_[3] = 7, and take() gives 3, then 7.
    for (uint32_t i = static_cast<uint32_t>(entries.size()); i-- > 0;) {
      // Base and netmail numbers are separate series that may overlap, so a chain holds one kind
      // only.
      if ((entries[i].board == kNetmailBoard) != netmail) continue;
      auto [it, fresh] = first_.try_emplace(entries[i].key, i);
      if (!fresh) {
        next_[i] = it->second;
        it->second = i;
      }
      highest_ = std::max(highest_, entries[i].key);
    }
  }
  // The next entry of the key that `taken` does not mark, kNone when none is left.
  uint32_t take(uint16_t key, const std::vector<bool>& taken) {
    // An entry that heldAt() gave out is marked but still in its chain; the loop below passes over
    // it.
    auto it = first_.find(key);
    if (it == first_.end()) return kNone;
    while (it->second != kNone && taken[it->second]) it->second = next_[it->second];
    if (it->second == kNone) return kNone;
    uint32_t i = it->second;
    // The entry leaves the chain even if match() then turns it down for its fingerprint. It stays
    // unmarked, so heldAt() can still find it by position.
    it->second = next_[i];
    return i;
  }
  // 0 when there are no entries of the kind. match() takes an unknown base number above this as a
  // new message.
  uint16_t highest() const { return highest_; }

 private:
  std::map<uint16_t, uint32_t> first_;
  std::vector<uint32_t> next_;
  uint16_t highest_ = 0;
};

// The numbered files of a netmail folder.
Status numberedFiles(const std::string& folder, std::map<uint16_t, std::string>& files) {
  std::vector<std::string> names;
  if (IoResult listed = listFiles(folder, "*.msg", names); !listed)
    return Status::failure(ioFailure("Can not read directory", folder, listed));
  // Names that give no number from 1 to 65535 are passed over, and of two names with the same
  // number the first listed stays. The std::map makes the walk ascend by number, whatever the
  // order of the listing.
  for (const std::string& name : names)
    if (long n = storedMessageNumber(name); n > 0 && n <= 0xFFFF)
      files.emplace(static_cast<uint16_t>(n), joinPath(folder, name));
  return Status();
}

// A message of the base or the folder as the walk finds it.
struct Candidate {
  ArticleEntry entry;
  bool fresh = false;  // new to the map: numbered, its text read
};

// Matches the messages with the old map's entries: the base's, which tell
// the staleness found (else empty), and the netmail folder's.
class Walk {
 public:
  Walk(const MapSources& sources, const std::vector<ArticleEntry>& old, uint32_t now)
      : sources_(sources), old_(old), now_(now), taken_(old.size()) {
    // Netmail has no position, and renumber() leaves base entries without one until the next
    // sync(); such entries can be matched by key alone.
    for (uint32_t i = 0; i < old.size(); ++i)
      if (old[i].board != kNetmailBoard && old[i].position != kUnknownPosition)
        atPosition_.emplace(old[i].position, i);
  }

  // Returns why the old map does not fit the base, else an empty string. That is also the result
  // of a failed read, so the caller must look at failure() as well. In both cases `out` holds only
  // part of the messages.
  std::string base(std::vector<Candidate>& out) {
    FileMapping headers;
    if (!headers.open(sources_.headerFile)) return fail("Can not open " + sources_.headerFile);
    KeyChains chains(old_, false);
    MessageHeader header;
    uint32_t count = static_cast<uint32_t>(headers.size() / MessageHeader::kSize);
    for (uint32_t k = 0; k < count; ++k) {
      const uint8_t* h =
          headers.bytes(int64_t{k} * MessageHeader::kSize, MessageHeader::kSize, kHeaderWindow);
      if (!h) return fail(sources_.headerFile + " could not be read");
      // k counts the skipped records too, because a position is the record's place in the header
      // file.
      if (h[26] < 1 || h[26] > kBoards) continue;  // in no group
      MessageHeader::decode(h, header);
      bool deleted = header.messageAttributes & MessageAttribute::Deleted;
      std::string found =
          match(chains, header.messageNumber, header.board, headerFingerprint(header), deleted, k, out);
      if (!found.empty()) return "message " + std::to_string(header.messageNumber) + " " + found;
    }
    return "";
  }

  // Without a folder there are no candidates, so the old netmail entries drop out of the map.
  void netmail(std::vector<Candidate>& out) {
    if (sources_.netmailFolder.empty() || !isDirectory(sources_.netmailFolder)) return;
    KeyChains chains(old_, true);
    std::map<uint16_t, std::string> files;
    if (failure_ = numberedFiles(sources_.netmailFolder, files); !failure_.ok()) return;
    for (const auto& [number, path] : files) {
      std::string head;
      if (failure_ = readHead(path, head); !failure_.ok()) return;
      if (head.size() < StoredMessage::kSize) continue;  // a file being written, or no message
      StoredMessage stored = StoredMessage::decode(reinterpret_cast<const uint8_t*>(head.data()));
      // The result can be ignored, since both reasons for staleness in match() need a base
      // message. The position 0 is a filler that match() replaces.
      match(chains, number, kNetmailBoard, storedFingerprint(stored), false, 0, out);
    }
  }

  // The walk stopped by a failure to read.
  const Status& failure() const { return failure_; }

 private:
  std::string fail(const std::string& message) {
    failure_ = Status::failure(message);
    return "";
  }

  // Reads just the fixed header, which is enough for the fingerprint. A short file is no failure:
  // `head` is cut to what was read, and the caller tests its size.
  static Status readHead(const std::string& path, std::string& head) {
    File file;
    head.assign(StoredMessage::kSize, '\0');
    size_t got = 0;
    IoResult read = file.open(path, File::Mode::kRead);
    if (read) read = file.readAt(0, head.data(), head.size(), got);
    if (!read) return Status::failure(ioFailure("Read error on", path, read));
    head.resize(got);
    return Status();
  }

  // Adds one candidate, or returns why the old map is stale. A matched entry brings along its
  // article number, hash, dupe flag and `seen`. If the highest old key is 100, an unknown base
  // message 101 is new, while an unknown 57 that is not deleted makes the map stale.
  std::string match(KeyChains& chains, uint16_t key, uint8_t board, uint32_t fingerprint, bool deleted,
                    uint32_t position, std::vector<Candidate>& out) {
    // A netmail file's number is given again once the file has gone (sent,
    // killed): there a number that holds another message is a new one.
    bool netmail = board == kNetmailBoard;
    uint32_t i = chains.take(key, taken_);
    bool another = i != kNone && old_[i].fingerprint != fingerprint;
    // A base message that got another number but kept its place is still recognised: if the header
    // at position 9 changes from number 40 to 35, key 35 gives nothing or another message, and
    // heldAt() finds the old entry by position and fingerprint.
    if (i == kNone || another) i = netmail ? kNone : heldAt(position, fingerprint);
    if (another && i == kNone && !netmail) return "is not the message the map knew under that number";
    Candidate c;
    if (i != kNone) {
      // Keeps a second header from getting the same entry, and with it the same article number.
      taken_[i] = true;
      c.entry = old_[i];
      c.entry.key = key;
      c.fresh = c.entry.board != board;  // moved: a new number in its new group
    } else {
      if (!deleted && !netmail && key <= chains.highest()) return "is missing from the map";
      // sync() fills in the hash, the dupe flag and the article number once it has read the text.
      c.entry = ArticleEntry{.key = key, .fingerprint = fingerprint, .seen = now_};
      c.fresh = true;
    }
    c.entry.board = board;
    c.entry.deleted = deleted;
    c.entry.position = netmail ? kUnknownPosition : position;
    out.push_back(c);
    return "";
  }

  // The entry not yet taken that the header at `position` had, when it has
  // that fingerprint; kNone otherwise.
  uint32_t heldAt(uint32_t position, uint32_t fingerprint) const {
    auto it = atPosition_.find(position);
    if (it == atPosition_.end() || taken_[it->second] || old_[it->second].fingerprint != fingerprint)
      return kNone;
    return it->second;
  }

  // This and `old_` refer to the caller's data, so a Walk must not be used after sync() has
  // cleared `old`.
  const MapSources& sources_;
  const std::vector<ArticleEntry>& old_;
  uint32_t now_;
  std::vector<bool> taken_;
  std::unordered_map<uint32_t, uint32_t> atPosition_;  // old base entries by position
  Status failure_;
};

// A message new to the map as its Message-ID hash needs it.
struct FreshMessage {
  MessageHeader header;
  StoredMessage stored;
  std::string text;
  bool own = false;  // netmail to or from one of the point's addresses
};

// Reads the messages new to the map, one after the other.
class FreshTexts {
 public:
  explicit FreshTexts(const MapSources& sources) : sources_(sources) {}

  Status read(const ArticleEntry& e, FreshMessage& m) {
    return e.board == kNetmailBoard ? readNetmail(e.key, m) : readBase(e.position, m);
  }

 private:
  Status readBase(uint32_t position, FreshMessage& m) {
    // Both files are opened at the first new base message and stay open for the others; a sync
    // without new base messages never opens the text file here.
    if (!headers_.isOpen() && !headers_.open(sources_.headerFile))
      return Status::failure("Can not open " + sources_.headerFile);
    if (!text_.isOpen())
      if (IoResult opened = text_.open(sources_.textFile, File::Mode::kRead); !opened)
        return Status::failure(ioFailure("Can not open", sources_.textFile, opened));
    const uint8_t* h =
        headers_.bytes(int64_t{position} * MessageHeader::kSize, MessageHeader::kSize, kHeaderWindow);
    if (!h) return Status::failure(sources_.headerFile + " could not be read");
    MessageHeader::decode(h, m.header);
    return readStoredText(text_, m.header.startBlock, m.header.blockCount, m.text);
  }

  Status readNetmail(uint16_t number, FreshMessage& m) {
    std::string path = resolveName(sources_.netmailFolder, storedMessageName(number)), bytes;
    if (IoResult read = readWholeFile(path, bytes); !read)
      return Status::failure(ioFailure("Read error on", path, read));
    // The walk saw a whole header, but the file may have changed since, and decoding a shorter one
    // would read past its end.
    if (bytes.size() < StoredMessage::kSize)
      return Status::failure(path + " became shorter while it was read");
    m.stored = StoredMessage::decode(reinterpret_cast<const uint8_t*>(bytes.data()));
    m.text = bytes.substr(StoredMessage::kSize);
    // The text ends at the first zero byte, or at the end of the file if it has none.
    if (size_t end = m.text.find('\0'); end != std::string::npos) m.text.resize(end);
    m.own = netmailEntry(*sources_.config, readNetmailAddresses(m.stored, m.text)) >= 0;
    return Status();
  }

  const MapSources& sources_;
  FileMapping headers_;
  File text_;
};

}  // namespace

// Leaves out the message number, board, attributes and text blocks, so a message keeps its
// fingerprint when it is renumbered, moved to another board or marked deleted. Any change to the
// fields or their order makes the fingerprints in existing maps mismatch.
uint32_t headerFingerprint(const MessageHeader& h) {
  std::string bytes;
  for (const std::string* field : {&h.whoFrom, &h.whoTo, &h.subject, &h.postDate, &h.postTime})
    appendField(bytes, *field);
  bytes.push_back(static_cast<char>(h.origZone));
  bytes.push_back(static_cast<char>(h.destZone));
  for (uint16_t word : {h.origNet, h.origNode, h.destNet, h.destNode}) appendWord(bytes, word);
  return crcOf(bytes);
}

uint32_t storedFingerprint(const StoredMessage& h) {
  std::string bytes;
  for (const std::string* field : {&h.fromUserName, &h.toUserName, &h.subject, &h.dateTime})
    appendField(bytes, *field);
  for (uint16_t word : {h.origNet, h.origNode, h.destNet, h.destNode}) appendWord(bytes, word);
  return crcOf(bytes);
}

// A map that does not decode is no failure: it is noted in damage_, and the next sync() starts
// without old entries. Only a file that cannot be read gives a failing status.
Status ArticleMap::load(const std::string& baseDirectory) {
  *this = ArticleMap();
  std::string path = joinPath(baseDirectory, kArticleMapName), bytes;
  bool there = pathExists(path);
  if (there) {
    if (IoResult read = readWholeFile(path, bytes); !read)
      return Status::failure(ioFailure("Read error on", path, read));
    if (!decodeMap(bytes, entries_, marks_)) {
      entries_.clear();
      marks_ = {};
      damage_ = kDamaged;
    }
  }
  std::string top = joinPath(baseDirectory, kArticleTopName);
  if (pathExists(top)) {
    if (IoResult read = readWholeFile(top, bytes); !read)
      return Status::failure(ioFailure("Read error on", top, read));
    // The higher mark wins for each board: 40 in the map and 42 here give 42, so the next article
    // is 43. A marks file that does not decode is passed over.
    Marks saved{};
    if (decodeTop(bytes, saved))
      for (size_t b = 0; b < marks_.size(); ++b) marks_[b] = std::max(marks_[b], saved[b]);
  }
  hadMarks_ = std::any_of(marks_.begin(), marks_.end(), [](uint32_t m) { return m != 0; });
  // Marks without a map show that numbers were given before. With neither file there is simply
  // nothing numbered yet, and no damage is noted.
  if (!there && hadMarks_) damage_ = kMissing;
  index();
  return Status();
}

// `renumbered` gets the reason when the old entries were given up, else it is empty. The work is
// done on copies, so a failed read leaves the entries, marks and damage_ unchanged.
Status ArticleMap::sync(const MapSources& sources, const IdHasher& idHash, uint32_t now,
                        std::string& renumbered) {
  renumbered = damage_;
  std::vector<ArticleEntry> old = damage_.empty() ? entries_ : std::vector<ArticleEntry>();
  std::vector<Candidate> found;
  for (bool again = true; again;) {
    found.clear();
    found.reserve(old.size() + 64);
    Walk walk(sources, old, now);
    std::string stale = walk.base(found);
    if (stale.empty() && walk.failure().ok()) walk.netmail(found);
    if (!walk.failure().ok()) return walk.failure();
    again = !stale.empty();
    // Matches made before the mismatch are dropped as well: the next round starts with no old
    // entries, so even messages that had matched get new numbers.
    if (again) renumbered = stale, old.clear();
  }
  std::unordered_set<uint64_t> ids;
  ids.reserve(found.size());
  // The hashes of all kept messages are gathered before any new one is judged, so a new message is
  // the dupe even if its header comes before the old one's.
  for (const Candidate& c : found)
    if (!c.fresh && !c.entry.deleted) ids.insert(c.entry.idHash);
  Marks marks = marks_;
  FreshTexts texts(sources);
  FreshMessage m;
  for (Candidate& c : found) {
    if (!c.fresh) continue;
    ArticleEntry& e = c.entry;
    if (Status read = texts.read(e, m); !read.ok()) return read;
    // Just one of the two header pointers is set. They point into `m`, which the next read
    // overwrites, so the hasher must not keep them.
    e.idHash = idHash(e.board == kNetmailBoard ? NewMessage{nullptr, &m.stored, m.text}
                                               : NewMessage{&m.header, nullptr, m.text});
    // Of three new messages with one hash the first is no dupe and the other two are. A deleted
    // message can be marked as a dupe but does not add its hash, so it makes no later message one.
    e.dupe = ids.count(e.idHash) != 0;
    if (!e.deleted) ids.insert(e.idHash);
    bool shown = e.board != kNetmailBoard || m.own;
    // A mark of 42 gives article 43. Netmail that is not the point's own keeps an entry with
    // article 0, which index() leaves out of the group; a new deleted message still uses up a
    // number.
    e.article = shown ? ++marks[e.board] : 0;
  }
  std::vector<ArticleEntry> entries;
  entries.reserve(found.size());
  for (const Candidate& c : found) entries.push_back(c.entry);
  changed_ = changed_ || entries != entries_ || marks != marks_ || !damage_.empty();
  entries_ = std::move(entries);
  marks_ = marks;
  damage_.clear();
  index();
  return Status();
}

Status ArticleMap::save(const std::string& baseDirectory) {
  // The marks first: a map that reaches the disk never holds a number above them.
  if (Status saved = replaceWhole(baseDirectory, kArticleTopName, encodeTop(marks_)); !saved.ok())
    return saved;
  // If this write fails after the marks were saved, changed_ stays set, and a later load() takes
  // the higher marks, which leaves a gap in the numbers instead of giving one twice.
  if (Status saved = replaceWhole(baseDirectory, kArticleMapName, encodeMap(entries_, marks_)); !saved.ok())
    return saved;
  changed_ = false;
  return Status();
}

Status ArticleMap::saveMapAs(const std::string& path) const {
  return writeFileAnew(path, encodeMap(entries_, marks_));
}

// `board` is used as an index without a test, so it must not exceed kBoards. Deleted articles are
// not found. The pointer goes into entries_ and ends with the next load(), sync() or renumber().
const ArticleEntry* ArticleMap::find(unsigned board, uint32_t article) const {
  const std::vector<uint32_t>& shown = groups_[board];
  auto it = std::lower_bound(shown.begin(), shown.end(), article,
                             [this](uint32_t i, uint32_t n) { return entries_[i].article < n; });
  return it != shown.end() && entries_[*it].article == article ? &entries_[*it] : nullptr;
}

std::vector<uint32_t> ArticleMap::withIdHash(uint64_t idHash) const {
  std::vector<uint32_t> found;
  // Paired with index 0 this is the lowest possible pair for the hash, so the loop starts at its
  // first entry and gives ascending indexes, those of deleted entries included.
  for (auto it = std::lower_bound(byIdHash_.begin(), byIdHash_.end(), std::pair{idHash, uint32_t{0}});
       it != byIdHash_.end() && it->first == idHash; ++it)
    found.push_back(it->second);
  return found;
}

// Returns -1 for an unknown key, and the lowest index when several entries carry it.
int64_t ArticleMap::indexOfKey(bool netmail, uint16_t key) const {
  const auto& keys = netmail ? netmailKeys_ : baseKeys_;
  auto it = std::lower_bound(keys.begin(), keys.end(), std::pair{key, uint32_t{0}});
  return it != keys.end() && it->first == key ? it->second : -1;
}

void ArticleMap::renumber(const std::function<uint16_t(uint16_t)>& newNumber) {
  std::vector<ArticleEntry> kept;
  kept.reserve(entries_.size());
  for (ArticleEntry e : entries_) {
    if (e.board != kNetmailBoard) {
      // A new number of 0 means that the message goes, and its entry with it. Article numbers and
      // marks stay as they are.
      if ((e.key = newNumber(e.key)) == 0) continue;
      // The old place in the header file may no longer hold; the next sync() matches by key and
      // fingerprint and sets the position again.
      e.position = kUnknownPosition;
    }
    kept.push_back(e);
  }
  changed_ = true;
  entries_ = std::move(kept);
  index();
}

void ArticleMap::index() {
  for (std::vector<uint32_t>& shown : groups_) shown.clear();
  byIdHash_.clear();
  baseKeys_.clear();
  netmailKeys_.clear();
  byIdHash_.reserve(entries_.size());
  for (uint32_t i = 0; i < entries_.size(); ++i) {
    const ArticleEntry& e = entries_[i];
    // Deleted and unnumbered entries stay out of the group lists but remain in the hash and key
    // lists below.
    if (e.article != 0 && !e.deleted && e.board <= kBoards) groups_[e.board].push_back(i);
    byIdHash_.emplace_back(e.idHash, i);
    (e.board == kNetmailBoard ? netmailKeys_ : baseKeys_).emplace_back(e.key, i);
  }
  for (std::vector<uint32_t>& shown : groups_)
    std::stable_sort(shown.begin(), shown.end(),
                     [this](uint32_t a, uint32_t b) { return entries_[a].article < entries_[b].article; });
  std::sort(byIdHash_.begin(), byIdHash_.end());
  std::sort(baseKeys_.begin(), baseKeys_.end());
  std::sort(netmailKeys_.begin(), netmailKeys_.end());
}

// Only prepares the new map: it is written beside the old one and added to `replacements`, and the
// old file is not touched here. Without a map there is nothing to do.
Status renumberArticleMap(const std::string& baseDirectory,
                          const std::function<uint16_t(uint16_t)>& newNumber,
                          std::vector<Replacement>& replacements) {
  std::string path = joinPath(baseDirectory, kArticleMapName);
  if (!pathExists(path)) return Status();
  ArticleMap map;
  if (Status loaded = map.load(baseDirectory); !loaded.ok()) return loaded;
  // A damaged map stays as it is: the next sync makes it anew, above the marks.
  if (map.damaged()) return Status();
  map.renumber(newNumber);
  std::string replacement = replacementPath(path);
  if (Status written = map.saveMapAs(replacement); !written.ok()) return written;
  replacements.push_back({replacement, path});
  return Status();
}

}  // namespace mv
