#include "tosser/tosser.h"

#include <cstdio>
#include <optional>

#include "common/executable_stamp.h"
#include "common/version.h"
#include "platform/process.h"
#include "platform/self_exe.h"
#include "tosser/error_exit.h"
#include "tosser/run.h"
#include "tosser/run_guard.h"
#include "tosser/scan/scan_message_base.h"
#include "tosser/startup.h"
#include "tosser/toss/toss_inbound.h"

namespace mv {

int runTosser(const std::vector<std::string>& parameters, const uint8_t* stamp) {
  int code = 0;
  reportFileSizeLimitAsError();
  try {
    if (std::optional<std::string> damaged = verifyOwnExecutable(selfExecutablePath(), stamp)) {
      showLine(*damaged);
      throw ProgramExit{kExitStartup};
    }
    showLine("");
    showLine(std::string("Merivond V ") + kVersion);
    Run run;
    parseCommandLine(parameters, run.mode, run.options);
    loadConfiguration(run);
    std::string mode = modeText(run.mode, run.options);
    holdRunLock(run, mode);
    openLog(run, mode);
    code = run.mode == RunMode::kToss ? tossInbound(run) : scanMessageBase(run);
  } catch (const ProgramExit& exit) {
    code = exit.code;
  }
  std::fflush(stdout);
  return code;
}

}  // namespace mv
