#include "tosser/scan/scan_journal.h"

#include <algorithm>

#include "common/io_error.h"
#include "common/recovery_steps.h"
#include "common/temporary_names.h"
#include "common/toss_journal.h"
#include "tosser/scan/bundle_packets.h"
#include "tosser/scan/netmail_export.h"

namespace mv {
namespace {

constexpr char kKind = 'S';
constexpr char kPacket = 'P';   // route, temporary path, own path, whether it is bundled
constexpr char kMarks = 'M';    // (position, number) pairs
constexpr char kNetmail = 'N';  // a netmail file to mark sent: path, header CRC, whether to kill it
constexpr char kEnd = 'E';      // the headers' file: the journal is whole
constexpr char kPacked = 'K';   // the index of a packet the packer has taken
constexpr size_t kMarksPerRecord = 4096;

// What the journal's records say; false with `problem` set when they do not fit
// together. `complete` tells whether its end record is there.
bool parseScanJournal(const JournalContents& contents, ScanJournal& journal, bool& complete,
                      std::string& problem) {
  complete = false;
  for (const JournalRecord& r : contents.records) {
    PayloadReader p(r.payload);
    if ((r.type == kPacked) != complete) {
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
      journal.packets[index].packed = true;
    }
    if (!p.complete()) {
      problem = "a record does not fit";
      return false;
    }
  }
  return true;
}

std::string syncOutbound(const Run& run) { return syncDir(run.config.OutboundPath); }

// Gives a complete packet its own name (replacing a file of that name, as a new
// packet does).
std::string publishPacket(const JournalPacket& packet) {
  if (!pathExists(packet.temporary)) return "";
  if (IoResult renamed = renameFile(packet.temporary, packet.path); !renamed)
    return renameFailure(packet.temporary, packet.path, renamed);
  return "";
}

std::string fileName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

IoResult notePacked(JournalWriter& writer, size_t index) {
  if (IoResult appended = writer.append(kPacked, PayloadWriter().dword(static_cast<uint32_t>(index)).bytes());
      !appended)
    return appended;
  return writer.sync();
}

// Bundles one packet: its own name first, then the packer, then the record
// that the packer has it, then the packet goes.
std::string bundleJournalPacket(Scan& scan, JournalWriter& writer, JournalPacket& packet, size_t index) {
  if (std::string failure = publishPacket(packet); !failure.empty()) return failure;
  // A packet that is neither under its temporary nor its own name has already
  // gone into a bundle.
  if (pathExists(packet.path)) {
    if (std::string failure = syncOutbound(scan.run); !failure.empty()) return failure;
    if (std::string failure = bundlePacket(scan, packet.route, fileName(packet.path)); !failure.empty())
      return failure;
    if (IoResult noted = notePacked(writer, index); !noted)
      return ioFailure("Write error on", writer.path(), noted);
  }
  packet.packed = true;
  return removeIfThere(packet.path);
}

// One packet of the journal: given its own name when it stays in the outbound
// or waits for a busy boss (then it goes into `left`), else bundled, or its
// files removed when the packer has it already.
std::string finishPacket(Scan& scan, JournalWriter& writer, JournalPacket& packet, size_t index,
                         const BusyFlags& flags, std::vector<JournalPacket>& left) {
  if (!packet.bundle) return publishPacket(packet);
  if (flags.busy[packet.route]) {
    // Under its own name, so that it is no leftover to delete.
    left.push_back(packet);
    return publishPacket(packet);
  }
  if (!packet.packed) return bundleJournalPacket(scan, writer, packet, index);
  if (std::string failure = removeIfThere(packet.temporary); !failure.empty()) return failure;
  return removeIfThere(packet.path);
}

// finishJournalPackets, the packets kept for a busy boss going into `left`.
std::string finishEveryPacket(Scan& scan, JournalWriter& writer, ScanJournal& journal, BusyFlags& flags,
                              std::vector<JournalPacket>& left) {
  for (size_t i = 0; i < journal.packets.size(); ++i)
    if (std::string failure = finishPacket(scan, writer, journal.packets[i], i, flags, left);
        !failure.empty())
      return failure;
  if (!journal.packets.empty())
    if (std::string failure = syncOutbound(scan.run); !failure.empty()) return failure;
  for (auto& [name, flag] : flags.held)
    if (std::string failure = flag.release(); !failure.empty()) return failure;
  if (IoResult closed = writer.close(); !closed) return ioFailure("Write error on", writer.path(), closed);
  return left.empty() ? removeJournal(writer.path()) : "";
}

// Applies a whole journal that a scan left behind: the marks, then the packets.
JournalFinish applyScanJournal(Scan& scan, const std::string& path, int64_t wholeLength,
                               ScanJournal& journal) {
  JournalWriter writer;
  if (IoResult opened = writer.reopen(path, wholeLength); !opened)
    return {ioFailure("Can not open", path, opened), {}};
  if (std::string failure = clearJournalMarks(scan, journal); !failure.empty()) return {failure, {}};
  BusyFlags flags;
  if (std::string failure = holdBusyFlags(scan, journal, flags); !failure.empty()) return {failure, {}};
  JournalFinish finish = finishJournalPackets(scan, writer, journal, flags);
  if (finish.failure.empty())
    showAndLog(scan.run,
               "Unfinished scan completed: " + std::to_string(journal.marks.size() + journal.netmail.size()) +
                   " messages marked, " + std::to_string(journal.packets.size() - finish.left.size()) +
                   " packets done");
  return finish;
}

}  // namespace

std::string scanJournalPath(const std::string& baseDirectory) {
  return joinPath(baseDirectory, kScanJournalName);
}

IoResult writeScanJournal(JournalWriter& writer, const std::string& path, const ScanJournal& journal) {
  if (IoResult created = writer.create(path, kKind); !created) return created;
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
  if (IoResult synced = writer.sync(); !synced) return synced;
  return syncDirectory(parentDirectory(path));
}

std::string clearJournalMarks(Scan& scan, const ScanJournal& journal) {
  if (std::string failure = clearExportMarks(journal.headers, journal.marks); !failure.empty())
    return failure;
  for (const SentNetmail& netmail : journal.netmail)
    if (std::string failure = markNetmailSent(netmail); !failure.empty()) return failure;
  return journal.netmail.empty() ? "" : syncDir(scan.run.config.NetmailPath);
}

std::string holdBusyFlags(Scan& scan, const ScanJournal& journal, BusyFlags& flags) {
  if (!scan.run.config.Binkley) return "";
  std::vector<std::string> busyNames;
  for (const JournalPacket& packet : journal.packets) {
    if (!packet.bundle || packet.packed) continue;
    const AddressEntry& entry = scan.run.config.Aka[packet.route];
    std::string name = busyFlagName(entry);
    bool held =
        std::any_of(flags.held.begin(), flags.held.end(), [&name](const auto& f) { return f.first == name; });
    bool busy = std::find(busyNames.begin(), busyNames.end(), name) != busyNames.end();
    if (!held && !busy) {
      BusyFlag flag;
      if (std::string failure = holdBusyFlag(scan, name, busyFlagWait(), flag); !failure.empty())
        return failure;
      busy = !flag.held();
      if (busy) busyNames.push_back(name);
      else flags.held.emplace_back(name, std::move(flag));
    }
    if (busy && !flags.busy[packet.route]) {
      flags.busy[packet.route] = true;
      showAndLog(scan.run,
                 "The mailer is busy with " + entry.BossText + ", its packet waits for the next scan");
    }
  }
  return "";
}

JournalFinish finishJournalPackets(Scan& scan, JournalWriter& writer, ScanJournal& journal,
                                   BusyFlags& flags) {
  JournalFinish finish;
  finish.failure = finishEveryPacket(scan, writer, journal, flags, finish.left);
  return finish;
}

JournalFinish finishScanJournal(Scan& scan) {
  Run& run = scan.run;
  std::string path = scanJournalPath(run.config.QbbsPath);
  JournalContents contents = readJournal(path, kKind, std::string{kPacket, kMarks, kNetmail, kEnd, kPacked});
  ScanJournal journal;
  bool complete = false;
  std::string problem = contents.problem;
  if (contents.status == JournalContents::Status::kRead &&
      !parseScanJournal(contents, journal, complete, problem))
    contents.status = JournalContents::Status::kDamaged;
  if (contents.status == JournalContents::Status::kDamaged)
    return {journalRefusal("scan", path, problem), {}};
  JournalFinish finish;
  if (contents.status == JournalContents::Status::kRead && !complete) {
    // Written only in part: the marks are all still set.
    if (finish.failure = removeJournal(path); !finish.failure.empty()) return finish;
    showAndLog(run, "Unfinished scan dropped, its messages are exported again");
  } else if (contents.status == JournalContents::Status::kRead) {
    if (finish = applyScanJournal(scan, path, contents.wholeLength, journal); !finish.failure.empty())
      return finish;
  }
  // Temporary packets that no journal holds any more.
  finish.failure = removeLeftovers(run.config.OutboundPath, kTemporarySuffix);
  if (finish.failure.empty() && run.config.Binkley) finish.failure = removeLeftoverBusyFlags(scan);
  return finish;
}

}  // namespace mv
