#include "delivery/journal_delivery.h"

#include "common/io_error.h"
#include "common/recovery_steps.h"
#include "common/toss_journal.h"
#include "delivery/bundle_packets.h"
#include "delivery/mail_flow.h"
#include "platform/files.h"

namespace mv {
namespace {

Status syncOutbound(const Delivery& delivery) { return syncDir(delivery.config.OutboundPath); }

// Gives a complete packet its own name (replacing a file of that name, as a new
// packet does).
Status publishPacket(const JournalPacket& packet) {
  if (!pathExists(packet.temporary)) return Status();
  if (IoResult renamed = renameFile(packet.temporary, packet.path); !renamed)
    return Status::failure(renameFailure(packet.temporary, packet.path, renamed));
  return Status();
}

// Bundles one packet: its own name first, then the bundle, then the record
// that the bundle has it, then the packet goes. A packet that no bundle can take
// now goes into `left`. Its own name is for the packer: should a power cut take
// it away, the journal still names the temporary one, and the next scan gives
// the packet its name again or, once it is packed, removes it under either.
Status bundleJournalPacket(Delivery& delivery, JournalWriter& writer, JournalPacket& packet, size_t index,
                           std::vector<JournalPacket>& left) {
  if (Status failure = publishPacket(packet); !failure.ok()) return failure;
  // A packet that is neither under its temporary nor its own name has already
  // gone into a bundle.
  if (pathExists(packet.path)) {
    auto recordNewBundle = [&writer, &packet, index](const std::string& bundle) {
      packet.newBundle = bundle;
      IoResult noted = noteNewBundle(writer, index, bundle);
      if (noted) noted = writer.sync();
      return noted ? Status() : Status::failure(ioFailure("Write error on", writer.path(), noted));
    };
    BundleOutcome bundled =
        bundlePacket(delivery, packet.route, packet.path, packet.newBundle, recordNewBundle);
    if (!bundled.failure.ok()) return bundled.failure;
    if (bundled.waits) {
      left.push_back(packet);
      return Status();
    }
    if (IoResult noted = notePacked(writer, index); !noted)
      return Status::failure(ioFailure("Write error on", writer.path(), noted));
  }
  packet.packed = true;
  return removeIfThere(packet.path);
}

// One packet of the journal: given its own name when it stays in the outbound
// or waits for a busy boss (then it goes into `left`), else bundled, or its
// files removed when the packer has it already.
Status finishPacket(Delivery& delivery, JournalWriter& writer, JournalPacket& packet, size_t index,
                    const BusyFlags& flags, std::vector<JournalPacket>& left) {
  if (!packet.bundle) return publishPacket(packet);
  if (flags.busy[packet.route]) {
    // Under its own name, so that it is no leftover to delete.
    left.push_back(packet);
    return publishPacket(packet);
  }
  if (!packet.packed) return bundleJournalPacket(delivery, writer, packet, index, left);
  if (Status failure = removeIfThere(packet.temporary); !failure.ok()) return failure;
  return removeIfThere(packet.path);
}

// finishJournalPackets, the packets kept for a busy boss going into `left`.
Status finishEveryPacket(Delivery& delivery, JournalWriter& writer, ScanJournal& journal, BusyFlags& flags,
                         std::vector<JournalPacket>& left) {
  for (size_t i = 0; i < journal.packets.size(); ++i)
    if (Status failure = finishPacket(delivery, writer, journal.packets[i], i, flags, left); !failure.ok())
      return failure;
  if (!journal.packets.empty())
    if (Status failure = syncOutbound(delivery); !failure.ok()) return failure;
  for (auto& [name, flag] : flags.held)
    if (Status failure = flag.release(); !failure.ok()) return failure;
  if (IoResult closed = writer.close(); !closed)
    return Status::failure(ioFailure("Write error on", writer.path(), closed));
  return left.empty() ? removeJournal(writer.path()) : Status();
}

}  // namespace

Status clearJournalMarks(Delivery& delivery, const ScanJournal& journal) {
  if (Status failure = clearExportMarks(journal.headers, journal.marks); !failure.ok()) return failure;
  for (const SentNetmail& netmail : journal.netmail)
    if (Status failure = markNetmailSent(netmail); !failure.ok()) return failure;
  return journal.netmail.empty() ? Status() : syncDir(delivery.config.NetmailPath);
}

Status holdBusyFlags(Delivery& delivery, const ScanJournal& journal, BusyFlags& flags) {
  const ConfigRecord& config = delivery.config;
  if (!config.Binkley) return Status();
  std::vector<std::string> busyPaths;
  for (const JournalPacket& packet : journal.packets) {
    if (!packet.bundle || packet.packed) continue;
    if (Status failure = prepareBundleDirectory(config, packet.route); !failure.ok()) return failure;
    std::string path = busyFlagPath(config, packet.route);
    bool held =
        std::any_of(flags.held.begin(), flags.held.end(), [&path](const auto& f) { return f.first == path; });
    bool busy = std::find(busyPaths.begin(), busyPaths.end(), path) != busyPaths.end();
    if (!held && !busy) {
      BusyFlag flag;
      if (Status failure = holdBusyFlag(delivery, path, busyFlagWait(), flag); !failure.ok()) return failure;
      busy = !flag.held();
      if (busy) busyPaths.push_back(path);
      else flags.held.emplace_back(path, std::move(flag));
    }
    if (busy && !flags.busy[packet.route]) {
      flags.busy[packet.route] = true;
      delivery.lines.showAndLog("The mailer is busy with " + config.Aka[packet.route].BossText +
                                ", its packet waits for the next scan");
    }
  }
  return Status();
}

JournalFinish finishJournalPackets(Delivery& delivery, JournalWriter& writer, ScanJournal& journal,
                                   BusyFlags& flags) {
  JournalFinish finish;
  finish.failure = finishEveryPacket(delivery, writer, journal, flags, finish.left);
  return finish;
}

}  // namespace mv
