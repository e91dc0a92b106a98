// The delivery of a scan journal's packets to the mailer, once the journal is
// on the disk and its marks are cleared: each packet gets its own name and goes
// into a bundle of its route, which is announced to the mailer; a packet whose
// boss the mailer is busy with waits for the next scan.
#pragma once

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "common/journal_file.h"
#include "tosser/scan/busy_flag.h"
#include "tosser/scan/scan_journal.h"
#include "tosser/scan/scan_state.h"

namespace mv {

// The busy flags of the bosses whose packets the journal bundles, held for the
// time of the bundling (Binkley style only): one per boss, whichever entries
// send through it. A boss whose flag the mailer keeps past the wait is said so
// on the screen and in the log.
struct BusyFlags {
  std::vector<std::pair<std::string, BusyFlag>> held;  // by flag path
  std::array<bool, kAddressEntries> busy{};            // by route
};
// Fills `flags`; empty, or what failed.
[[nodiscard]] std::string holdBusyFlags(Scan& scan, const ScanJournal& journal, BusyFlags& flags);

// What finishing a journal comes to.
struct JournalFinish {
  std::string failure;              // empty when it went through
  std::vector<JournalPacket> left;  // the packets kept for a busy boss
};

// Once the journal's marks are cleared: bundles its packets (or gives them their
// own names when they stay in the outbound), releases the flags and removes the
// journal. A packet whose boss is busy is left, and so is the journal.
[[nodiscard]] JournalFinish finishJournalPackets(Scan& scan, JournalWriter& writer, ScanJournal& journal,
                                                 BusyFlags& flags);

}  // namespace mv
