#include "common/toss_journal.h"

#include <cerrno>

#include <algorithm>

#include "common/free_names.h"
#include "common/index_rebuild.h"
#include "common/io_error.h"
#include "common/recovery_steps.h"
#include "common/set_aside.h"

namespace mv {
namespace {

std::string fileName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

constexpr char kKind = 'T';
constexpr char kBegin = 'B';
constexpr char kNetmail = 'N';      // formats 1 and 2: a netmail file of the packet
constexpr char kSetAsideOne = 'A';  // format 2: the packet to be set aside
constexpr char kGroup = 'G';        // from format 3 on: the inbound of the group
constexpr char kPacket = 'P';       // from format 3 on: a packet of the group
constexpr char kSetAside = 'X';     // from format 3 on: a packet to be set aside
constexpr char kCommit = 'C';
constexpr uint16_t kVersion = 4;
constexpr size_t kSyncedStartRecords = 2;  // the start record and the group record
constexpr uint16_t kOldestVersion = 1;

// The start record; its packet names are empty from format 3 on (and for a
// posted message), where the group's packets have records of their own. From
// format 4 on it ends with the dupe ring's file and length.
std::string beginPayload(const TossJournal& j) {
  PayloadWriter p;
  p.text("").text("");
  p.text(j.base.header).text(j.base.text).text(j.base.index).text(j.base.toIndex).text(j.base.info);
  p.quad(static_cast<uint64_t>(j.cut.headerSize)).quad(static_cast<uint64_t>(j.cut.textSize));
  p.quad(static_cast<uint64_t>(j.cut.indexSize)).quad(static_cast<uint64_t>(j.cut.toIndexSize));
  p.text(j.cut.info);
  p.text(j.dupeRing).quad(static_cast<uint64_t>(j.dupeRingLength));
  return p.bytes();
}

bool readBegin(const std::string& payload, uint16_t version, TossJournal& j) {
  PayloadReader p(payload);
  TossedPacket packet{p.text(), p.text()};
  j.base.header = p.text();
  j.base.text = p.text();
  j.base.index = p.text();
  j.base.toIndex = p.text();
  j.base.info = p.text();
  j.cut.headerSize = static_cast<int64_t>(p.quad());
  j.cut.textSize = static_cast<int64_t>(p.quad());
  j.cut.indexSize = static_cast<int64_t>(p.quad());
  j.cut.toIndexSize = static_cast<int64_t>(p.quad());
  j.cut.info = p.text();
  if (version >= 4) {
    j.dupeRing = p.text();
    j.dupeRingLength = static_cast<int64_t>(p.quad());
  }
  if (!packet.packet.empty()) {
    j.inbound = parentDirectory(packet.working);
    j.packets.push_back(std::move(packet));
  }
  return p.complete();
}

// Reads one record after the start record into `journal`; false when it does
// not fit.
bool readRecord(const JournalRecord& r, TossJournal& journal) {
  PayloadReader p(r.payload);
  switch (r.type) {
    case kNetmail: p.text(), p.text(); break;  // found again in the netmail directory
    case kSetAsideOne: {
      if (journal.packets.empty()) return false;
      SetAsidePacket packet{journal.packets.front().working, p.text(), p.text()};
      journal.setAside.push_back(std::move(packet));
      break;
    }
    case kGroup: journal.inbound = p.text(); break;
    case kPacket: {
      TossedPacket packet{p.text(), p.text()};
      journal.packets.push_back(std::move(packet));
      break;
    }
    case kSetAside: {
      SetAsidePacket packet{p.text(), p.text(), p.text()};
      journal.setAside.push_back(std::move(packet));
      break;
    }
    case kCommit: journal.committed = true; break;
    default: return false;
  }
  return p.complete();
}

// Reads the journal into `journal`; a failure says why it cannot be trusted.
Status readTossJournal(const std::string& path, const JournalContents& contents, TossJournal& journal) {
  std::string damagedText = "The toss journal " + path + " is damaged: ";
  for (size_t i = 0; i < contents.records.size(); ++i) {
    const JournalRecord& r = contents.records[i];
    bool inOrder = (r.type == kBegin) == (i == 0) && !journal.committed;
    if (!inOrder) return Status::failure(damagedText + "its records are out of order");
    if (r.type == kBegin) {
      if (!readBegin(r.payload, contents.version, journal))
        return Status::failure(damagedText + "its start record does not fit");
      journal.begun = true;
    } else if (!readRecord(r, journal)) {
      return Status::failure(damagedText + "record " + std::to_string(i + 1) + " does not fit");
    }
  }
  return Status();
}

// Cuts one record file back to its size at the cut. One that is shorter than
// that lost writes in a power cut (a reader's, made before the journal was
// written): it is left as it is and `lost` gets what is missing.
Status cutBack(const std::string& path, int64_t size, std::string& lost) {
  File file;
  if (IoResult opened = file.open(path, File::Mode::kReadWrite); !opened)
    return Status::failure(ioFailure("Can not open", path, opened));
  if (file.size() < size) {
    lost += (lost.empty() ? "" : ", ") + fileName(path) + " " + std::to_string(size - file.size()) + " bytes";
    return Status();
  }
  if (file.size() > size)
    if (IoResult cut = file.truncate(size); !cut)
      return Status::failure(ioFailure("Write error on", path, cut));
  if (IoResult synced = file.sync(); !synced)
    return Status::failure(ioFailure("Write error on", path, synced));
  if (IoResult closed = file.close(); !closed)
    return Status::failure(ioFailure("Write error on", path, closed));
  return Status();
}

// Cuts the dupe ring back to its length before the group. One that is shorter
// or missing lost keys, which only lets those messages in once more.
Status cutDupeRing(const std::string& path, int64_t length) {
  if (path.empty() || fileSize(path) <= length) return Status();
  std::string lost;
  return cutBack(path, length, lost);
}

// Cuts a file to its last whole record.
Status cutToWholeRecords(const std::string& path, size_t recordSize) {
  int64_t size = fileSize(path);
  if (size < 0 || size % static_cast<int64_t>(recordSize) == 0) return Status();
  File file;
  IoResult cut = file.open(path, File::Mode::kReadWrite);
  if (cut) cut = file.truncate(size - size % static_cast<int64_t>(recordSize));
  if (cut) cut = file.sync();
  if (IoResult closed = file.close(); cut && !closed) cut = closed;
  return cut ? Status() : Status::failure(ioFailure("Write error on", path, cut));
}

// Makes a base whose files lost writes whole again from its headers, as mvbase
// rebuild does: the files cut to their whole records, the headers whose text
// is gone marked deleted, the index files and MSGINFO.BBS written anew (the
// numbers `recordedInfo` gave out stay given out). Done again after a kill, it
// comes to the same. `done` says what it did.
Status rebuildFromHeaders(const BaseFileNames& b, const std::string& recordedInfo, std::string& done) {
  if (Status f = cutToWholeRecords(b.header, MessageHeader::kSize); !f.ok()) return f;
  if (Status f = cutToWholeRecords(b.text, TextBlock::kSize); !f.ok()) return f;
  std::string headers;
  if (IoResult read = readWholeFile(b.header, headers); !read)
    return Status::failure(ioFailure("Read error on", b.header, read));
  const uint64_t textBlocks =
      static_cast<uint64_t>(std::max<int64_t>(fileSize(b.text), 0)) / TextBlock::kSize;
  uint32_t marked = 0;
  std::string index, toIndex;
  InfoFromHeaders counted;
  for (size_t at = 0; at + MessageHeader::kSize <= headers.size(); at += MessageHeader::kSize) {
    uint8_t* h = reinterpret_cast<uint8_t*>(headers.data() + at);
    MessageHeader header = MessageHeader::decode(h);
    if (!(h[24] & MessageAttribute::Deleted) && header.blockCount != 0 &&
        uint64_t{header.startBlock} + header.blockCount > textBlocks) {
      h[24] |= MessageAttribute::Deleted;
      ++marked;
    }
    uint8_t indexBytes[MessageIndexEntry::kSize], toIndexBytes[ToIndexEntry::kSize];
    encodeIndexEntries(h, indexBytes, toIndexBytes);
    index.append(reinterpret_cast<const char*>(indexBytes), sizeof indexBytes);
    toIndex.append(reinterpret_cast<const char*>(toIndexBytes), sizeof toIndexBytes);
    counted.add(h);
  }
  uint8_t oldInfo[MessageInfo::kSize] = {};
  std::copy_n(recordedInfo.begin(), std::min(recordedInfo.size(), sizeof oldInfo), oldInfo);
  uint8_t infoBytes[MessageInfo::kSize];
  counted.info(MessageInfo::decode(oldInfo)).encode(infoBytes);
  std::string info(reinterpret_cast<const char*>(infoBytes), sizeof infoBytes);
  if (marked != 0)
    if (Status f = writeFileAnew(b.header, headers); !f.ok()) return f;
  for (auto [path, bytes] :
       {std::pair{&b.index, &index}, std::pair{&b.toIndex, &toIndex}, std::pair{&b.info, &info}})
    if (Status f = writeFileAnew(*path, *bytes); !f.ok()) return f;
  done = "the base was cut to its whole records, " +
         (marked == 1 ? std::string("1 message whose text was lost was")
                      : std::to_string(marked) + " messages whose text was lost were") +
         " marked deleted, and " + fileName(b.index) + ", " + fileName(b.toIndex) + " and " +
         fileName(b.info) + " were written anew from the headers";
  return Status();
}

Status restoreInfo(const std::string& path, const std::string& bytes) {
  File file;
  if (IoResult opened = file.open(path, File::Mode::kReadWrite); !opened)
    return Status::failure(ioFailure("Can not open", path, opened));
  if (IoResult written = file.writeAt(0, bytes.data(), bytes.size()); !written)
    return Status::failure(ioFailure("Write error on", path, written));
  if (IoResult cut = file.truncate(static_cast<int64_t>(bytes.size())); !cut)
    return Status::failure(ioFailure("Write error on", path, cut));
  if (IoResult synced = file.sync(); !synced)
    return Status::failure(ioFailure("Write error on", path, synced));
  if (IoResult closed = file.close(); !closed)
    return Status::failure(ioFailure("Write error on", path, closed));
  return Status();
}

// Lists the names of `dir` that match the mask.
Status listed(const std::string& dir, std::string_view mask, std::vector<std::string>& names) {
  IoResult read = listFiles(dir, mask, names);
  return read ? Status() : Status::failure(ioFailure("Can not read directory", dir, read));
}

// The temporary names of the toss's netmail files in `dir`: "N.msg.mvtmp".
Status netmailTemporaries(const std::string& dir, std::vector<std::string>& temporaries) {
  std::vector<std::string> names;
  if (Status f = listed(dir, std::string("*.msg") + kTemporarySuffix, names); !f.ok()) return f;
  for (std::string& name : names)
    if (name.find_first_not_of("0123456789") == name.find('.') && name.find('.') != 0)
      temporaries.push_back(joinPath(dir, name));
  return Status();
}

// Removes the netmail files that are the same file as one of the temporary
// names (the group's own, published under their numbers), then those names.
Status takeBackNetmail(const std::string& dir) {
  std::vector<std::string> temporaries, names;
  if (Status f = netmailTemporaries(dir, temporaries); !f.ok()) return f;
  if (temporaries.empty()) return Status();
  if (Status f = listed(dir, "*.msg", names); !f.ok()) return f;
  for (const std::string& name : names) {
    std::string published = joinPath(dir, name);
    for (const std::string& temporary : temporaries)
      if (sameFile(temporary, published))
        if (Status f = removeIfThere(published); !f.ok()) return f;
  }
  for (const std::string& temporary : temporaries)
    if (Status f = removeIfThere(temporary); !f.ok()) return f;
  return syncDir(dir);
}

// Removes the temporary names of a stored group's netmail, and brings the
// removals to the disk before the journal goes: a name that came back after a
// crash would count as a netmail file of the next group, whose taking back
// would remove the stored file.
Status clearNetmailTemporaries(const std::string& dir) {
  std::vector<std::string> temporaries;
  if (Status f = netmailTemporaries(dir, temporaries); !f.ok()) return f;
  for (const std::string& temporary : temporaries)
    if (Status f = removeIfThere(temporary); !f.ok()) return f;
  return temporaries.empty() ? Status() : syncDir(dir);
}

// A packet's own path, from its working path.
std::string ownPath(const std::string& working) {
  return working.substr(0, working.size() - (sizeof kWorkingSuffix - 1));
}

std::string packetList(const TossJournal& journal) {
  std::string list;
  for (size_t i = 0; i < journal.packets.size(); ++i)
    list += (i == 0                            ? ""
             : i + 1 == journal.packets.size() ? " and "
                                               : ", ") +
            fileName(journal.packets[i].packet);
  return list;
}

}  // namespace

Status removeNetmail(const std::string& temporary, const std::string& published) {
  if (!published.empty() && pathExists(temporary) && sameFile(temporary, published))
    if (Status f = removeIfThere(published); !f.ok()) return f;
  return removeIfThere(temporary);
}

Status restorePacketName(const TossedPacket& packet, std::string& packetName) {
  packetName = packet.packet;
  if (!pathExists(packet.working)) return Status();
  std::string name;
  if (IoResult renamed = renameToFreeName(packet.working, packet.packet, name); !renamed)
    return Status::failure(renameFailure(packet.working, name, renamed));
  packetName = name;
  return syncDir(parentDirectory(name));
}

std::string tossJournalPath(const std::string& baseDirectory) {
  return joinPath(baseDirectory, kTossJournalName);
}

IoResult TossJournalWriter::begin(const std::string& path, const TossJournal& start) {
  if (IoResult created = writer_.create(path, kKind, kVersion); !created) return created;
  if (IoResult appended = writer_.append(kBegin, beginPayload(start)); !appended) return appended;
  if (!start.inbound.empty())
    if (IoResult appended = writer_.append(kGroup, PayloadWriter().text(start.inbound).bytes()); !appended)
      return appended;
  if (IoResult synced = writer_.sync(); !synced) return synced;
  return syncDirectory(parentDirectory(path));
}

IoResult TossJournalWriter::addPacket(const TossedPacket& packet) {
  return writer_.append(kPacket, PayloadWriter().text(packet.packet).text(packet.working).bytes());
}

IoResult TossJournalWriter::addSetAside(const SetAsidePacket& packet) {
  return writer_.append(kSetAside,
                        PayloadWriter().text(packet.working).text(packet.path).text(packet.reason).bytes());
}

IoResult TossJournalWriter::commit() {
  if (IoResult appended = writer_.append(kCommit, ""); !appended) return appended;
  return writer_.sync();
}

Status takeBackGroup(const TossJournal& journal, const std::string& netmailDirectory,
                     std::vector<RestoredPacket>& restored, std::string* repaired) {
  const BaseFileNames& b = journal.base;
  const BaseCut& c = journal.cut;
  std::string lost;
  for (auto [path, size] : {std::pair{&b.header, c.headerSize}, std::pair{&b.text, c.textSize},
                            std::pair{&b.index, c.indexSize}, std::pair{&b.toIndex, c.toIndexSize}})
    if (Status f = cutBack(*path, size, lost); !f.ok()) return f;
  if (Status f = cutDupeRing(journal.dupeRing, journal.dupeRingLength); !f.ok()) return f;
  if (lost.empty()) {
    if (Status f = restoreInfo(b.info, c.info); !f.ok()) return f;
  } else {
    // A power cut took writes away that the journal counted on; the point goes
    // on with the base as the headers that reached the disk give it.
    std::string done;
    if (Status f = rebuildFromHeaders(b, c.info, done); !f.ok()) return f;
    if (repaired)
      *repaired =
          "writes were lost in a power cut (" + lost + " shorter than the toss journal recorded): " + done;
  }
  if (journal.inbound.empty()) return Status();
  if (Status f = takeBackNetmail(netmailDirectory); !f.ok()) return f;
  std::vector<std::string> working;
  if (Status f = listed(journal.inbound, std::string("*") + kWorkingSuffix, working); !f.ok()) return f;
  for (const std::string& name : working) {
    std::string working = joinPath(journal.inbound, name);
    std::string packetName;
    TossedPacket packet{ownPath(working), working};
    if (Status f = restorePacketName(packet, packetName); !f.ok()) return f;
    restored.push_back({packet.packet, packetName});
  }
  return Status();
}

Status finishCommittedGroup(const TossJournal& journal, const std::string& netmailDirectory) {
  if (journal.inbound.empty()) return Status();
  if (Status f = clearNetmailTemporaries(netmailDirectory); !f.ok()) return f;
  for (const SetAsidePacket& packet : journal.setAside) {
    // Set aside already when a run died between the rename and the journal's removal.
    if (!pathExists(packet.working)) continue;
    if (Status f = setAside(packet.working, packet.path, packet.reason).failure; !f.ok()) return f;
  }
  for (const TossedPacket& packet : journal.packets)
    if (Status f = removeIfThere(packet.working); !f.ok()) return f;
  return syncDir(journal.inbound);
}

Status removeJournal(const std::string& path) {
  if (Status f = removeIfThere(path); !f.ok()) return f;
  return syncDir(parentDirectory(path));
}

JournalRecovery applyTossJournal(const std::string& baseDirectory, const std::string& netmailDirectory) {
  JournalRecovery recovery;
  std::string path = tossJournalPath(baseDirectory);
  JournalContents contents = readJournal(
      path, kKind, std::string{kBegin, kNetmail, kSetAsideOne, kGroup, kPacket, kSetAside, kCommit},
      kOldestVersion, kVersion);
  // From format 3 on only the start records are synced before the group's
  // changes; the records after them reach the disk with the commit mark. A
  // crash before it can leave them torn or garbled: the journal then ends
  // there, without its commit mark, and the group is taken back.
  if (contents.status == JournalContents::Status::kDamaged && contents.version >= 3 &&
      contents.damagedRecord != SIZE_MAX && contents.damagedRecord >= kSyncedStartRecords)
    contents.status = JournalContents::Status::kRead;
  if (contents.status == JournalContents::Status::kDamaged) {
    recovery.found = true;
    recovery.failure = Status::failure(journalRefusal("toss", path, contents.problem));
    return recovery;
  }
  if (contents.status == JournalContents::Status::kRead) {
    recovery.found = true;
    TossJournal journal;
    recovery.failure = readTossJournal(path, contents, journal);
    if (!recovery.failure.ok()) return recovery;
    bool posted = journal.inbound.empty();
    if (journal.committed) {
      recovery.failure = finishCommittedGroup(journal, netmailDirectory);
      recovery.done.push_back(posted ? "Posted message was stored whole, its journal is cleared"
                                     : "Toss of " + packetList(journal) +
                                           " was complete, its journal is cleared");
      for (const SetAsidePacket& packet : journal.setAside)
        recovery.done.push_back(fileName(ownPath(packet.working)) + " set aside as " + fileName(packet.path) +
                                ": " + packet.reason);
    } else if (journal.begun) {
      std::vector<RestoredPacket> restored;
      std::string repaired;
      recovery.failure = takeBackGroup(journal, netmailDirectory, restored, &repaired);
      if (posted) {
        recovery.done.push_back("Unfinished post taken back");
      } else if (restored.empty()) {
        recovery.done.push_back("Unfinished toss taken back");
      } else {
        for (const RestoredPacket& packet : restored)
          recovery.done.push_back("Unfinished toss of " + fileName(packet.packet) + " taken back, " +
                                  fileName(packet.name) + " is tossed again");
      }
      if (!repaired.empty()) recovery.done.back() += "; " + repaired;
    } else {
      recovery.done.push_back("Toss journal without a packet removed");
    }
    if (!recovery.failure.ok()) return recovery;
    recovery.failure = removeJournal(path);
    if (!recovery.failure.ok()) return recovery;
  }
  // Temporary netmail files that no journal names any more are leftovers of a
  // run that was killed before it recorded them; no run is writing them now.
  recovery.failure = removeLeftovers(netmailDirectory, kTemporarySuffix);
  return recovery;
}

}  // namespace mv
