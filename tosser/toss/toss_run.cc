#include "tosser/toss/toss_run.h"

#include "tosser/error_exit.h"

namespace mv {

std::string statisticsLine(const TossCounters& c) {
  return "arc: " + std::to_string(c.bundles) + " pkt: " + std::to_string(c.packets) +
         " echo: " + std::to_string(c.echomail) + " net: " + std::to_string(c.netmail) +
         " user: " + std::to_string(c.copies);
}

void requireStored(TossRun& toss, const MessageBase& base, bool ok) {
  if (!ok) haltOnError(toss.run, baseFullMessage(base.full()));
}

}  // namespace mv
