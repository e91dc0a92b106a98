// The state of one scan run: the message base as the scan walks it, the ten
// route packets and the run's counters. It lives for the scan only and is passed
// to every step of the header walk, the export and the bundling.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "common/config_record.h"
#include "common/packet.h"
#include "common/scan_base.h"
#include "delivery/sent_netmail.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "tosser/run.h"

namespace mv {

// The packet of one route (address entry 0..9) in this run. It is written under
// a temporary name, and gets its own name only once it is complete and the
// scan journal holds it.
struct RoutePacket {
  bool isOpen = false;    // created in this run; stays set after the packet is closed
  std::string fileName;   // without directory, e.g. "3C090507.PKT"
  std::string temporary;  // the path it is written under
  File file;
  uint64_t written = 0;      // bytes in the file
  std::string pending;       // bytes written to the packet but not yet to the file
  std::string closingLines;  // SEEN-BY and PATH of every message, with the text's NUL
};

// Counters of the statistics line. Wider than the words they are shown as, so a
// huge base cannot wrap "exported" back to 0 and leave its packets unbundled.
struct ScanCounters {
  uint32_t packets = 0;          // "pkt: "
  uint32_t exported = 0;         // " exp: "
  uint32_t outgoingCleared = 0;  // " ioe: "
  uint32_t withoutRouting = 0;   // " route?: "
  uint32_t undefinedAreas = 0;   // " area?: "
};

struct Scan {
  explicit Scan(Run& r) : run(r) {}
  Run& run;
  ScanBase base;
  // The header being handled, the packed message made of it and its screen line;
  // their strings keep their storage from message to message.
  MessageHeader header;
  PackedMessage packedMessage;
  std::string screenLine;
  std::array<RoutePacket, kAddressEntries> packets;
  // The headers whose export mark goes once the packets are safe, in base order.
  std::vector<ExportMark> marks;
  std::vector<SentNetmail> netmail;
  ScanCounters counters;
};

}  // namespace mv
