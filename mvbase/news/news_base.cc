#include "mvbase/news/news_base.h"

#include <algorithm>
#include <cerrno>

#include "common/byte_order.h"
#include "common/io_error.h"
#include "common/lock_wait.h"
#include "common/netmail_address.h"
#include "common/run_lock.h"
#include "common/temporary_names.h"
#include "common/version.h"
#include "mvbase/message_text.h"
#include "mvbase/news/fnv_hash.h"
#include "mvbase/record_reader.h"
#include "mvbase/tool_exit.h"
#include "platform/file_lock.h"
#include "platform/file_mapping.h"

namespace mv {
namespace {

constexpr size_t kHeaderWindow = 1 << 20;
// The text blocks one read brings in: the next messages of a group mostly
// follow in the text file, while one read stays short where they do not.
constexpr uint32_t kTextWindowBlocks = 64;

// The stamps of the files that the map was last synced against, so that a new
// session whose base has not changed since takes the map as it is instead of
// walking the base again: "MVNEWSST", then for MSGHDR.BBS, MSGINFO.BBS, the
// netmail folder and the map whether it is there (1), its size (8) and its
// modification time (8). A file that does not hold exactly the stamps of now
// is a walk.
constexpr char kMapStampsName[] = "merivond-news.stm";
constexpr char kStampsMagic[] = "MVNEWSST";
// How long the base's files must have stood unchanged before their stamps are
// kept: a change in the same tick of the file system's clock would leave a
// stamp as it was, and one that old can no longer be followed by such a change.
constexpr int64_t kSettledNs = 2'000'000'000;

// The server's name in the articles' Path and Xref: the host name of the
// point's first address.
std::string serverHost(const ConfigRecord& config) {
  for (const AddressEntry& entry : config.Aka)
    if (entry.inUse()) return ftnHostName(entry.Origin);
  return "";
}

// The hash of the fields, each followed by a 0 byte.
uint64_t fieldsHash(const std::vector<std::string_view>& fields, uint64_t hash = 0xcbf29ce484222325ULL) {
  for (std::string_view field : fields) hash = fnv1a64(std::string_view("\0", 1), fnv1a64(field, hash));
  return hash;
}

std::string messageIdWith(unsigned board, const std::vector<std::string>& lines,
                          const std::vector<std::string_view>& fields, std::string_view text,
                          std::string_view dupeSuffix) {
  if (std::string msgid = kludgeValue(lines, "MSGID"); !msgid.empty())
    return messageIdFromKludge(msgid, dupeSuffix);
  return messageIdWithoutMsgid(hashHex(fnv1a64(text, fieldsHash(fields))), board, dupeSuffix);
}

// What the overview lines depend on besides the messages and the map: the
// program that renders them, the server's name, the groups' names and the
// point's addresses (which tell its own netmail and its zones).
uint64_t overviewSetup(const ConfigRecord& config, const std::vector<NewsGroup>& groups) {
  std::vector<std::string> fields{kVersion, serverHost(config)};
  for (const NewsGroup& g : groups) {
    fields.push_back(std::to_string(g.board));
    fields.push_back(g.name);
  }
  for (const AddressEntry& entry : config.Aka)
    if (entry.inUse()) fields.push_back(entry.OriginText + " " + netAddressText(entry.Origin));
  return fieldsHash(std::vector<std::string_view>(fields.begin(), fields.end()));
}

// Takes the lock that writers of the map and the overview cache hold
// (merivond-news.lck), waiting as long as for the base's locks.
Status lockMapWriters(const std::string& dir, FileLock& lock) {
  std::string path = joinPath(dir, kArticleMapLockName);
  if (IoResult opened = lock.open(path); !opened)
    return Status::failure(ioFailure("Can not open the lock file", path, opened));
  LockWait waited = waitForLock([&lock] { return lock.tryLock(FileLock::Kind::kExclusive); }, EWOULDBLOCK,
                                runLockWait(), [] {});
  if (waited.status == LockWait::Status::kHeld) return Status();
  return Status::failure(waited.status == LockWait::Status::kTimedOut
                             ? "Another news session still holds " + path + ", gave up waiting"
                             : ioFailure("Can not lock", path, waited.failure));
}

std::vector<std::string_view> headerFields(const MessageHeader& h) {
  return {h.whoFrom, h.whoTo, h.subject, h.postDate, h.postTime};
}

std::vector<std::string_view> storedFields(const StoredMessage& h) {
  return {h.fromUserName, h.toUserName, h.subject, h.dateTime};
}

uint64_t idHashOf(const NewMessage& m) {
  std::vector<std::string> lines = textLines(m.text);
  return fnv1a64(m.header ? baseMessageId(m.header->board, lines, headerFields(*m.header), m.text)
                          : baseMessageId(kNetmailBoard, lines, storedFields(*m.stored), m.text));
}

// The Message-ID form without ".dN": what the map's idHash is computed from.
std::string withoutDupeSuffix(std::string_view id) {
  size_t at = id.rfind('@');
  if (at == std::string_view::npos) return std::string(id);
  size_t dot = id.rfind(".d", at);
  if (dot == std::string_view::npos || dot + 2 == at) return std::string(id);
  for (size_t i = dot + 2; i < at; ++i)
    if (id[i] < '0' || id[i] > '9') return std::string(id);
  return std::string(id.substr(0, dot)) + std::string(id.substr(at));
}

// A message of the base or the folder, read for its article.
struct Loaded {
  const ArticleEntry* entry = nullptr;
  MessageHeader header;  // a base message
  StoredMessage stored;  // a netmail file
  std::string text;
  std::vector<std::string> lines;

  bool netmail() const { return entry->board == kNetmailBoard; }
  std::vector<std::string_view> fields() const {
    return netmail() ? storedFields(stored) : headerFields(header);
  }
};

}  // namespace

std::string baseMessageId(unsigned board, const std::vector<std::string>& lines,
                          const std::vector<std::string_view>& fields, std::string_view text) {
  return messageIdWith(board, lines, fields, text, "");
}

// One call's hold on the point: the locks for reading, the map brought up to
// date, and the base files opened once for all the messages the call reads.
class NewsBase::Reading {
 public:
  explicit Reading(NewsBase& news) : news_(news) {
    // A failure ends the call, never the session: the locks go back with it.
    try {
      openPoint(news.point_, BaseUse::kRead);
      news.syncMap();
    } catch (...) {
      releaseLock(news.point_);
      throw;
    }
  }
  ~Reading() { releaseLock(news_.point_); }
  Reading(const Reading&) = delete;
  Reading& operator=(const Reading&) = delete;

  const ArticleMap& map() const { return news_.map_; }

  // The message of entry `index` with its text; false when it is no longer
  // where the map last saw it.
  bool loadText(uint32_t index, Loaded& m) {
    m.entry = &map().entries()[index];
    m.lines.clear();
    return m.netmail() ? loadNetmail(m) : loadBase(index, m);
  }
  // The same with the text's lines.
  bool load(uint32_t index, Loaded& m) {
    if (!loadText(index, m)) return false;
    m.lines = textLines(m.text);
    return true;
  }

  // What a cached overview line of the loaded message must match.
  OverviewKey overviewKey(const Loaded& m) const {
    const ArticleEntry& e = *m.entry;
    return {e.board, e.article, e.fingerprint, fnv1a64(m.text), linkHash(m)};
  }

  std::string messageId(const Loaded& m) const {
    std::string suffix = m.entry->dupe ? ".d" + std::to_string(m.entry->article) : "";
    return messageIdWith(m.entry->board, m.lines, m.fields(), m.text, suffix);
  }

  // The index of the shown entry whose Message-ID is `id`, -1 for none.
  int64_t find(std::string_view id) {
    std::string base = withoutDupeSuffix(id);
    std::vector<uint32_t> candidates = map().withIdHash(fnv1a64(base));
    if (base != id)
      for (uint32_t i : map().withIdHash(fnv1a64(id))) candidates.push_back(i);
    Loaded m;
    for (uint32_t i : candidates)
      if (shown(map().entries()[i]) && load(i, m) && messageId(m) == id) return i;
    return -1;
  }

  bool shown(const ArticleEntry& e) const {
    return e.article != 0 && !e.deleted && news_.groupOfBoard(e.board) != nullptr;
  }

  ArticleInput input(const Loaded& m) {
    ArticleInput in;
    in.groupName = news_.groupOfBoard(m.entry->board)->name;
    in.number = m.entry->article;
    in.host = serverHost(news_.point_.config);
    in.text = m.text;
    in.messageId = messageId(m);
    in.references = references(m);
    std::string tzutc = kludgeValue(m.lines, "TZUTC");
    if (m.netmail()) {
      in.fromName = m.stored.fromUserName;
      in.toName = m.stored.toUserName;
      in.subject = m.stored.subject;
      in.date = articleDateFromFido(m.stored.dateTime, tzutc);
      NetmailAddresses addresses = netmailAddresses(m);
      in.fromAddress = netAddressText(addresses.origin);
      in.toAddress = netAddressText(addresses.destination);
    } else {
      in.fromName = m.header.whoFrom;
      in.toName = m.header.whoTo;
      in.subject = m.header.subject;
      in.date = articleDate(m.header.postDate, m.header.postTime, tzutc);
      in.fromAddress =
          fromAddressOf(m.lines, netAddressText({m.header.origZone, m.header.origNet, m.header.origNode, 0}));
    }
    return in;
  }

  NetmailAddresses netmailAddresses(const Loaded& m) const {
    NetmailAddresses addresses = readNetmailAddresses(m.stored, m.text);
    if (int entry = netmailEntry(news_.point_.config, addresses); entry >= 0 && !addresses.intlZones)
      takeZonesFrom(addresses, news_.point_.config.Aka[static_cast<size_t>(entry)]);
    return addresses;
  }

 private:
  bool loadBase(uint32_t index, Loaded& m) {
    const BaseFileNames& base = news_.point_.base;
    if (!headers_.isOpen() && !headers_.open(base.header)) runtimeError("Can not open " + base.header);
    if (!text_.isOpen()) requireOk(text_.open(base.text));
    const uint8_t* h = headers_.bytes(int64_t{map().entries()[index].position} * MessageHeader::kSize,
                                      MessageHeader::kSize, kHeaderWindow);
    if (!h) return false;
    MessageHeader::decode(h, m.header);
    if (m.header.messageNumber != m.entry->key || headerFingerprint(m.header) != m.entry->fingerprint)
      return false;
    requireOk(readStoredText(text_, m.header.startBlock, m.header.blockCount, m.text));
    return true;
  }

  bool loadNetmail(Loaded& m) {
    const std::string& folder = news_.point_.config.NetmailPath;
    std::string bytes;
    if (!readWholeFile(resolveName(folder, storedMessageName(m.entry->key)), bytes) ||
        bytes.size() < StoredMessage::kSize)
      return false;
    m.stored = StoredMessage::decode(reinterpret_cast<const uint8_t*>(bytes.data()));
    m.text = bytes.substr(StoredMessage::kSize);
    if (size_t end = m.text.find('\0'); end != std::string::npos) m.text.resize(end);
    return storedFingerprint(m.stored) == m.entry->fingerprint;
  }

  // The message's dupe flag and the map's entry of the message it answers
  // (by what pack keeps of it): what its Message-ID and References take from
  // beyond its own header and text.
  uint64_t linkHash(const Loaded& m) const {
    uint16_t parent = m.netmail() ? m.stored.replyTo : m.header.previousReply;
    uint8_t link[20] = {m.entry->dupe};
    if (int64_t i = parent ? map().indexOfKey(m.netmail(), parent) : -1; i >= 0) {
      const ArticleEntry& p = map().entries()[static_cast<size_t>(i)];
      link[1] = 1;
      link[2] = p.board;
      link[3] = p.dupe;
      putDword(link + 4, p.article);
      putDword(link + 8, p.fingerprint);
      putQword(link + 12, p.idHash);
    }
    return fnv1a64(std::string_view(reinterpret_cast<const char*>(link), sizeof link));
  }

  // The parents' Message-IDs: the message the base links it to as its
  // answer, then the one its REPLY kludge names, each once.
  std::vector<std::string> references(const Loaded& m) {
    std::vector<std::string> ids;
    uint16_t parent = m.netmail() ? m.stored.replyTo : m.header.previousReply;
    if (int64_t i = parent ? map().indexOfKey(m.netmail(), parent) : -1; i >= 0) {
      Loaded p;
      if (load(static_cast<uint32_t>(i), p)) ids.push_back(messageId(p));
    }
    if (std::string reply = kludgeValue(m.lines, "REPLY"); !reply.empty()) {
      std::string id = messageIdFromKludge(reply, "");
      if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
    }
    return ids;
  }

  NewsBase& news_;
  FileMapping headers_;
  RecordReader text_{TextBlock::kSize, kTextWindowBlocks};
};

NewsBase::NewsBase(Point& point, std::string prefix)
    : point_(point),
      groups_(newsGroups(point.config, prefix)),
      overviews_(point.config.QbbsPath, overviewSetup(point.config, groups_)) {}

const NewsGroup* NewsBase::groupOfBoard(unsigned board) const {
  for (const NewsGroup& g : groups_)
    if (g.board == board) return &g;
  return nullptr;
}

std::string NewsBase::stampBytes(const Stamps& stamps) {
  std::string out(kStampsMagic, sizeof kStampsMagic - 1);
  for (const std::optional<FileStamp>* stamp : {&stamps.header, &stamps.info, &stamps.folder, &stamps.map}) {
    uint8_t b[17] = {stamp->has_value()};
    if (*stamp) {
      putQword(b + 1, static_cast<uint64_t>((*stamp)->size));
      putQword(b + 9, static_cast<uint64_t>((*stamp)->modifiedNs));
    }
    out.append(reinterpret_cast<const char*>(b), sizeof b);
  }
  return out;
}

void NewsBase::keepStamps(const Stamps& synced) const {
  int64_t settled = fileClockNow() - kSettledNs;
  for (const std::optional<FileStamp>* stamp : {&synced.header, &synced.info, &synced.folder})
    if (*stamp && (*stamp)->modifiedNs >= settled) return;
  std::string path = joinPath(point_.config.QbbsPath, kMapStampsName), temporary = path + kTemporarySuffix;
  File file;
  IoResult done = file.open(temporary, File::Mode::kCreate);
  if (done) done = file.write(stampBytes(synced));
  if (IoResult closed = file.close(); done && !closed) done = closed;
  if (done) done = renameFile(temporary, path);
  // Stamps that could not be kept only cost the next session a walk.
  if (!done) (void)removeFile(temporary);
}

NewsBase::Stamps NewsBase::stamps() const {
  return {fileStamp(point_.base.header), fileStamp(point_.base.info),
          point_.config.NetmailPath.empty() ? std::nullopt : fileStamp(point_.config.NetmailPath),
          fileStamp(joinPath(point_.config.QbbsPath, kArticleMapName))};
}

void NewsBase::syncMap() {
  Stamps seen = stamps();
  if (synced_ && *synced_ == seen) return;
  const std::string& dir = point_.config.QbbsPath;
  // Sessions bring the map up to date one at a time, each from what the one
  // before it saved.
  FileLock writing;
  requireOk(lockMapWriters(dir, writing));
  requireOk(map_.load(dir));
  // The map as the last sync left it fits a base that has not changed since.
  std::string mapPath = joinPath(dir, kArticleMapName), kept;
  seen.map = fileStamp(mapPath);
  if (map_.damaged() || !readWholeFile(joinPath(dir, kMapStampsName), kept) || kept != stampBytes(seen)) {
    std::string folder = isDirectory(point_.config.NetmailPath) ? point_.config.NetmailPath : "";
    MapSources sources{dir, point_.base.header, point_.base.text, folder, &point_.config};
    std::string renumbered;
    requireOk(map_.sync(sources, idHashOf, static_cast<uint32_t>(fileClockNow() / 1000000000), renumbered));
    if (map_.changed()) requireOk(map_.save(dir));
    if (!renumbered.empty())
      notices_.push_back("article numbers renumbered: the map did not match the base (" + renumbered + ")");
    seen.map = fileStamp(mapPath);
    keepStamps(seen);
  }
  synced_ = seen;
}

GroupSummary NewsBase::summary(const NewsGroup& g) {
  Reading reading(*this);
  const std::vector<uint32_t>& shown = map_.group(g.board);
  if (shown.empty()) return {0, map_.highWater(g.board) + 1, map_.highWater(g.board)};
  return {static_cast<uint32_t>(shown.size()), map_.entries()[shown.front()].article,
          map_.entries()[shown.back()].article};
}

namespace {

// The indexes of a group's shown entries from `low` to `high`, at most kNewsChunk.
std::vector<uint32_t> chunk(const ArticleMap& map, unsigned board, uint32_t low, uint32_t high) {
  const std::vector<uint32_t>& shown = map.group(board);
  auto it = std::lower_bound(shown.begin(), shown.end(), low,
                             [&map](uint32_t i, uint32_t n) { return map.entries()[i].article < n; });
  std::vector<uint32_t> out;
  for (; it != shown.end() && map.entries()[*it].article <= high && out.size() < kNewsChunk; ++it)
    out.push_back(*it);
  return out;
}

}  // namespace

std::vector<uint32_t> NewsBase::numbers(const NewsGroup& g, uint32_t low, uint32_t high) {
  Reading reading(*this);
  std::vector<uint32_t> out;
  for (uint32_t i : chunk(map_, g.board, low, high)) out.push_back(map_.entries()[i].article);
  return out;
}

std::optional<Article> NewsBase::article(const NewsGroup& g, uint32_t number) {
  Reading reading(*this);
  const ArticleEntry* e = map_.find(g.board, number);
  Loaded m;
  if (!e || !reading.load(static_cast<uint32_t>(e - map_.entries().data()), m)) return std::nullopt;
  return renderArticle(reading.input(m));
}

std::optional<std::pair<ArticleRef, Article>> NewsBase::articleById(std::string_view messageId) {
  Reading reading(*this);
  int64_t i = reading.find(messageId);
  Loaded m;
  if (i < 0 || !reading.load(static_cast<uint32_t>(i), m)) return std::nullopt;
  return std::pair{ArticleRef{groupOfBoard(m.entry->board), m.entry->article},
                   renderArticle(reading.input(m))};
}

std::vector<Overview> NewsBase::overview(const NewsGroup& g, uint32_t low, uint32_t high) {
  std::vector<Overview> out;
  {
    Reading reading(*this);
    std::vector<uint32_t> indexes = chunk(map_, g.board, low, high);
    if (indexes.empty()) return out;
    CachedOverviews cached = overviews_.read(g.board, map_.entries()[indexes.front()].article,
                                             map_.entries()[indexes.back()].article);
    Loaded m;
    for (uint32_t i : indexes) {
      if (!reading.loadText(i, m)) continue;
      OverviewKey key = reading.overviewKey(m);
      if (std::optional<std::string_view> fields = cached.find(key)) {
        out.push_back({key.article, std::string(*fields)});
        continue;
      }
      m.lines = textLines(m.text);
      std::string fields = overviewFields(renderArticle(reading.input(m)));
      overviews_.add(key, fields);
      out.push_back({key.article, std::move(fields)});
    }
  }
  if (overviews_.addedBytes() > kOverviewsWaiting) saveOverviews();
  return out;
}

void NewsBase::saveOverviews() {
  if (overviews_.addedBytes() == 0) return;
  FileLock writing;
  Status saved = lockMapWriters(point_.config.QbbsPath, writing);
  auto current = [this](const OverviewKey& key) {
    const ArticleEntry* e = map_.find(key.board, key.article);
    return e != nullptr && e->fingerprint == key.fingerprint;
  };
  if (saved.ok()) saved = overviews_.save(current);
  else overviews_.forgetAdded();
  if (!saved.ok()) notices_.push_back("overview cache not written: " + saved.message());
}

std::vector<std::string> NewsBase::newMessageIds(const std::function<bool(const NewsGroup&)>& matches,
                                                 int64_t since) {
  Reading reading(*this);
  std::vector<std::string> ids;
  Loaded m;
  for (uint32_t i = 0; i < map_.entries().size(); ++i) {
    const ArticleEntry& e = map_.entries()[i];
    if (e.seen < since || !reading.shown(e) || !matches(*groupOfBoard(e.board))) continue;
    if (reading.load(i, m)) ids.push_back(reading.messageId(m));
  }
  return ids;
}

std::optional<ReplyTarget> NewsBase::replyTarget(std::string_view messageId) {
  Reading reading(*this);
  int64_t i = reading.find(messageId);
  Loaded m;
  if (i < 0 || !reading.load(static_cast<uint32_t>(i), m)) return std::nullopt;
  ReplyTarget target;
  target.board = m.entry->board;
  target.number = m.entry->key;
  target.msgid = kludgeValue(m.lines, "MSGID");
  if (m.netmail()) {
    target.fromName = m.stored.fromUserName;
    target.subject = m.stored.subject;
    target.fromAddress = netAddressText(reading.netmailAddresses(m).origin);
  } else {
    target.fromName = m.header.whoFrom;
    target.subject = m.header.subject;
    target.fromAddress =
        fromAddressOf(m.lines, netAddressText({m.header.origZone, m.header.origNet, m.header.origNode, 0}));
  }
  return target;
}

std::vector<std::string> NewsBase::takeNotices() { return std::exchange(notices_, {}); }

}  // namespace mv
