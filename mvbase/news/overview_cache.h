// The overview lines that news sessions rendered, kept between sessions in
// "merivond-news.ovr" in the base directory, so that OVER of a group read
// before renders nothing: byte and line counts need the whole article
// rendered, while checking that a cached line still fits needs only the
// message's text hashed.
//
// Consistency: a cached line is used only for a message whose key is the
// record's key as it is now: the map's entry for (board, article) with the
// same fingerprint, the same textHash (FNV-1a 64 of the message's stored
// text, the used characters of its blocks, read under the base's read lock)
// and the same linkHash (its dupe flag and the map's entry of the message it
// answers, which give its Message-ID's suffix and its References), in a file
// written for the same setup (program version, server host, groups and
// addresses). Anything else is rendered afresh. So a message that another
// program changed in any way is never shown with stale fields, and since pack
// copies the texts as they are and the article numbers survive it, the cache
// survives pack and rebuild.
//
// The file, every number little-endian:
//   header (36 bytes): "MVNEWSOV", version (4), record count (4), data size (4),
//     setup hash (8), CRC-32 of everything after the header (4), CRC-32 of the
//     header's first 32 bytes (4);
//   index: the records, 40 bytes each, sorted by (board, article): board (1),
//     three zero bytes, article (4), fingerprint (4), textHash (8),
//     linkHash (8), data length (4), data offset from the data area's start
//     (4), CRC-32 of the record's first 32 bytes and its data (4);
//   data: each record's fields (as OVER sends them after the number), in the
//     index's order.
// A reader reads only the header, the records of the range it serves (found
// by binary search) and their data, and uses a record only when its CRC holds;
// a writer reads the whole file and takes nothing of it when the header's CRC
// of the file fails. A file that fails its checks is ignored, and written anew
// with the next lines rendered; it is never trusted. It is not synced: a lost
// file only costs renders, a torn one fails its checks.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/status.h"

namespace mv {

inline constexpr char kOverviewCacheName[] = "merivond-news.ovr";

// What a cached line must match: the message as it is now.
struct OverviewKey {
  uint8_t board = 0;
  uint32_t article = 0;
  uint32_t fingerprint = 0;
  uint64_t textHash = 0;
  uint64_t linkHash = 0;
  bool operator==(const OverviewKey&) const = default;
};

// The cached lines of a range of one group's articles.
class CachedOverviews {
 public:
  // The fields cached for the message of `key`; nullopt when none match it.
  std::optional<std::string_view> find(const OverviewKey& key) const;

 private:
  friend class OverviewCache;
  struct Line {
    OverviewKey key;
    size_t offset = 0, length = 0;  // in data_
  };
  std::vector<Line> lines_;  // by article
  std::string data_;
};

class OverviewCache {
 public:
  // The cache of the base directory `directory`, for lines rendered with the
  // setup whose hash is `setup`.
  OverviewCache(std::string directory, uint64_t setup);

  // The cached lines of the board's articles from `low` to `high`; none when
  // the file is missing, fails its checks or was written for another setup.
  CachedOverviews read(unsigned board, uint32_t low, uint32_t high) const;

  // A line rendered afresh, kept for the next save.
  void add(const OverviewKey& key, std::string fields);
  // The bytes of the lines added since the last save.
  size_t addedBytes() const { return addedBytes_; }
  // Drops the lines added since the last save (when it cannot be made).
  void forgetAdded() {
    added_.clear();
    addedBytes_ = 0;
  }

  // Writes the file anew, whole under a temporary name and renamed: the lines
  // added since the last save, and those of the file now that `current`
  // accepts and no added line replaces. The lines added are taken out, also
  // when the write fails. The caller holds the lock of the map's writers.
  Status save(const std::function<bool(const OverviewKey&)>& current);

 private:
  struct Added {
    OverviewKey key;
    std::string fields;
  };

  std::string path_;
  uint64_t setup_;
  std::vector<Added> added_;
  size_t addedBytes_ = 0;
};

}  // namespace mv
