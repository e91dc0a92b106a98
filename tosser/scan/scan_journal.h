// The journal of the scan: what it takes to export each outgoing message
// exactly once, whatever moment the scan is killed at.
//
// The scan writes its packets under temporary names and changes nothing in the
// base while it walks. Once the packets are complete and on the disk, the
// journal "merivond-scan.jnl" in the message base directory records them, the
// position and number of every header whose export mark goes and the netmail
// files to mark sent, and reaches the disk; only then are the marks cleared, the packets bundled (a record
// of each new bundle before it is made, so that one made but not yet announced is announced rather than
// taken for sent, and a record for each packet a bundle took), and the journal removed. The next scan
// finishes a journal left behind exactly as the scan would have: it clears the marks again and bundles the
// packets the packer had not taken. Temporary packets that no journal holds are deleted; their marks are
// still set, so their messages go out with the next walk.
//
// A packet whose boss the mailer is busy with (Binkley style) stays in the
// journal for the next scan, which bundles it with its own packets.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "common/journal_file.h"
#include "common/scan_base.h"
#include "tosser/scan/busy_flag.h"
#include "tosser/scan/scan_state.h"

namespace mv {

inline constexpr char kScanJournalName[] = "merivond-scan.jnl";

std::string scanJournalPath(const std::string& baseDirectory);

struct JournalPacket {
  int route = 0;
  std::string temporary;  // the path it was written under
  std::string path;       // its own path in the outbound directory
  bool bundle = true;     // false: it stays in the outbound (its messages were all empty)
  bool packed = false;    // the packer has taken it into the bundle
  std::string newBundle;  // the bundle being made for it, perhaps not yet announced
};

struct ScanJournal {
  std::string headers;  // MSGHDR.BBS
  std::vector<JournalPacket> packets;
  std::vector<ExportMark> marks;
  std::vector<SentNetmail> netmail;
};

// Writes the journal of the finished walk, in the place of one there may be,
// and brings it to the disk; `writer` is then open for the records that
// follow.
IoResult writeScanJournal(JournalWriter& writer, const std::string& path, const ScanJournal& journal);

// The steps below return what failed rather than ending the run, so that the
// tosser and mvbase can each say a failure their own way.

// Clears the journal's export marks and marks its netmail sent (or deletes it),
// everything brought to the disk; again and again if need be. Empty, or what
// failed.
[[nodiscard]] std::string clearJournalMarks(Scan& scan, const ScanJournal& journal);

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

// Finishes a scan journal left behind, if there is one, and deletes temporary
// packets that no journal holds. Says what it did on the screen and in the
// log. A journal that cannot be applied is left as it is, with the failure
// that tells why. The packets it had to leave for a busy boss are for this scan
// to bundle with its own.
[[nodiscard]] JournalFinish finishScanJournal(Scan& scan);

}  // namespace mv
