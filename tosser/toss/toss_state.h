// The state of one toss run that the toss passes down: the run itself, the
// counters of its statistics line and the packet being tossed.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/base_lock.h"
#include "common/base_writer.h"
#include "common/packet_reader.h"
#include "common/toss_journal.h"
#include "tosser/run.h"

namespace mv {

struct TossCounters {
  uint32_t bundles = 0;   // "arc"
  uint32_t packets = 0;   // "pkt"
  uint32_t echomail = 0;  // "echo"
  uint32_t netmail = 0;   // "net"
  uint32_t copies = 0;    // "user"
};

// The limits a toss puts on what comes in; the environment may set them.
struct TossSettings {
  // A bundle or packet changed less than this long ago may still be written:
  // the toss waits until it is that old (MERIVOND_SETTLE_WAIT, seconds).
  std::chrono::seconds settleWait{3};
  // A bundle that unpacks to more than this is set aside as a bomb
  // (MERIVOND_UNPACK_LIMIT, megabytes).
  uint64_t unpackLimit = uint64_t{64} << 20;
};
TossSettings tossSettingsFromEnvironment();

// The stamp of a file of the inbound once it is at least the settle wait old:
// a younger one is waited for. nullopt when it changed meanwhile, as one that
// a program is still writing does.
std::optional<FileStamp> settledStamp(const TossSettings& settings, const std::string& path);

// A netmail file of the packet being tossed: its temporary name and the
// number it was published under (empty until then).
struct PacketNetmail {
  std::string temporary;
  std::string published;
};

// The packets stored together: one journal, one commit, one round of syncs
// for up to kGroupPackets packets or kGroupBytes of packet data.
struct TossGroup {
  static constexpr uint32_t kGroupPackets = 64;
  static constexpr uint64_t kGroupBytes = uint64_t{8} << 20;
  bool open = false;
  TossJournal journal;  // what the journal file says
  TossJournalWriter writer;
  uint32_t packets = 0;  // packets of the group tossed so far
  uint64_t bytes = 0;
  std::vector<std::string> netmail;  // the temporary names of its stored netmail files
  // The screen output of the group's stored packets, shown once the group is
  // stored for good: no message of a packet that is taken back is shown as
  // tossed.
  std::string screen;
};

struct TossRun {
  explicit TossRun(Run& r) : run(r) {}
  Run& run;
  TossSettings settings = tossSettingsFromEnvironment();
  TossCounters counters;
  uint32_t setAside = 0;  // bundles and packets set aside by this run
  // The tags of the area table's unknown areas that the run's stored
  // messages came with (they went to the default area), with their counts.
  std::map<std::string, uint32_t> unknownAreas;
  // Packets that this run moved into the inbound from its bundles: complete,
  // whatever their time stamps say.
  std::set<std::string> unpacked;
  // Open for a whole group; the object stays, so that its buffers are not
  // made anew for each group.
  MessageBase base;
  // The Hudson lock, held for writing while a group is tossed and given up
  // between groups, when a reader may save.
  BaseLock baseLock;
  TossGroup group;
  // The sizes of the base files when this run last stored a group, synced:
  // the next group need not sync them again while no reader has written.
  std::optional<BaseCut> syncedCut;
  // The packet being tossed.
  TossedPacket packet;
  MessageBase::Mark mark;  // the base before it
  std::vector<PacketNetmail> netmail;
  // Its screen output: what the start of its processing says, then the lines
  // of its messages.
  std::string packetHead;
  std::string packetLines;
  uint32_t messageInPacket = 0;                          // the number of the message being read, from 1
  uint32_t storedOfPacket = 0;                           // messages of the packet stored
  std::map<std::string, uint32_t> unknownAreasOfPacket;  // as unknownAreas, for the packet
  // Messages of the packet that no base could hold, a text each; the packet is
  // set aside once the others are stored.
  std::vector<std::string> oversized;
};

// "arc: 1 pkt: 2 echo: 3 net: 4 user: 5".
std::string statisticsLine(const TossCounters& counters);

// "unknown areas, stored in board 1: BAR.ECHO 1, FOO 3": the log line of a
// run that stored mail of unknown areas; the first 20 tags named, the number
// of the others after them. "(no tag)" stands for an empty one.
std::string unknownAreasLine(const std::map<std::string, uint32_t>& areas, unsigned defaultArea);

// A failure inside a packet. The packet is taken back as a whole and kept, and
// the run ends with the message.
struct PacketFailure {
  std::string message;
};
[[noreturn]] void failPacket(const std::string& message);

// Damage in the bytes of a packet: the walk stops, the whole messages before it
// stay stored and the packet is set aside.
struct PacketDamage {
  std::string reason;
};

// Fails the packet with the base's reason when it refused a text or a message
// (`ok` false): a message that cannot be stored is never dropped silently.
void requireStored(const MessageBase& base, bool ok);

// Adds a line to the packet's screen lines.
void showPacketLine(TossRun& toss, const std::string& line);

// Ends the message being read when the reader failed (a PacketFailure) or the
// file ended inside it (a PacketDamage); `discard` first takes away what was
// written of the message.
template <typename Discard>
void requireWholeMessage(const PacketReader& reader, Discard discard) {
  if (!reader.status().ok()) {
    discard();
    failPacket(reader.status().message());
  }
  if (reader.pastEnd()) {
    discard();
    throw PacketDamage{"unexpected end of file"};
  }
}

}  // namespace mv
