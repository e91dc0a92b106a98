// The state of one toss run that the toss passes down: the run itself and the
// counters of its statistics line.
#pragma once

#include <cstdint>
#include <string>

#include "common/message_base.h"
#include "tosser/run.h"

namespace mv {

struct TossCounters {
  uint32_t bundles = 0;   // "arc"
  uint32_t packets = 0;   // "pkt"
  uint32_t echomail = 0;  // "echo"
  uint32_t netmail = 0;   // "net"
  uint32_t copies = 0;    // "user"
};

struct TossRun {
  Run& run;
  TossCounters counters;
  // Opened and closed for every packet; the object stays, so that its buffers
  // are not made anew for each packet.
  MessageBase base;
};

// "arc: 1 pkt: 2 echo: 3 net: 4 user: 5".
std::string statisticsLine(const TossCounters& counters);

// Ends the run with the base's reason when it refused a text or a message (`ok`
// false): a message that cannot be numbered or placed is never dropped silently.
void requireStored(TossRun& toss, const MessageBase& base, bool ok);

}  // namespace mv
