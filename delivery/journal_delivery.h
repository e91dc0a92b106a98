// Delivering what a scan journal holds, for the scan that wrote it and for
// whichever program finishes it when a scan was killed: the export marks
// cleared and the netmail marked sent, then every packet given its own name
// and bundled for its boss (the busy flags held meanwhile with a
// Binkley-style mailer), each step recorded in the journal, and the journal
// removed.
#pragma once

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "common/journal_file.h"
#include "common/status.h"
#include "delivery/busy_flag.h"
#include "delivery/delivery.h"
#include "delivery/scan_journal.h"

namespace mv {

// The steps below return what failed rather than ending the run, so that the
// tosser and mvbase can each say a failure their own way. A scan left behind
// is finished by finishScanJournal (delivery/left_behind.h).

// Clears the journal's export marks and marks its netmail sent (or deletes it),
// everything brought to the disk; again and again if need be.
Status clearJournalMarks(Delivery& delivery, const ScanJournal& journal);

// The busy flags of the bosses whose packets the journal bundles, held for the
// time of the bundling (Binkley style only): one per boss, whichever entries
// send through it. A boss whose flag the mailer keeps past the wait is said so
// on the screen and in the log.
struct BusyFlags {
  std::vector<std::pair<std::string, BusyFlag>> held;  // by flag path
  std::array<bool, kAddressEntries> busy{};            // by route
};
// Fills `flags`.
Status holdBusyFlags(Delivery& delivery, const ScanJournal& journal, BusyFlags& flags);

// What finishing a journal comes to.
struct JournalFinish {
  Status failure;
  std::vector<JournalPacket> left;  // the packets kept for a busy boss
};

// Once the journal's marks are cleared: bundles its packets (or gives them their
// own names when they stay in the outbound), releases the flags and removes the
// journal. A packet whose boss is busy is left, and so is the journal.
[[nodiscard]] JournalFinish finishJournalPackets(Delivery& delivery, JournalWriter& writer,
                                                 ScanJournal& journal, BusyFlags& flags);

}  // namespace mv
