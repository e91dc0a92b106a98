#include "tosser/toss/process_packet.h"

#include "common/base_writer.h"
#include "common/cp437_upper_case.h"
#include "common/free_names.h"
#include "common/io_error.h"
#include "common/packet_reader.h"
#include "common/recovery_steps.h"
#include "common/run_lock.h"
#include "common/set_aside.h"
#include "tosser/error_exit.h"
#include "tosser/toss/echomail_toss.h"
#include "tosser/toss/netmail_import.h"
#include "tosser/toss/text_lead.h"

namespace mv {
namespace {

void openPacket(PacketReader& reader, const std::string& name, PacketHeader& header) {
  switch (reader.openPacket(name, header)) {
    case PacketOpenStatus::kOpened: return;
    case PacketOpenStatus::kShortHeader: throw PacketDamage{"damaged: shorter than a packet header"};
    case PacketOpenStatus::kRefused: throw PacketDamage{"*.pkt-open error: " + reader.status().message()};
    case PacketOpenStatus::kCannotOpen: failPacket("*.pkt-open error: " + reader.status().message());
    case PacketOpenStatus::kInsufficientSpace: failPacket("Insuffizient diskspace");
    case PacketOpenStatus::kFailed: failPacket(reader.status().message());
  }
}

// Walks the packed messages up to the terminating zero word or the end of the
// file, where the next message would begin.
void walkMessages(TossRun& toss, MessageBase& base, PacketReader& reader) {
  for (toss.messageInPacket = 1;; ++toss.messageInPacket) {
    if (reader.atEnd()) break;
    uint16_t type = reader.readWord();
    if (type == 0) break;
    requireWholeMessage(reader, [] {});
    if (type != 2) throw PacketDamage{"message type " + std::to_string(type) + " where 2 belongs"};
    PackedMessage message = reader.readMessageHeader();
    TextLead lead = readTextLead(reader);
    if (lead.isEchomail()) tossEchomail(toss, base, message, reader);
    else importNetmail(toss, message, lead, reader);
  }
  // A read error shows as zeros, which end the walk like the terminator does.
  if (!reader.status().ok()) failPacket(reader.status().message());
}

// The packet's screen output before its messages' lines.
void showInHead(TossRun& toss, const std::string& line) {
  toss.packetHead += line;
  toss.packetHead += '\n';
}

// Shows what the group's stored packets said, once the group is stored.
void showGroupScreen(TossRun& toss) {
  showText(toss.group.screen);
  toss.group.screen.clear();
}

// Ends the run with the failure; the group's stored packets and the start of
// the packet being tossed are shown first.
[[noreturn]] void haltTossing(TossRun& toss, const std::string& message, const std::string& advice = "") {
  showGroupScreen(toss);
  showText(toss.packetHead);
  toss.packetHead.clear();
  haltOnError(toss.run, message, advice);
}

// Starts a group: the base's lock, the base opened and on the disk, and the
// journal that records what it holds. Nothing has changed when this fails.
void beginGroup(TossRun& toss) {
  Run& run = toss.run;
  // The base is measured, and changed, only while no reader can write it.
  if (Status failure = toss.baseLock.acquire(run.baseFiles.info, ByteLock::Kind::kWrite, runLockWait(),
                                             [&toss] {
                                               showText(toss.packetHead);
                                               toss.packetHead.clear();
                                               showLine(kBaseLockWaitingLine);
                                             });
      !failure.ok())
    haltTossing(toss, failure.message());
  switch (toss.base.openBase(run.baseFiles)) {
    case BaseOpenStatus::kOpened: break;
    case BaseOpenStatus::kCountsDisagree:
      haltTossing(toss, "Qbbs-Message-Base corrupted, rebuilt index-files",
                  "mvbase rebuild repairs the message base");
    case BaseOpenStatus::kCannotOpen: haltTossing(toss, "Qbbs-Message-Base open error");
    case BaseOpenStatus::kReadError: haltTossing(toss, toss.base.status().message());
  }
  // What a reader wrote before the lock was taken reaches the disk before the
  // journal names the sizes it made: a power cut cannot leave the files
  // shorter than the journal says. Files of the sizes this run synced them at
  // have nothing new of such a kind.
  if (toss.syncedCut != toss.base.cut() && !toss.base.syncFiles())
    haltTossing(toss, toss.base.status().message());
  // The ring is rewritten, when it is, before the journal records its length.
  if (toss.dupes)
    if (Status failure = toss.dupes->prepare(); !failure.ok()) haltTossing(toss, failure.message());
  TossGroup& group = toss.group;
  group.journal = TossJournal{run.baseFiles,
                              toss.base.cut(),
                              run.config.InboundPath,
                              {},
                              {},
                              true,
                              false,
                              toss.dupes ? toss.dupes->path() : "",
                              toss.dupes ? toss.dupes->fileLength() : 0};
  group.packets = 0;
  group.bytes = 0;
  group.netmail.clear();
  std::string journal = tossJournalPath(run.config.QbbsPath);
  if (IoResult begun = group.writer.begin(journal, group.journal); !begun) {
    static_cast<void>(group.writer.close());
    static_cast<void>(removeJournal(journal));
    toss.base.abandon();
    toss.baseLock.release();
    haltTossing(toss, ioFailure("Write error on", journal, begun));
  }
  group.open = true;
}

// Ends the group, its journal removed, the lock given up. A committed group's
// journal that a power cut brings back is finished again by the next run,
// which finds its every step done (or by mvbase), and the base is not touched
// by that: its removal need not reach the disk now. That of a group taken back
// must, or the journal that came back would cut the base back to its sizes
// once more, with what a reader stored since.
Status closeGroup(TossRun& toss, bool committed) {
  TossGroup& group = toss.group;
  IoResult closed = group.writer.close();
  const std::string& path = group.writer.path();
  Status failure = !closed     ? Status::failure(ioFailure("Write error on", path, closed))
                   : committed ? removeIfThere(path)
                               : removeJournal(path);
  group.open = false;
  toss.baseLock.release();
  return failure;
}

// Takes back the whole group and ends the run with the failure: every packet
// of it is tossed again by the next run.
[[noreturn]] void takeBackGroupAndHalt(TossRun& toss, const std::string& message, const std::string& advice) {
  toss.base.abandon();
  std::vector<RestoredPacket> restored;
  Status left = takeBackGroup(toss.group.journal, toss.run.config.NetmailPath, restored);
  toss.group.screen.clear();
  if (left.ok()) left = closeGroup(toss, false);
  if (!left.ok()) {
    // The journal stays: the next run takes the group back.
    showText(toss.packetHead);
    toss.packetHead.clear();
    showLine("");
    showAndLog(toss.run, message);
    haltOnError(toss.run, left.message());
  }
  haltTossing(toss, message, advice);
}

// Stores the group for good: the base files, the netmail files, the inbound's
// renames and the dupe ring's new keys on the disk, then the commit mark; then
// the clearing up, which the next run finishes should this one die.
void commitGroup(TossRun& toss) {
  TossGroup& group = toss.group;
  if (!group.open) return;
  Run& run = toss.run;
  if (!toss.base.closeBase()) takeBackGroupAndHalt(toss, toss.base.status().message(), "");
  toss.syncedCut = toss.base.storedCut();
  for (const std::string& temporary : group.netmail)
    if (IoResult synced = syncFile(temporary); !synced)
      takeBackGroupAndHalt(toss, ioFailure("Netmail-file write error on", temporary, synced), "");
  IoResult synced = group.netmail.empty() ? IoResult() : syncDirectory(run.config.NetmailPath);
  if (synced) synced = syncDirectory(run.config.InboundPath);
  if (!synced)
    takeBackGroupAndHalt(toss, ioFailure("Can not write directory", run.config.InboundPath, synced), "");
  if (toss.dupes)
    if (Status failure = toss.dupes->store(); !failure.ok())
      takeBackGroupAndHalt(toss, failure.message(), "");
  if (IoResult committed = group.writer.commit(); !committed)
    takeBackGroupAndHalt(toss, ioFailure("Write error on", group.writer.path(), committed), "");
  showGroupScreen(toss);
  // A failure now leaves the committed journal, which the next run finishes.
  if (Status failure = finishCommittedGroup(group.journal, run.config.NetmailPath); !failure.ok())
    haltTossing(toss, failure.message());
  if (Status failure = closeGroup(toss, true); !failure.ok()) haltTossing(toss, failure.message());
}

// Takes back what the packet being tossed changed (the group's other packets
// stay) and gives it its own name again. False when the base could not be cut
// back; only taking back the whole group helps then.
bool takeBackPacket(TossRun& toss) {
  if (!toss.base.rollBack(toss.mark)) return false;
  if (toss.dupes) toss.dupes->rollBack(toss.dupeMark);
  for (const PacketNetmail& n : toss.netmail)
    if (!removeNetmail(n.temporary, n.published).ok()) return false;
  toss.netmail.clear();
  std::string name;
  return restorePacketName(toss.packet, name).ok();
}

// Ends the run with a failure inside the packet being tossed: the packet is
// taken back and kept under its own name, the group's packets before it are
// stored first.
[[noreturn]] void failInGroup(TossRun& toss, const PacketFailure& failure) {
  BaseFull full = toss.base.full();
  std::string advice = baseFullAdvice(full);
  if (!takeBackPacket(toss)) takeBackGroupAndHalt(toss, failure.message, advice);
  commitGroup(toss);
  haltTossing(toss, failure.message, advice);
}

// Gives the packet its working name, recorded in the group's journal first.
void startPacket(TossRun& toss, const std::string& name) {
  Run& run = toss.run;
  std::string path = joinPath(run.config.InboundPath, name);
  toss.packet = TossedPacket{path, path + kWorkingSuffix};
  toss.mark = toss.base.mark();
  if (toss.dupes) toss.dupeMark = toss.dupes->mark();
  toss.netmail.clear();
  toss.packetLines.clear();
  toss.messageInPacket = 0;
  toss.storedOfPacket = 0;
  toss.unknownAreasOfPacket.clear();
  toss.oversized.clear();
  if (IoResult recorded = toss.group.writer.addPacket(toss.packet); !recorded)
    takeBackGroupAndHalt(toss, ioFailure("Write error on", toss.group.writer.path(), recorded), "");
  // The rename reaches the disk with the group's commit; a working file that
  // a crash leaves is the group's and gets its name back.
  if (IoResult renamed = renameNoReplace(path, toss.packet.working); !renamed)
    takeBackGroupAndHalt(toss, renameFailure(path, toss.packet.working, renamed), "");
  toss.group.journal.packets.push_back(toss.packet);
}

// The name the packet is set aside under, recorded in the group's journal:
// the renaming is part of the group's commit.
std::string recordSetAside(TossRun& toss, const std::string& name, const std::string& reason) {
  SetAsidePacket aside{toss.packet.working, setAsidePath(toss.run.config.InboundPath, name), reason};
  for (int attempt = 1; pathExists(aside.path) && attempt < 1000; ++attempt)
    aside.path = numberedName(setAsidePath(toss.run.config.InboundPath, name), attempt);
  if (IoResult recorded = toss.group.writer.addSetAside(aside); !recorded)
    failPacket(ioFailure("Write error on", toss.group.writer.path(), recorded));
  toss.group.journal.setAside.push_back(aside);
  return aside.path;
}

// Why the packet is set aside, or empty: the damage found in it and the
// messages no base can hold, and how many of its messages were stored.
std::string setAsideReason(const TossRun& toss, const std::string& damage) {
  std::string reason = damage;
  for (const std::string& message : toss.oversized) reason += (reason.empty() ? "" : "; ") + message;
  if (reason.empty()) return "";
  uint32_t n = toss.storedOfPacket;
  return reason + "; " + std::to_string(n) + (n == 1 ? " message" : " messages") + " of it tossed";
}

// Reads the packet's header, tests it and walks its messages when it is ours to
// process; true when it was processed. Damage found on the way goes to `damage`.
bool tossPacket(TossRun& toss, const std::string& name, std::string& logText, std::string& damage) {
  Run& run = toss.run;
  MessageBase& base = toss.base;
  PacketReader reader;
  PacketHeader header;
  try {
    openPacket(reader, toss.packet.working, header);
  } catch (const PacketDamage& d) {
    showInHead(toss, "");
    damage = d.reason;
    return false;
  }

  std::string destination = destinationText(header);
  int entry = matchingAddressEntry(run.config, destination);
  if (entry >= 0) {
    showInHead(toss, destination);
  } else {
    showInHead(toss, "Alien-Packet, adressed to " + destination);
    logText = name + " to " + destination + " ";
  }

  bool passwordAccepted = true;
  if (entry >= 0) {
    const std::string& expected = run.config.Aka[entry].PacketPassword;
    passwordAccepted = expected.empty() || packetPassword(header) == expected;
  }
  if (!passwordAccepted) {
    showInHead(toss, "Password-Error");
    if (logText.empty()) logText = name + " ";
    logText += "password-error ";
  }

  bool processed = passwordAccepted && (entry >= 0 || run.options.AllPackets);
  if (processed) {
    try {
      walkMessages(toss, base, reader);
    } catch (const PacketDamage& d) {
      damage = "damaged at message " + std::to_string(toss.messageInPacket) + ": " + d.reason;
    }
  }
  reader.closePacket();
  return processed;
}

// The packet is done with: what it said goes with the group's screen output.
void endPacket(TossRun& toss) {
  for (const PacketNetmail& n : toss.netmail) toss.group.netmail.push_back(n.temporary);
  toss.netmail.clear();
  toss.group.screen += toss.packetHead;
  toss.group.screen += toss.packetLines;
  toss.packetHead.clear();
  toss.packetLines.clear();
  for (const auto& [tag, count] : toss.unknownAreasOfPacket) toss.unknownAreas[tag] += count;
  toss.unknownAreasOfPacket.clear();
}

}  // namespace

std::string destinationText(const PacketHeader& h) {
  std::string netNode = std::to_string(h.destNet) + "/" + std::to_string(h.destNode);
  if (h.destZone4d == 0) return netNode;
  return std::to_string(h.destZone4d) + ":" + netNode + "." + std::to_string(h.destPoint);
}

int matchingAddressEntry(const ConfigRecord& config, const std::string& destination) {
  int match = -1;
  for (int k = 0; k < kAddressEntries; ++k)
    if (config.Aka[k].OriginText == destination) match = k;
  return match;
}

std::string packetPassword(const PacketHeader& header) {
  std::string password = upperCase(header.password);
  while (!password.empty() && password.back() == '\0') password.pop_back();
  return password;
}

void processPacket(TossRun& toss, const std::string& name) {
  Run& run = toss.run;
  std::string path = joinPath(run.config.InboundPath, name);
  std::optional<FileStamp> stamp =
      toss.unpacked.count(name) ? fileStamp(path) : settledStamp(toss.settings, path);
  if (!stamp) {
    std::string line = name + " is still being written, left for the next run";
    logLine(run, line);
    if (toss.group.open) toss.group.screen += line + "\n";
    else showLine(line);
    return;
  }
  // A reader that asked for the base gets it between two packets.
  if (toss.group.open && toss.baseLock.readerAsked()) commitGroup(toss);
  toss.packetHead = "Processing: " + name + "   Destination: ";
  if (!toss.group.open) beginGroup(toss);
  startPacket(toss, name);
  std::string logText;
  std::string damage;
  bool processed = false;
  try {
    processed = tossPacket(toss, name, logText, damage);
    if (processed || !damage.empty()) {
      if (fileStamp(toss.packet.working) != stamp) {
        // Another program writes the packet still: what was read of it is not
        // kept, and the next run tosses it whole.
        if (!takeBackPacket(toss)) takeBackGroupAndHalt(toss, toss.base.status().message(), "");
        toss.packetLines.clear();
        toss.unknownAreasOfPacket.clear();
        std::string line = name + " changed while it was tossed, taken back and left for the next run";
        logLine(run, line);
        showInHead(toss, line);
        endPacket(toss);
        return;
      }
      if (std::string reason = setAsideReason(toss, damage); !reason.empty()) {
        std::string aside = recordSetAside(toss, name, reason);
        ++toss.setAside;
        std::string line = name + " set aside as " + aside.substr(aside.rfind('/') + 1) + ": " + reason;
        logLine(run, line);
        toss.packetLines += line + "\n";
      }
    }
  } catch (const PacketFailure& failure) {
    failInGroup(toss, failure);
  }
  if (processed || !damage.empty()) {
    if (!logText.empty()) logLine(run, logText + "processed");
    endPacket(toss);
    TossGroup& group = toss.group;
    ++group.packets;
    group.bytes += static_cast<uint64_t>(stamp->size);
    if (group.packets >= TossGroup::kGroupPackets || group.bytes >= TossGroup::kGroupBytes) commitGroup(toss);
    return;
  }
  // Left in place under its own name, as it came; the base is unchanged.
  std::string packetName;
  if (Status failure = restorePacketName(toss.packet, packetName); !failure.ok())
    takeBackGroupAndHalt(toss, failure.message(), "");
  showInHead(toss, "Paket not processed");
  logLine(run, logText + "not processed");
  endPacket(toss);
}

void endGroup(TossRun& toss) { commitGroup(toss); }

}  // namespace mv
