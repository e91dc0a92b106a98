#include "tosser/scan/scan_journal.h"

#include <algorithm>

#include "common/io_error.h"
#include "common/recovery_steps.h"
#include "common/temporary_names.h"
#include "common/toss_journal.h"
#include "tosser/scan/bundle_check.h"
#include "tosser/scan/bundle_packets.h"
#include "tosser/scan/bundle_records.h"
#include "tosser/scan/mail_flow.h"
#include "tosser/scan/netmail_export.h"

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

std::string syncOutbound(const Run& run) { return syncDir(run.config.OutboundPath); }

// Gives a complete packet its own name (replacing a file of that name, as a new
// packet does).
std::string publishPacket(const JournalPacket& packet) {
  if (!pathExists(packet.temporary)) return "";
  if (IoResult renamed = renameFile(packet.temporary, packet.path); !renamed)
    return renameFailure(packet.temporary, packet.path, renamed);
  return "";
}

std::string scanJournalTemporary(const std::string& path) { return path + kTemporarySuffix; }

IoResult appendNewBundle(JournalWriter& writer, size_t index, const std::string& bundle) {
  return writer.append(kBundle, PayloadWriter().dword(static_cast<uint32_t>(index)).text(bundle).bytes());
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
      if (IoResult appended = appendNewBundle(writer, i, journal.packets[i].newBundle); !appended)
        return appended;
  return writer.sync();
}

// What a killed scan left in the outbound and the routes' bundle directories:
// temporary packets that no journal holds any more, copies of bundles, check
// directories, busy flags not yet linked. Empty, or what failed.
std::string removeScanLeftovers(const ConfigRecord& config) {
  std::vector<std::string> dirs{config.OutboundPath};
  for (int route = 0; route < kAddressEntries; ++route) {
    std::string dir = bundleDirectory(config, route);
    if (config.Aka[route].inUse() && isDirectory(dir) &&
        std::find(dirs.begin(), dirs.end(), dir) == dirs.end())
      dirs.push_back(dir);
  }
  for (const std::string& dir : dirs) {
    if (std::string failure = removeLeftovers(dir, kTemporarySuffix); !failure.empty()) return failure;
    if (std::string failure = removeCheckLeftovers(dir); !failure.empty()) return failure;
  }
  return "";
}

IoResult notePacked(JournalWriter& writer, size_t index) {
  if (IoResult appended = writer.append(kPacked, PayloadWriter().dword(static_cast<uint32_t>(index)).bytes());
      !appended)
    return appended;
  return writer.sync();
}

// Bundles one packet: its own name first, then the bundle, then the record
// that the bundle has it, then the packet goes. A packet that no bundle can take
// now goes into `left`. Its own name is for the packer: should a power cut take
// it away, the journal still names the temporary one, and the next scan gives
// the packet its name again or, once it is packed, removes it under either.
std::string bundleJournalPacket(Scan& scan, JournalWriter& writer, JournalPacket& packet, size_t index,
                                std::vector<JournalPacket>& left) {
  if (std::string failure = publishPacket(packet); !failure.empty()) return failure;
  // A packet that is neither under its temporary nor its own name has already
  // gone into a bundle.
  if (pathExists(packet.path)) {
    auto noteNewBundle = [&writer, &packet, index](const std::string& bundle) {
      packet.newBundle = bundle;
      IoResult noted = appendNewBundle(writer, index, bundle);
      if (noted) noted = writer.sync();
      return noted ? "" : ioFailure("Write error on", writer.path(), noted);
    };
    BundleOutcome bundled = bundlePacket(scan, packet.route, packet.path, packet.newBundle, noteNewBundle);
    if (!bundled.failure.empty()) return bundled.failure;
    if (bundled.waits) {
      left.push_back(packet);
      return "";
    }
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
  if (!packet.packed) return bundleJournalPacket(scan, writer, packet, index, left);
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

std::string clearJournalMarks(Scan& scan, const ScanJournal& journal) {
  if (std::string failure = clearExportMarks(journal.headers, journal.marks); !failure.empty())
    return failure;
  for (const SentNetmail& netmail : journal.netmail)
    if (std::string failure = markNetmailSent(netmail); !failure.empty()) return failure;
  return journal.netmail.empty() ? "" : syncDir(scan.run.config.NetmailPath);
}

std::string holdBusyFlags(Scan& scan, const ScanJournal& journal, BusyFlags& flags) {
  const ConfigRecord& config = scan.run.config;
  if (!config.Binkley) return "";
  std::vector<std::string> busyPaths;
  for (const JournalPacket& packet : journal.packets) {
    if (!packet.bundle || packet.packed) continue;
    if (std::string failure = prepareBundleDirectory(config, packet.route); !failure.empty()) return failure;
    std::string path = busyFlagPath(config, packet.route);
    bool held =
        std::any_of(flags.held.begin(), flags.held.end(), [&path](const auto& f) { return f.first == path; });
    bool busy = std::find(busyPaths.begin(), busyPaths.end(), path) != busyPaths.end();
    if (!held && !busy) {
      BusyFlag flag;
      if (std::string failure = holdBusyFlag(scan, path, busyFlagWait(), flag); !failure.empty())
        return failure;
      busy = !flag.held();
      if (busy) busyPaths.push_back(path);
      else flags.held.emplace_back(path, std::move(flag));
    }
    if (busy && !flags.busy[packet.route]) {
      flags.busy[packet.route] = true;
      showAndLog(scan.run, "The mailer is busy with " + config.Aka[packet.route].BossText +
                               ", its packet waits for the next scan");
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
  // A new journal, or new bundle records, that a killed scan did not finish
  // writing: the ones they were to replace still hold.
  for (const std::string& temporary :
       {scanJournalTemporary(path), bundleRecordsPath(run.config.QbbsPath) + kTemporarySuffix})
    if (std::string failure = removeIfThere(temporary); !failure.empty()) return {failure, {}};
  JournalContents contents =
      readJournal(path, kKind, std::string{kPacket, kMarks, kNetmail, kEnd, kPacked, kBundle},
                  kJournalVersion, kScanJournalVersion);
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
  finish.failure = removeScanLeftovers(run.config);
  if (finish.failure.empty() && run.config.Binkley) finish.failure = removeLeftoverBusyFlags(scan);
  return finish;
}

}  // namespace mv
