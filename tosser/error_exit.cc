#include "tosser/error_exit.h"

#include "platform/files.h"
#include "tosser/run.h"

namespace mv {

void optionError(std::initializer_list<const char*> lines) {
  showLine("");
  for (const char* line : lines) showLine(line);
  throw ProgramExit{kExitOption};
}

void haltOnError(Run& run, const std::string& message) {
  showLine("");
  showAndLog(run, message);
  logAndClose(run, "halted on runtime-error");
  endRun(run, kExitRuntime);
}

void startupError(Run& run, const std::string& message) {
  showLine(message);
  endRun(run, kExitStartup);
}

void endRun(Run& run, int code) {
  if (!run.startDirectory.empty()) changeDirectory(run.startDirectory);
  throw ProgramExit{code};
}

}  // namespace mv
