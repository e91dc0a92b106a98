#include "tosser/toss/toss_inbound.h"

#include <string>

#include "common/io_error.h"
#include "platform/files.h"
#include "tosser/error_exit.h"
#include "tosser/run_guard.h"
#include "tosser/toss/netmail_import.h"
#include "tosser/toss/process_packet.h"
#include "tosser/toss/unpack_bundle.h"

namespace mv {
namespace {

// Mail bundles by weekday, Monday first.
constexpr const char* kBundleMasks[] = {"*.mo?", "*.tu?", "*.we?", "*.th?", "*.fr?", "*.sa?", "*.su?"};

}  // namespace

int tossInbound(Run& run) {
  recoverJournals(run);
  run.lastNetmailNumber = scanNetmailDirectory(run);
  showLine("Checking inbound");
  showLine(run.options.AllPackets ? "Prozessing ALL *.pkt Files" : "Prozessing correct addressed files only");
  TossRun toss(run);
  if (!canEnterDirectory(run.config.InboundPath)) haltOnError(run, "Can not find your inbound-path");
  reportSetAside(run);
  recoverUnpacking(toss);
  for (const char* mask : kBundleMasks) extractBundles(toss, mask);
  std::vector<std::string> packets;
  if (IoResult listed = listFiles(run.config.InboundPath, "*.pkt", packets); !listed)
    haltOnError(run, ioFailure("Can not read directory", run.config.InboundPath, listed));
  for (const std::string& name : packets) {
    ++toss.counters.packets;
    processPacket(toss, name);
  }
  endGroup(toss);
  if (!toss.unknownAreas.empty()) logLine(run, unknownAreasLine(toss.unknownAreas, run.config.DefaultArea));
  if (toss.setAside > 0) logLine(run, "set aside: " + std::to_string(toss.setAside));
  logAndClose(run, statisticsLine(toss.counters));
  if (toss.counters.packets == 0) showLine("No Inbound-Mail");
  if (toss.setAside > 0) {
    // Everything else is tossed; the exit code tells the batch file that a
    // person should look at the inbound.
    showLine(std::to_string(toss.setAside) + " set aside in " + run.config.InboundPath +
             " as *.bad, the reasons in *.bad.why");
    return kExitRuntime;
  }
  return toss.counters.packets == 0 ? kExitNoInbound : kExitDone;
}

}  // namespace mv
