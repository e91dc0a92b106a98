#include "common/toss_journal.h"

#include <cerrno>

#include "common/free_names.h"
#include "common/io_error.h"
#include "common/recovery_steps.h"
#include "common/set_aside.h"

namespace mv {
namespace {

constexpr char kKind = 'T';
constexpr char kBegin = 'B';
constexpr char kNetmail = 'N';
constexpr char kCommit = 'C';
constexpr char kSetAside = 'A';  // from format 2 on
constexpr uint16_t kVersion = 2;
constexpr uint16_t kOldestVersion = 1;

std::string beginPayload(const TossJournal& j) {
  PayloadWriter p;
  p.text(j.packet).text(j.working);
  p.text(j.base.header).text(j.base.text).text(j.base.index).text(j.base.toIndex).text(j.base.info);
  p.quad(static_cast<uint64_t>(j.cut.headerSize)).quad(static_cast<uint64_t>(j.cut.textSize));
  p.quad(static_cast<uint64_t>(j.cut.indexSize)).quad(static_cast<uint64_t>(j.cut.toIndexSize));
  p.text(j.cut.info);
  return p.bytes();
}

bool readBegin(const std::string& payload, TossJournal& j) {
  PayloadReader p(payload);
  j.packet = p.text();
  j.working = p.text();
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
  return p.complete();
}

// Reads the journal into `journal`; empty, or why it cannot be trusted.
std::string readTossJournal(const std::string& path, const JournalContents& contents, TossJournal& journal) {
  std::string damagedText = "The toss journal " + path + " is damaged: ";
  for (size_t i = 0; i < contents.records.size(); ++i) {
    const JournalRecord& r = contents.records[i];
    bool inOrder = (r.type == kBegin) == (i == 0) && !journal.committed;
    if (!inOrder) return damagedText + "its records are out of order";
    if (r.type == kBegin) {
      if (!readBegin(r.payload, journal)) return damagedText + "its start record does not fit";
      journal.begun = true;
    } else if (r.type == kNetmail) {
      PayloadReader p(r.payload);
      JournalNetmail n{p.text(), p.text()};
      if (!p.complete()) return damagedText + "a netmail record does not fit";
      journal.netmail.push_back(std::move(n));
    } else if (r.type == kSetAside) {
      PayloadReader p(r.payload);
      journal.setAside = p.text();
      journal.setAsideReason = p.text();
      if (!p.complete() || journal.setAside.empty()) return damagedText + "a set-aside record does not fit";
    } else {
      journal.committed = true;
    }
  }
  return "";
}

// Cuts one record file back to its size at the cut.
std::string cutBack(const std::string& path, int64_t size) {
  File file;
  if (IoResult opened = file.open(path, File::Mode::kReadWrite); !opened)
    return ioFailure("Can not open", path, opened);
  if (file.size() < size)
    return path + " is shorter than the toss journal says it was; it was changed by another program";
  if (file.size() > size)
    if (IoResult cut = file.truncate(size); !cut) return ioFailure("Write error on", path, cut);
  if (IoResult synced = file.sync(); !synced) return ioFailure("Write error on", path, synced);
  if (IoResult closed = file.close(); !closed) return ioFailure("Write error on", path, closed);
  return "";
}

std::string restoreInfo(const std::string& path, const std::string& bytes) {
  File file;
  if (IoResult opened = file.open(path, File::Mode::kReadWrite); !opened)
    return ioFailure("Can not open", path, opened);
  if (IoResult written = file.writeAt(0, bytes.data(), bytes.size()); !written)
    return ioFailure("Write error on", path, written);
  if (IoResult cut = file.truncate(static_cast<int64_t>(bytes.size())); !cut)
    return ioFailure("Write error on", path, cut);
  if (IoResult synced = file.sync(); !synced) return ioFailure("Write error on", path, synced);
  if (IoResult closed = file.close(); !closed) return ioFailure("Write error on", path, closed);
  return "";
}

// Removes the published netmail files that are the packet's own (the same file
// as their temporary name), then the temporary names.
std::string removeNetmail(const TossJournal& journal) {
  if (journal.netmail.empty()) return "";
  for (const JournalNetmail& n : journal.netmail)
    if (pathExists(n.temporary) && sameFile(n.temporary, n.published))
      if (std::string f = removeIfThere(n.published); !f.empty()) return f;
  for (const JournalNetmail& n : journal.netmail)
    if (std::string f = removeIfThere(n.temporary); !f.empty()) return f;
  return syncDir(parentDirectory(journal.netmail.front().temporary));
}

}  // namespace

std::string restorePacketName(const TossJournal& journal, std::string& packetName) {
  packetName = journal.packet;
  if (!pathExists(journal.working)) return "";
  std::string name;
  if (IoResult renamed = renameToFreeName(journal.working, journal.packet, name); !renamed)
    return renameFailure(journal.working, name, renamed);
  packetName = name;
  return syncDir(parentDirectory(name));
}

namespace {

std::string fileName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

}  // namespace

std::string tossJournalPath(const std::string& baseDirectory) {
  return joinPath(baseDirectory, kTossJournalName);
}

IoResult TossJournalWriter::begin(const std::string& path, const TossJournal& start) {
  if (IoResult created = writer_.create(path, kKind, kVersion); !created) return created;
  if (IoResult appended = writer_.append(kBegin, beginPayload(start)); !appended) return appended;
  if (IoResult synced = writer_.sync(); !synced) return synced;
  return syncDirectory(parentDirectory(path));
}

IoResult TossJournalWriter::addNetmail(const JournalNetmail& netmail) {
  if (IoResult appended =
          writer_.append(kNetmail, PayloadWriter().text(netmail.temporary).text(netmail.published).bytes());
      !appended)
    return appended;
  return writer_.sync();
}

IoResult TossJournalWriter::addSetAside(const std::string& path, const std::string& reason) {
  if (IoResult appended = writer_.append(kSetAside, PayloadWriter().text(path).text(reason).bytes());
      !appended)
    return appended;
  return writer_.sync();
}

IoResult TossJournalWriter::commit() {
  if (IoResult appended = writer_.append(kCommit, ""); !appended) return appended;
  return writer_.sync();
}

std::string takeBackPacket(const TossJournal& journal, std::string& packetName) {
  const BaseFileNames& b = journal.base;
  const BaseCut& c = journal.cut;
  for (auto [path, size] : {std::pair{&b.header, c.headerSize}, std::pair{&b.text, c.textSize},
                            std::pair{&b.index, c.indexSize}, std::pair{&b.toIndex, c.toIndexSize}})
    if (std::string f = cutBack(*path, size); !f.empty()) return f;
  if (std::string f = restoreInfo(b.info, c.info); !f.empty()) return f;
  if (std::string f = removeNetmail(journal); !f.empty()) return f;
  return restorePacketName(journal, packetName);
}

std::string finishCommittedPacket(const TossJournal& journal, std::string* setAsideAs) {
  for (const JournalNetmail& n : journal.netmail)
    if (std::string f = removeIfThere(n.temporary); !f.empty()) return f;
  if (journal.working.empty()) return "";
  if (!journal.setAside.empty()) {
    // Set aside once already when a run dies between the rename and the journal's removal.
    if (!pathExists(journal.working)) return "";
    SetAsideOutcome outcome = setAside(journal.working, journal.setAside, journal.setAsideReason);
    if (setAsideAs) *setAsideAs = outcome.path;
    return outcome.failure;
  }
  if (std::string f = removeIfThere(journal.working); !f.empty()) return f;
  return syncDir(parentDirectory(journal.working));
}

std::string removeJournal(const std::string& path) {
  if (std::string f = removeIfThere(path); !f.empty()) return f;
  return syncDir(parentDirectory(path));
}

JournalRecovery applyTossJournal(const std::string& baseDirectory, const std::string& netmailDirectory) {
  JournalRecovery recovery;
  std::string path = tossJournalPath(baseDirectory);
  JournalContents contents =
      readJournal(path, kKind, std::string{kBegin, kNetmail, kSetAside, kCommit}, kOldestVersion, kVersion);
  if (contents.status == JournalContents::Status::kDamaged) {
    recovery.found = true;
    recovery.failure = journalRefusal("toss", path, contents.problem);
    return recovery;
  }
  if (contents.status == JournalContents::Status::kRead) {
    recovery.found = true;
    TossJournal journal;
    recovery.failure = readTossJournal(path, contents, journal);
    if (!recovery.failure.empty()) return recovery;
    bool posted = journal.packet.empty();
    if (journal.committed) {
      std::string setAsideAs;
      recovery.failure = finishCommittedPacket(journal, &setAsideAs);
      recovery.done = posted
                          ? "Posted message was stored whole, its journal is cleared"
                          : "Toss of " + fileName(journal.packet) + " was complete, its journal is cleared";
      if (!setAsideAs.empty())
        recovery.done += "; " + fileName(journal.packet) + " set aside as " + fileName(setAsideAs) + ": " +
                         journal.setAsideReason;
    } else if (journal.begun) {
      std::string packetName;
      recovery.failure = takeBackPacket(journal, packetName);
      recovery.done = posted ? "Unfinished post taken back"
                             : "Unfinished toss of " + fileName(journal.packet) + " taken back, " +
                                   fileName(packetName) + " is tossed again";
    } else {
      recovery.done = "Toss journal without a packet removed";
    }
    if (!recovery.failure.empty()) return recovery;
    recovery.failure = removeJournal(path);
    if (!recovery.failure.empty()) return recovery;
  }
  // Temporary netmail files that no journal names any more are leftovers of a
  // run that was killed before it recorded them; no run is writing them now.
  recovery.failure = removeLeftovers(netmailDirectory, kTemporarySuffix);
  return recovery;
}

}  // namespace mv
