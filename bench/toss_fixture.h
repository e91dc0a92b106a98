// What the toss benchmarks share: a point directory configured for the
// generated mail, packets of echomail of about 2 KB a message written to its
// inbound, the inbound kept aside and put back before each toss, and the I/O
// limit a toss is set against.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>

namespace mvbench {

inline constexpr int kTossAreas = 20;      // BENCH.01 to BENCH.20
inline constexpr int kNetmailEvery = 100;  // every 100th generated message is netmail

// "BENCH.nn" for area nn (1 to kTossAreas).
std::string areaTag(int area);

// A point directory below `parent`, 3250/7 under the boss 250/12, the areas
// BENCH.nn as boards 1 to 20, with a copy of `mvconfig` that holds the
// configuration. Removed with everything in it when destroyed.
class TossPoint {
 public:
  TossPoint(const std::string& parent, const std::string& mvconfig);
  ~TossPoint();
  TossPoint(const TossPoint&) = delete;
  TossPoint& operator=(const TossPoint&) = delete;

  std::string path(const std::string& sub) const { return root_ + "/" + sub; }

  // An empty message base (no dupe ring either) and an empty netmail directory.
  void reset() const;
  // Turns the dupe check on or off in the point's merivond.conf.
  void setDupeCheck(bool on) const;

  // The generated inbound is moved aside (keepInbound) and copied back before
  // each toss (restoreInbound), so that every toss starts from the same packets.
  void keepInbound() const;
  void restoreInbound() const;

  // The bytes of the files of the base and the netmail directory.
  uint64_t storedBytes() const;

  // The number of messages MSGINFO.BBS counts.
  unsigned storedMessages() const;

 private:
  std::string root_;
};

// Writes a packet from 250/12 to 3250/7 message by message, so that even a very
// large one never has to be held in memory.
class PacketFile {
 public:
  explicit PacketFile(const std::string& path);
  void message(const std::string& subject, const std::string& text);
  // A text of `size` bytes written in pieces.
  void largeMessage(const std::string& lead, size_t size);
  // Writes the packet's end; returns its size.
  uint64_t finish();

 private:
  void write(const std::string& s);
  std::ofstream out_;
  uint64_t bytes_ = 0;
};

// About 2 KB of echomail text for `area`: kludges, lines of words, tear and
// origin lines, SEEN-BY and PATH. `seed` makes the words and the MSGID.
std::string echomailText(int area, uint32_t& seed);

struct Inbound {
  uint64_t bytes = 0;
  uint64_t messages = 0;
  uint64_t netmail = 0;
};

// Writes `packets` packets of `perPacket` messages into the point's inbound,
// the messages taking the areas in turn, every kNetmailEvery-th one netmail.
Inbound generatePackets(const TossPoint& point, int packets, int perPacket, uint32_t& seed);

// Seconds to read every packet of `inboundDir` once and write `bytes` bytes
// once into a file of `outDir`, with one fsync at the end.
double ioLimit(const std::string& inboundDir, const std::string& outDir, uint64_t bytes);

}  // namespace mvbench
