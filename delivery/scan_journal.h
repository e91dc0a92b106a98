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
// journal for the next scan, which bundles it with its own packets. This is the
// journal's form, its reading and its writing; delivery/journal_delivery.h
// delivers what it holds.
#pragma once

#include <string>
#include <vector>

#include "common/journal_file.h"
#include "common/scan_base.h"
#include "delivery/sent_netmail.h"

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

// A journal beside a new one that it replaces once that is whole.
std::string scanJournalTemporary(const std::string& path);

// What a scan left behind in its journal.
struct ScanJournalContents {
  enum class Status {
    kMissing,  // there is no journal
    kPartial,  // written only in part: the marks are all still set
    kWhole,    // `journal` holds it all
    kDamaged,  // problem says what does not fit
  };
  Status status = Status::kMissing;
  ScanJournal journal;
  int64_t wholeLength = 0;  // bytes of the header and the whole records
  std::string problem;
};
ScanJournalContents readScanJournal(const std::string& path);

// Writes the journal of the finished walk, in the place of one there may be,
// and brings it to the disk; `writer` is then open for the records that
// follow.
IoResult writeScanJournal(JournalWriter& writer, const std::string& path, const ScanJournal& journal);

// Records in the journal that the packet at `index` goes into the new bundle
// `bundle`, before the bundle is made; on the disk only after a sync.
IoResult noteNewBundle(JournalWriter& writer, size_t index, const std::string& bundle);

// Records that the packer has taken the packet at `index`, and brings the
// journal to the disk.
IoResult notePacked(JournalWriter& writer, size_t index);

}  // namespace mv
