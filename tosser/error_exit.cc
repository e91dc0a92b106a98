/*
 * Reports fatal errors and ends the run by throwing ProgramExit with a code for option, start-up
 * or runtime trouble. Option errors reach only the screen. The other two go to the log as well,
 * and the throw comes last so that the log is written first.
 */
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

void haltOnFailure(Run& run, const Status& status) {
  if (!status.ok()) haltOnError(run, status.message());
}

void logStartupProblem(Run& run, const std::string& message) {
  run.log.enable(run.config.LogFile);
  // With no log name or a failed open this returns quietly, so startupError still throws its own
  // exit code.
  if (!run.log.enabled() || !run.log.open()) return;
  run.log.writeRaw("");
  run.log.writeRaw(run.logHeader);
  run.log.writeLine(modeText(run.mode, run.options));
  run.log.writeLine(message);
  run.log.writeLine("halted on start-up error");
  run.log.close();
}

void startupError(Run& run, const std::string& message) {
  showLine(message);
  logStartupProblem(run, message);
  throw ProgramExit{kExitStartup};
}

}  // namespace mv
