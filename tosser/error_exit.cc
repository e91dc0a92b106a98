#include "tosser/error_exit.h"

#include "platform/files.h"
#include "tosser/run.h"

namespace mv {

void optionError(std::initializer_list<const char*> lines) {
  showLine("");
  for (const char* line : lines) showLine(line);
  throw ProgramExit{kExitOption};
}

void haltOnError(Run& run, const std::string& message) { haltOnError(run, message, ""); }

void haltOnError(Run& run, const std::string& message, const std::string& advice) {
  showLine("");
  showAndLog(run, message);
  if (!advice.empty()) showAndLog(run, advice);
  logAndClose(run, "halted on runtime-error");
  throw ProgramExit{kExitRuntime};
}

void startupError(const std::string& message) {
  showLine(message);
  throw ProgramExit{kExitStartup};
}

}  // namespace mv
