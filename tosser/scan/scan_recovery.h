// Carrying out a scan journal's records in the base and the netmail folder, and
// finishing the journal that a killed scan left behind exactly as that scan
// would have.
#pragma once

#include <string>

#include "tosser/scan/packet_delivery.h"
#include "tosser/scan/scan_journal.h"
#include "tosser/scan/scan_state.h"

namespace mv {

// The steps below return what failed rather than ending the run, so that the
// tosser and mvbase can each say a failure their own way.

// Clears the journal's export marks and marks its netmail sent (or deletes it),
// everything brought to the disk; again and again if need be. Empty, or what
// failed.
[[nodiscard]] std::string clearJournalMarks(Scan& scan, const ScanJournal& journal);

// Finishes a scan journal left behind, if there is one, and deletes temporary
// packets that no journal holds. Says what it did on the screen and in the
// log. A journal that cannot be applied is left as it is, with the failure
// that tells why. The packets it had to leave for a busy boss are for this scan
// to bundle with its own.
[[nodiscard]] JournalFinish finishScanJournal(Scan& scan);

}  // namespace mv
