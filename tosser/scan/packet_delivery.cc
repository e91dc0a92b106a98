#include "tosser/scan/packet_delivery.h"

#include <algorithm>

#include "common/io_error.h"
#include "common/recovery_steps.h"
#include "common/toss_journal.h"
#include "tosser/scan/bundle_packets.h"
#include "tosser/scan/mail_flow.h"

namespace mv {
namespace {

std::string syncOutbound(const Run& run) { return syncDir(run.config.OutboundPath); }

// Gives a complete packet its own name (replacing a file of that name, as a new
// packet does).
std::string publishPacket(const JournalPacket& packet) {
  if (!pathExists(packet.temporary)) return "";
  if (IoResult renamed = renameFile(packet.temporary, packet.path); !renamed)
    return renameFailure(packet.temporary, packet.path, renamed);
  return "";
}

// Bundles one packet: its own name first, then the bundle, then the record
// that the bundle has it, then the packet goes. A packet that no bundle can take
// now goes into `left`.
std::string bundleJournalPacket(Scan& scan, JournalWriter& writer, JournalPacket& packet, size_t index,
                                std::vector<JournalPacket>& left) {
  if (std::string failure = publishPacket(packet); !failure.empty()) return failure;
  // A packet that is neither under its temporary nor its own name has already
  // gone into a bundle.
  if (pathExists(packet.path)) {
    if (std::string failure = syncOutbound(scan.run); !failure.empty()) return failure;
    auto recordNewBundle = [&writer, &packet, index](const std::string& bundle) {
      packet.newBundle = bundle;
      IoResult noted = noteNewBundle(writer, index, bundle);
      return noted ? "" : ioFailure("Write error on", writer.path(), noted);
    };
    BundleOutcome bundled = bundlePacket(scan, packet.route, packet.path, packet.newBundle, recordNewBundle);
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

}  // namespace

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

}  // namespace mv
