// The dupe ring: the keys of the last N echomail messages tossed with a MSGID,
// which the toss looks a message up in so that one seen before is not stored
// again.
//
// The file "merivond-dupes.dat" of the message base directory is a header of
// 16 bytes ("MVDUPES" and a NUL, the format version as a word, six zero bytes)
// and the keys, 8 bytes each, little-endian, oldest first. The keys of a group
// are appended once it is stored; the ring is the last N keys of the file.
// When the file holds more than 2N of them it is written anew with the last N,
// under a temporary name that then replaces it, at the start of a group.
//
// The file is one of the files of a toss group's cut: the journal's start
// record names its length, the group's keys reach the disk before the commit
// mark, and a group taken back cuts the file back to that length, so that the
// MSGIDs of mail that is tossed again do not count as seen.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/status.h"

namespace mv {

inline constexpr char kDupeRingName[] = "merivond-dupes.dat";

std::string dupeRingPath(const std::string& baseDirectory);

// The key of a message: its area tag (upper case) and its MSGID (blanks
// trimmed), hashed to 64 bits (FNV-1a).
uint64_t dupeKey(std::string_view areaTag, std::string_view msgid);

// The MSGID of a kludge line ("\x01MSGID: 2:250/12 1a2b3c4d"), blanks
// trimmed; empty when the line is no MSGID line.
std::string_view msgidOfLine(std::string_view line);

class DupeRing {
 public:
  static constexpr int64_t kHeaderSize = 16;
  static constexpr uint16_t kVersion = 1;

  // A ring of the last `size` keys (at least 1), in the file at `path`.
  // The lookup table is made for the ring's size at once (up to 65536 keys),
  // so that a toss does not rehash it again and again as the keys come.
  DupeRing(std::string path, uint32_t size) : path_(std::move(path)), size_(size < 1 ? 1 : size) {
    window_.reserve(std::min<uint32_t>(size_, 65536));
  }

  // Reads the keys of the file; without the file the ring is empty. Fails when
  // the file cannot be used (a header that is not a ring's, a read error).
  Status load();
  // Gets the file ready for a group: created when it is missing, written anew
  // with the last N keys when it holds more than 2N, cut to its whole keys.
  // Afterwards fileLength() is what the journal records.
  Status prepare();
  int64_t fileLength() const { return kHeaderSize + static_cast<int64_t>(8 * stored_); }
  const std::string& path() const { return path_; }

  bool contains(uint64_t key) const { return window_.count(key) != 0; }
  // A key of a message stored; it reaches the file with store().
  void add(uint64_t key);
  // Where the ring stands between two packets: the keys added after it can
  // be taken back. Marks are taken after prepare() and store() only.
  size_t mark() const { return keys_.size(); }
  void rollBack(size_t mark);
  // Appends the keys added since the last store and brings the file to the
  // disk.
  Status store();

 private:
  void enter(uint64_t key) { ++window_[key]; }
  void leave(uint64_t key);
  Status writeAnew(size_t from);

  std::string path_;
  uint32_t size_;
  std::vector<uint64_t> keys_;  // the file's keys, then the ones added since, oldest first
  size_t stored_ = 0;           // how many of keys_ the file holds
  int64_t onDisk_ = -1;         // the file's length as found; -1: no file
  // The last size_ keys, each with how often it occurs among them.
  std::unordered_map<uint64_t, uint32_t> window_;
};

}  // namespace mv
