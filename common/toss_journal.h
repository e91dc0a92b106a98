// The undo journal of appends to the base: what it takes to store a packet
// (or a message that mvbase posts) whole or not at all, whatever moment the
// run is killed at.
//
// Before a packet changes anything, the journal "merivond-toss.jnl" in the
// message base directory records the packet's own and working names and what
// the base files held (BaseCut), and reaches the disk; only then is the packet
// renamed to its working name and tossed. Each netmail file is recorded before
// it is created. Once the base files are on the disk, a commit mark is
// appended; the working file and the journal go after that. A journal found
// at the start of a run is applied: without its commit mark everything the
// packet changed is taken back and the packet gets its name again, to be
// tossed once more; with the mark only the clearing up is finished. A packet
// that is set aside (damaged, or holding a message no base can take) records
// its new name before the commit mark, and the clearing up gives it that name
// instead of removing it.
#pragma once

#include <string>
#include <vector>

#include "common/base_writer.h"
#include "common/journal_file.h"
#include "common/temporary_names.h"

namespace mv {

inline constexpr char kTossJournalName[] = "merivond-toss.jnl";

std::string tossJournalPath(const std::string& baseDirectory);

// A netmail file of the packet: written under `temporary`, then given the
// name `published` as a second name. The temporary name stays until the
// packet is committed, so that recovery can tell the published file from one
// that another program created under the same number.
//
// A message that mvbase posts has a journal without packet: the same start
// record with empty packet names, no netmail, and the commit mark.
struct JournalNetmail {
  std::string temporary;
  std::string published;
};

// What a toss journal says.
struct TossJournal {
  std::string packet;   // the packet's own path; empty for a posted message
  std::string working;  // its path while it is tossed; empty for a posted message
  BaseFileNames base;   // the base files the cut is about
  BaseCut cut;
  std::vector<JournalNetmail> netmail;
  std::string setAside;        // the name the packet is set aside under, if it is
  std::string setAsideReason;  // and why
  bool begun = false;          // the start record is there
  bool committed = false;
};

// The journal of the packet being tossed.
class TossJournalWriter {
 public:
  // Writes the start record and brings the journal to the disk; a failure
  // leaves nothing to take back.
  IoResult begin(const std::string& path, const TossJournal& start);
  // Records a netmail file (before it is created) and brings it to the disk.
  IoResult addNetmail(const JournalNetmail& netmail);
  // Records that the packet is to be set aside, before the commit mark.
  IoResult addSetAside(const std::string& path, const std::string& reason);
  // Appends the commit mark and brings it to the disk.
  IoResult commit();
  const std::string& path() const { return writer_.path(); }
  IoResult close() { return writer_.close(); }

 private:
  JournalWriter writer_;
};

// Applies the toss journal of the base directory, if there is one, and removes
// it; also removes the netmail directory's temporary files that a killed run
// left behind.
JournalRecovery applyTossJournal(const std::string& baseDirectory, const std::string& netmailDirectory);

// Takes back what the journal's packet changed: cuts the base files back,
// restores MSGINFO.BBS, removes its netmail files and gives the packet its own
// name again (another free one ending in ".pkt" when a new packet has taken
// it). A base file shorter than the journal recorded (writes lost in a power
// cut) never stops this: the base is then made whole from its headers, and
// `repaired` (when given) says what was lost and done. The journal file itself
// is left alone. Empty on success, else what failed.
std::string takeBackPacket(const TossJournal& journal, std::string& packetName,
                           std::string* repaired = nullptr);

// Gives the journal's packet its own name again (another free one ending in
// ".pkt" when a new packet has taken it); `packetName` is the name it got.
std::string restorePacketName(const TossJournal& journal, std::string& packetName);

// Finishes a committed packet: removes the netmail files' temporary names and
// the working file, or sets the working file aside under the name recorded
// (another free one when that has been taken; `setAsideAs` gets it). Empty on
// success, else what failed.
std::string finishCommittedPacket(const TossJournal& journal, std::string* setAsideAs = nullptr);

// Removes the journal file and brings the removal to the disk.
std::string removeJournal(const std::string& path);

}  // namespace mv
