// The article numbers of the news server: every message of the Hudson base and
// of the netmail folder mapped to its number in its group, which only grows
// and is never given twice, whatever the base's own numbers do. The map lives
// in the base directory as "merivond-news.map"; the highest number each group
// has given is also kept in "merivond-news.top", so that a map that is lost or
// no longer fits the base is made anew above the numbers given before.
//
// Each entry carries the message's fingerprint (CRC-32 of what pack and
// rebuild never change in a header: from, to, subject, date, time and the
// addresses), so that the map tells its own message from another one that a
// foreign program's renumbering put under the same number.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/base_records.h"
#include "common/config_record.h"
#include "common/replace_journal.h"
#include "common/status.h"
#include "common/stored_message.h"

namespace mv {

inline constexpr char kArticleMapName[] = "merivond-news.map";
inline constexpr char kArticleTopName[] = "merivond-news.top";
// Locked (flock) by whoever writes the map, so that two sessions never do at once.
inline constexpr char kArticleMapLockName[] = "merivond-news.lck";
inline constexpr unsigned kNetmailBoard = 0;
inline constexpr uint32_t kUnknownPosition = 0xFFFFFFFF;
// The reasons that a sync gives when it made the map anew for want of one.
inline constexpr char kDamaged[] = "the map is damaged";
inline constexpr char kMissing[] = "the map is missing";

struct ArticleEntry {
  uint16_t key = 0;      // Hudson message number, or netmail file number
  uint8_t board = 0;     // 0 for netmail
  bool dupe = false;     // its Message-ID needs the ".dN" form
  uint32_t article = 0;  // its number in its group; 0: in no group (netmail not the point's own)
  uint32_t fingerprint = 0;
  uint64_t idHash = 0;   // fnv1a64 of its Message-ID base form (without ".dN")
  bool deleted = false;  // marked deleted in the base: kept, so that an undelete keeps its number
  uint32_t seen = 0;     // when the map first held it, seconds since 1970 (UTC)
  uint32_t position = kUnknownPosition;  // of its header in MSGHDR.BBS when last synced
  bool operator==(const ArticleEntry&) const = default;
};

// A message new to the map, for the Message-ID hash of its entry.
struct NewMessage {
  const MessageHeader* header = nullptr;  // a message of the base, else
  const StoredMessage* stored = nullptr;  // a netmail file
  std::string_view text;                  // its stored text
};
using IdHasher = std::function<uint64_t(const NewMessage&)>;

// Where the map's messages are.
struct MapSources {
  std::string baseDirectory;
  std::string headerFile;                // MSGHDR.BBS
  std::string textFile;                  // MSGTXT.BBS
  std::string netmailFolder;             // empty: no netmail group
  const ConfigRecord* config = nullptr;  // the point's addresses: which netmail is its own
};

// The fingerprint of a base message's header.
uint32_t headerFingerprint(const MessageHeader& header);
// The fingerprint of a netmail file's header.
uint32_t storedFingerprint(const StoredMessage& header);

class ArticleMap {
 public:
  // Reads the map and the high-water marks of the base directory. A missing
  // map is empty; one that cannot be read whole is damaged: empty too, and the
  // next sync says so. A read failure fails.
  Status load(const std::string& baseDirectory);

  // Brings the map in line with the base and the netmail folder: entries of
  // messages that are gone go, the deleted marks follow the base, messages new
  // to it get numbers above their group's mark in storage order (netmail by
  // file number), and one whose board changed a new number in its new group.
  // A map that does not fit the base (see below), or that was missing or
  // damaged while numbers had been given, is made anew, every group's numbers
  // above its old mark; `renumbered` says why then, else it is empty. Only
  // the texts of messages new to the map are read. A read failure fails.
  //
  // A message is the entry of its key with its fingerprint, else the entry
  // its header's position had with its fingerprint (the base's numbers
  // raised in place, as by a rebuild killed before it put the map in place).
  // Staleness: an entry whose key the base still uses with another
  // fingerprint, or a live message whose key is not above the map's highest
  // key, that the map does not hold by key nor by position. Netmail numbers
  // are given again once a file has gone, so in the folder such a file is a
  // new message instead.
  Status sync(const MapSources& sources, const IdHasher& idHash, uint32_t now, std::string& renumbered);

  // Whether the entries changed since the last load or save.
  bool changed() const { return changed_; }

  // Writes the high-water marks and the map, each whole under a temporary
  // name, synced, renamed and the directory synced.
  Status save(const std::string& baseDirectory);
  // Writes the map alone under `path`, synced (not its directory).
  Status saveMapAs(const std::string& path) const;
  // Whether the map file that load found could not be read whole.
  bool damaged() const { return damage_ == kDamaged; }

  // Every entry: the base's in storage order, then the netmail files by number.
  const std::vector<ArticleEntry>& entries() const { return entries_; }
  // The indexes into entries() of a group's shown articles (not deleted, with
  // a number), in article order.
  const std::vector<uint32_t>& group(unsigned board) const { return groups_[board]; }
  // The entry of an article of a group, nullptr when none is shown.
  const ArticleEntry* find(unsigned board, uint32_t article) const;
  // The indexes of entries with that Message-ID hash, in map order.
  std::vector<uint32_t> withIdHash(uint64_t idHash) const;
  // The index of the base message (board 1..200) or netmail file of that key,
  // -1 when the map has none.
  int64_t indexOfKey(bool netmail, uint16_t key) const;
  // The highest number a group has given.
  uint32_t highWater(unsigned board) const { return marks_[board]; }

  // The map with the keys of the base's messages changed by `newNumber`, an
  // entry dropped when it gives 0, positions unknown until the next sync;
  // netmail entries unchanged. Called once per entry in storage order.
  void renumber(const std::function<uint16_t(uint16_t)>& newNumber);

 private:
  void index();

  std::vector<ArticleEntry> entries_;
  std::array<uint32_t, kBoards + 1> marks_{};
  std::array<std::vector<uint32_t>, kBoards + 1> groups_;
  std::vector<std::pair<uint64_t, uint32_t>> byIdHash_;
  std::vector<std::pair<uint16_t, uint32_t>> baseKeys_, netmailKeys_;  // key, index
  std::string damage_;     // why the map read was no map, for the next sync
  bool hadMarks_ = false;  // numbers were given before: a map made anew is a renumbering
  bool changed_ = false;
};

// When a map exists in the base directory: writes it renumbered by
// `newNumber` (as ArticleMap::renumber) beside it and adds it to
// `replacements`, so that the replacement journal puts map and base in place
// together. Nothing when there is no map.
Status renumberArticleMap(const std::string& baseDirectory,
                          const std::function<uint16_t(uint16_t)>& newNumber,
                          std::vector<Replacement>& replacements);

}  // namespace mv
