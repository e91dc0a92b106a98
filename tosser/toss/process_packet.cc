#include "tosser/toss/process_packet.h"

#include "common/base_writer.h"
#include "common/cp437_upper_case.h"
#include "common/io_error.h"
#include "common/packet_reader.h"
#include "common/run_lock.h"
#include "common/set_aside.h"
#include "tosser/error_exit.h"
#include "tosser/toss/echomail_toss.h"
#include "tosser/toss/netmail_import.h"
#include "tosser/toss/text_lead.h"

namespace mv {
namespace {

void openMessageBase(Run& run, MessageBase& base) {
  switch (base.openBase(run.baseFiles)) {
    case BaseOpenStatus::kOpened: return;
    case BaseOpenStatus::kCountsDisagree:
      haltOnError(run, "Qbbs-Message-Base corrupted, rebuilt index-files",
                  "mvbase rebuild repairs the message base");
    case BaseOpenStatus::kCannotOpen: haltOnError(run, "Qbbs-Message-Base open error");
    case BaseOpenStatus::kReadError: haltOnError(run, base.failureMessage());
  }
}

void openPacket(PacketReader& reader, const std::string& name, PacketHeader& header) {
  switch (reader.openPacket(name, header)) {
    case PacketOpenStatus::kOpened: return;
    case PacketOpenStatus::kShortHeader: throw PacketDamage{"damaged: shorter than a packet header"};
    case PacketOpenStatus::kRefused: throw PacketDamage{"*.pkt-open error: " + reader.failureMessage()};
    case PacketOpenStatus::kCannotOpen: failPacket("*.pkt-open error: " + reader.failureMessage());
    case PacketOpenStatus::kInsufficientSpace: failPacket("Insuffizient diskspace");
    case PacketOpenStatus::kFailed: failPacket(reader.failureMessage());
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
  if (!reader.failureMessage().empty()) failPacket(reader.failureMessage());
}

// Records the packet in a new journal, then gives it its working name. Nothing
// has changed when this fails.
void beginPacket(TossRun& toss, const std::string& name) {
  Run& run = toss.run;
  std::string path = joinPath(run.config.InboundPath, name);
  toss.packet =
      TossJournal{path, path + kWorkingSuffix, run.baseFiles, toss.base.cut(), {}, "", "", true, false};
  toss.packetLines.clear();
  toss.messageInPacket = 0;
  toss.storedOfPacket = 0;
  toss.oversized.clear();
  std::string journal = tossJournalPath(run.config.QbbsPath);
  // What a reader wrote before the lock was taken reaches the disk before the
  // journal names the sizes it made: a power cut cannot leave the files
  // shorter than the journal says.
  if (!toss.base.syncFiles()) haltOnError(run, toss.base.failureMessage());
  if (IoResult begun = toss.journal.begin(journal, toss.packet); !begun) {
    static_cast<void>(toss.journal.close());
    static_cast<void>(removeJournal(journal));
    haltOnError(run, ioFailure("Write error on", journal, begun));
  }
  if (IoResult renamed = renameNoReplace(path, toss.packet.working); !renamed) {
    // The packet is where it was. Should even the removal fail, the next run
    // finds no working file and only removes the journal.
    static_cast<void>(toss.journal.close());
    std::string left = removeJournal(journal);
    haltOnError(run, renameFailure(path, toss.packet.working, renamed) + (left.empty() ? "" : "; " + left));
  }
  // Renamed but perhaps not on the disk: the journal stays, and the next run
  // gives the packet its name back.
  if (IoResult synced = syncDirectory(run.config.InboundPath); !synced)
    haltOnError(run, ioFailure("Can not write directory", run.config.InboundPath, synced));
}

// Removes the packet's journal once its work is done or taken back; empty, or
// what failed.
std::string removePacketJournal(TossRun& toss) {
  IoResult closed = toss.journal.close();
  return closed ? removeJournal(toss.journal.path())
                : ioFailure("Write error on", toss.journal.path(), closed);
}

void endPacket(TossRun& toss) {
  if (std::string failure = removePacketJournal(toss); !failure.empty()) haltOnError(toss.run, failure);
}

// Records that the packet is set aside once its good messages are stored: the
// renaming is part of its commit.
void recordSetAside(TossRun& toss, const std::string& name, const std::string& reason) {
  toss.packet.setAside = setAsidePath(toss.run.config.InboundPath, name);
  toss.packet.setAsideReason = reason;
  if (IoResult recorded = toss.journal.addSetAside(toss.packet.setAside, reason); !recorded)
    failPacket(ioFailure("Write error on", toss.journal.path(), recorded));
}

// The base and the netmail files on the disk, then the commit mark: from here
// the packet is stored, whatever happens to the run.
void commitPacket(TossRun& toss, const std::string& name) {
  Run& run = toss.run;
  if (!toss.base.closeBase()) failPacket(toss.base.failureMessage());
  if (!toss.packet.netmail.empty())
    if (IoResult synced = syncDirectory(run.config.NetmailPath); !synced)
      failPacket(ioFailure("Can not write directory", run.config.NetmailPath, synced));
  if (IoResult committed = toss.journal.commit(); !committed)
    failPacket(ioFailure("Write error on", toss.journal.path(), committed));
  showText(toss.packetLines);
  // A failure now leaves the committed journal, which the next run finishes.
  std::string setAsideAs;
  if (std::string failure = finishCommittedPacket(toss.packet, &setAsideAs); !failure.empty())
    haltOnError(run, failure);
  if (!setAsideAs.empty()) {
    ++toss.setAside;
    showAndLog(run, name + " set aside as " + setAsideAs.substr(setAsideAs.rfind('/') + 1) + ": " +
                        toss.packet.setAsideReason);
  }
  endPacket(toss);
}

// Takes back what the packet changed and gives it its own name again; empty,
// or what failed (the journal then stays for the next run).
std::string undoPacket(TossRun& toss) {
  toss.base.abandon();
  std::string packetName;
  std::string left = takeBackPacket(toss.packet, packetName);
  return left.empty() ? removePacketJournal(toss) : left;
}

// Takes back what the packet changed, keeps it under its own name and ends the
// run with the failure.
[[noreturn]] void takeBack(TossRun& toss, const PacketFailure& failure) {
  BaseFull full = toss.base.full();
  if (std::string left = undoPacket(toss); !left.empty()) {
    showLine("");
    showAndLog(toss.run, failure.message);
    haltOnError(toss.run, left);
  }
  haltOnError(toss.run, failure.message, baseFullAdvice(full));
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
    showLine("");
    damage = d.reason;
    return false;
  }

  std::string destination = destinationText(header);
  int entry = matchingAddressEntry(run.config, destination);
  if (entry >= 0) {
    showLine(destination);
  } else {
    showLine("Alien-Packet, adressed to " + destination);
    logText = name + " to " + destination + " ";
  }

  bool passwordAccepted = true;
  if (entry >= 0) {
    const std::string& expected = run.config.Aka[entry].PacketPassword;
    passwordAccepted = expected.empty() || packetPassword(header) == expected;
  }
  if (!passwordAccepted) {
    showLine("Password-Error");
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
    showAndLog(run, name + " is still being written, left for the next run");
    return;
  }
  // The sizes and counts of the base are taken, and the base changed, only
  // while no reader can write it.
  if (std::string failure = toss.baseLock.acquire(run.baseFiles.info, ByteLock::Kind::kWrite, runLockWait(),
                                                  [] { showLine(kBaseLockWaitingLine); });
      !failure.empty())
    haltOnError(run, failure);
  BaseLockScope locked(toss.baseLock);
  showText("Processing: " + name + "   Destination: ");
  openMessageBase(run, toss.base);
  beginPacket(toss, name);
  std::string logText;
  std::string damage;
  bool processed = false;
  try {
    processed = tossPacket(toss, name, logText, damage);
    if (processed || !damage.empty()) {
      if (fileStamp(toss.packet.working) != stamp) {
        // Another program writes the packet still: what was read of it is not
        // kept, and the next run tosses it whole.
        if (std::string left = undoPacket(toss); !left.empty()) haltOnError(run, left);
        showAndLog(run, name + " changed while it was tossed, taken back and left for the next run");
        return;
      }
      if (std::string reason = setAsideReason(toss, damage); !reason.empty())
        recordSetAside(toss, name, reason);
      commitPacket(toss, name);
    }
  } catch (const PacketFailure& failure) {
    takeBack(toss, failure);
  }
  if (processed || !damage.empty()) {
    if (!logText.empty()) logLine(run, logText + "processed");
    return;
  }
  // Left in place under its own name, as it came; the base is unchanged.
  toss.base.abandon();
  std::string packetName;
  if (std::string failure = restorePacketName(toss.packet, packetName); !failure.empty())
    haltOnError(run, failure);
  endPacket(toss);
  showLine("Paket not processed");
  logLine(run, logText + "not processed");
}

}  // namespace mv
