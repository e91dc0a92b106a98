#include "delivery/scan_journal.h"

#include <algorithm>

#include "common/config_record.h"
#include "common/temporary_names.h"
#include "platform/files.h"

namespace mv {
namespace {

constexpr char kKind = 'S';
constexpr char kPacket = 'P';   // route, temporary path, own path, whether it is bundled
constexpr char kMarks = 'M';    // (position, number) pairs
constexpr char kNetmail = 'N';  // a netmail file to mark sent: path, header CRC, whether to kill it
constexpr char kEnd = 'E';      // the headers' file: the journal is whole
constexpr char kPacked = 'K';   // the index of a packet the packer has taken
constexpr char kBundle = 'B';   // the index of a packet and the new bundle being made for it
// 1: without the records of new bundles.
constexpr uint16_t kScanJournalVersion = 2;
constexpr size_t kMarksPerRecord = 4096;

// What the journal's records say; false with `problem` set when they do not fit
// together. `complete` tells whether its end record is there.
bool parseScanJournal(const JournalContents& contents, ScanJournal& journal, bool& complete,
                      std::string& problem) {
  complete = false;
  for (const JournalRecord& r : contents.records) {
    PayloadReader p(r.payload);
    if ((r.type == kPacked || r.type == kBundle) != complete) {
      problem = "its records are out of order";
      return false;
    }
    if (r.type == kPacket) {
      JournalPacket packet;
      packet.route = p.word();
      packet.temporary = p.text();
      packet.path = p.text();
      packet.bundle = p.word() != 0;
      if (packet.route >= kAddressEntries) {
        problem = "a packet record names no route";
        return false;
      }
      journal.packets.push_back(std::move(packet));
    } else if (r.type == kMarks) {
      // Pairs of a double word and a word, read in order.
      for (size_t n = r.payload.size() / 6; n > 0; --n) {
        ExportMark mark;
        mark.position = p.dword();
        mark.number = p.word();
        journal.marks.push_back(mark);
      }
    } else if (r.type == kNetmail) {
      SentNetmail netmail;
      netmail.path = p.text();
      netmail.headerCrc = p.dword();
      netmail.kill = p.word() != 0;
      journal.netmail.push_back(std::move(netmail));
    } else if (r.type == kEnd) {
      journal.headers = p.text();
      complete = true;
    } else {
      uint32_t index = p.dword();
      if (index >= journal.packets.size()) {
        problem = "a record names a packet it does not hold";
        return false;
      }
      if (r.type == kPacked) journal.packets[index].packed = true;
      else journal.packets[index].newBundle = p.text();
    }
    if (!p.complete()) {
      problem = "a record does not fit";
      return false;
    }
  }
  return true;
}

// Writes the whole journal into a new file and brings it to the disk.
IoResult writeJournalRecords(JournalWriter& writer, const std::string& path, const ScanJournal& journal) {
  if (IoResult created = writer.create(path, kKind, kScanJournalVersion); !created) return created;
  for (const JournalPacket& packet : journal.packets) {
    PayloadWriter p;
    p.word(static_cast<uint16_t>(packet.route))
        .text(packet.temporary)
        .text(packet.path)
        .word(packet.bundle ? 1 : 0);
    if (IoResult appended = writer.append(kPacket, p.bytes()); !appended) return appended;
  }
  for (size_t i = 0; i < journal.marks.size(); i += kMarksPerRecord) {
    PayloadWriter p;
    for (size_t j = i; j < std::min(journal.marks.size(), i + kMarksPerRecord); ++j)
      p.dword(journal.marks[j].position).word(journal.marks[j].number);
    if (IoResult appended = writer.append(kMarks, p.bytes()); !appended) return appended;
  }
  for (const SentNetmail& netmail : journal.netmail) {
    PayloadWriter p;
    p.text(netmail.path).dword(netmail.headerCrc).word(netmail.kill ? 1 : 0);
    if (IoResult appended = writer.append(kNetmail, p.bytes()); !appended) return appended;
  }
  if (IoResult appended = writer.append(kEnd, PayloadWriter().text(journal.headers).bytes()); !appended)
    return appended;
  for (size_t i = 0; i < journal.packets.size(); ++i)
    if (!journal.packets[i].newBundle.empty())
      if (IoResult appended = noteNewBundle(writer, i, journal.packets[i].newBundle); !appended)
        return appended;
  return writer.sync();
}

}  // namespace

std::string scanJournalPath(const std::string& baseDirectory) {
  return joinPath(baseDirectory, kScanJournalName);
}

std::string scanJournalTemporary(const std::string& path) { return path + kTemporarySuffix; }

ScanJournalContents readScanJournal(const std::string& path) {
  JournalContents contents =
      readJournal(path, kKind, std::string{kPacket, kMarks, kNetmail, kEnd, kPacked, kBundle},
                  kJournalVersion, kScanJournalVersion);
  ScanJournalContents read;
  read.wholeLength = contents.wholeLength;
  read.problem = contents.problem;
  bool complete = false;
  if (contents.status == JournalContents::Status::kRead &&
      !parseScanJournal(contents, read.journal, complete, read.problem))
    contents.status = JournalContents::Status::kDamaged;
  if (contents.status == JournalContents::Status::kMissing)
    read.status = ScanJournalContents::Status::kMissing;
  else if (contents.status == JournalContents::Status::kDamaged)
    read.status = ScanJournalContents::Status::kDamaged;
  else read.status = complete ? ScanJournalContents::Status::kWhole : ScanJournalContents::Status::kPartial;
  return read;
}

IoResult writeScanJournal(JournalWriter& writer, const std::string& path, const ScanJournal& journal) {
  // Written whole beside the journal it may replace (one whose packets wait
  // for a busy mailer), so that the journal is at every moment the old one or
  // the new one: one cut short would be dropped, with the marks of the old one
  // already cleared and its packets never bundled.
  std::string temporary = scanJournalTemporary(path);
  IoResult written = writeJournalRecords(writer, temporary, journal);
  if (IoResult closed = writer.close(); written && !closed) written = closed;
  int64_t length = fileSize(temporary);
  if (written) written = renameFile(temporary, path);
  if (!written) {
    static_cast<void>(removeFile(temporary));
    return written;
  }
  if (IoResult synced = syncDirectory(parentDirectory(path)); !synced) return synced;
  // The records of the packets the packer takes follow.
  return writer.reopen(path, length);
}

IoResult noteNewBundle(JournalWriter& writer, size_t index, const std::string& bundle) {
  return writer.append(kBundle, PayloadWriter().dword(static_cast<uint32_t>(index)).text(bundle).bytes());
}

IoResult notePacked(JournalWriter& writer, size_t index) {
  if (IoResult appended = writer.append(kPacked, PayloadWriter().dword(static_cast<uint32_t>(index)).bytes());
      !appended)
    return appended;
  return writer.sync();
}

}  // namespace mv
