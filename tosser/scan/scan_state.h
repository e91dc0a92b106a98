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
#include "tosser/scan/route_packet.h"

namespace mv {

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
  // The header being handled, the packed message made of it, the bytes of the
  // export on their way into the packet (its packed header, a line of its
  // text) and its screen line; their strings keep their storage from message
  // to message.
  MessageHeader header;
  PackedMessage packedMessage;
  std::string outgoing;
  std::string screenLine;
  std::array<RoutePacket, kAddressEntries> packets;
  // The headers whose export mark goes once the packets are safe, in base order.
  std::vector<ExportMark> marks;
  std::vector<SentNetmail> netmail;
  ScanCounters counters;
};

}  // namespace mv
