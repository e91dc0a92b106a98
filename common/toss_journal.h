// The undo journal of appends to the base: what it takes to store a group of
// packets (or a message that mvbase posts) whole or not at all, whatever
// moment the run is killed at.
//
// Before a group changes anything, the journal "merivond-toss.jnl" in the
// message base directory records what the base files held (BaseCut) and the
// inbound directory, and reaches the disk. Then each packet of the group is
// recorded and renamed to its working name, "X.pkt.mvtoss"; its netmail is
// written under temporary names ("N.msg.mvtmp") that get their numbers as
// second names; a packet to be set aside is recorded with its new name. Once
// the base files, the netmail files and the inbound's renames are on the disk,
// the commit mark is appended and synced; the working files and temporary
// names go after that (set-aside packets get their new names), then the
// journal.
//
// A journal found at the start of a run is applied: without its commit mark
// everything the group changed is taken back (the base files cut back,
// MSGINFO.BBS restored, every netmail file that is the same file as a
// temporary removed, every working file of the inbound given its name again),
// and the packets are tossed once more; with the mark only the clearing up is
// finished. The records of each packet need not reach the disk before its
// rename: a working file in the inbound belongs to the group in any case, and
// the commit mark brings every record before it to the disk.
//
// Journals of the formats before (one packet each, its names in the start
// record, its netmail named by records of their own) are applied the same way.
#pragma once

#include <string>
#include <vector>

#include "common/base_writer.h"
#include "common/journal_file.h"
#include "common/status.h"
#include "common/temporary_names.h"

namespace mv {

inline constexpr char kTossJournalName[] = "merivond-toss.jnl";

std::string tossJournalPath(const std::string& baseDirectory);

// A packet of the group: its own path and its path while it is tossed.
struct TossedPacket {
  std::string packet;
  std::string working;
};

// A packet of the group to be set aside once the group is stored.
struct SetAsidePacket {
  std::string working;
  std::string path;  // the name it gets
  std::string reason;
};

// What a toss journal says.
struct TossJournal {
  BaseFileNames base;  // the base files the cut is about
  BaseCut cut;
  std::string inbound;  // empty for a posted message
  std::vector<TossedPacket> packets;
  std::vector<SetAsidePacket> setAside;
  bool begun = false;  // the start record is there
  bool committed = false;
};

// The journal of the group being tossed.
class TossJournalWriter {
 public:
  // Writes the start record and brings the journal to the disk; a failure
  // leaves nothing to take back.
  IoResult begin(const std::string& path, const TossJournal& start);
  // Records a packet of the group, before it gets its working name.
  IoResult addPacket(const TossedPacket& packet);
  // Records a packet that is to be set aside.
  IoResult addSetAside(const SetAsidePacket& packet);
  // Appends the commit mark and brings the journal to the disk.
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

// Takes back what the journal's group changed: cuts the base files back and
// restores MSGINFO.BBS, removes the netmail files of `netmailDirectory` that
// are the same file as a temporary name, and gives every working file of the
// inbound its own name again (another free one when a new packet has taken it;
// `restored` gets the names). A base file shorter than the journal recorded
// (writes lost in a power cut) never stops this: the base is then made whole
// from its headers, and `repaired` (when given) says what was lost and done.
// The journal file itself is left alone.
struct RestoredPacket {
  std::string packet;  // its own path
  std::string name;    // the path it got
};
Status takeBackGroup(const TossJournal& journal, const std::string& netmailDirectory,
                     std::vector<RestoredPacket>& restored, std::string* repaired = nullptr);

// Finishes a committed group: removes the temporary netmail names of
// `netmailDirectory`, sets aside the packets recorded for it and removes the
// other working files.
Status finishCommittedGroup(const TossJournal& journal, const std::string& netmailDirectory);

// Removes the published netmail file that is the same file as `temporary`,
// then the temporary: what a packet that is taken back leaves of its netmail.
Status removeNetmail(const std::string& temporary, const std::string& published);

// Gives a working file its packet's own name again (another free one ending in
// ".pkt" when a new packet has taken it); `packetName` is the name it got.
Status restorePacketName(const TossedPacket& packet, std::string& packetName);

// Removes the journal file and brings the removal to the disk.
Status removeJournal(const std::string& path);

}  // namespace mv
