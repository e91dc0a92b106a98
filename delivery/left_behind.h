// What a killed or failed run may leave behind, and how every program that
// opens the point finishes it before it works, holding the run lock: a
// replacement of base files (mvbase pack and rebuild), the toss journal of a
// group of packets or a posted message, and the scan journal. A replacement is
// rolled forward or taken back first (it was begun after any toss journal had
// been applied), then the toss journal is applied; the scan journal is
// finished by the programs that go on to change the headers' positions or
// export marks. Each step returns what it did and what failed, and each
// program says so its own way.
#pragma once

#include <string>
#include <vector>

#include "common/status.h"
#include "delivery/delivery.h"
#include "delivery/journal_delivery.h"

namespace mv {

struct BaseRecovery {
  std::vector<std::string> done;  // what was done, a line each for the screen and the log
  Status failure;                 // why a journal could not be applied (nothing more was done)
};

// Applies the replacement journal, then the toss journal, of the base
// directory.
BaseRecovery recoverBase(const std::string& baseDirectory, const std::string& netmailDirectory);

// Whether the base directory holds anything for recoverBase to finish, into
// `found`. A directory that cannot be listed may hold such files: that is a
// failure.
Status findLeftBehind(const std::string& baseDirectory, bool& found);

// Finishes a scan journal left behind, if there is one, and deletes temporary
// packets that no journal holds. Says what it did through the delivery's
// lines. A journal that cannot be applied is left as it is, with the failure
// that tells why. The packets it had to leave for a busy boss are for the next
// scan to bundle with its own.
[[nodiscard]] JournalFinish finishScanJournal(Delivery& delivery);

}  // namespace mv
