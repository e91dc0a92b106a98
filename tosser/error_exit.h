// The tosser's error exits. Each writes its screen (and log) lines and ends the
// program by throwing ProgramExit, which runTosser turns into the exit code.
// Unwinding closes every file that is still open and gives back the locks.
#pragma once

#include <initializer_list>
#include <string>

#include "common/status.h"

namespace mv {

struct Run;

struct ProgramExit {
  int code;
};

inline constexpr int kExitDone = 0;
inline constexpr int kExitScanNothing = 1;
inline constexpr int kExitNoInbound = 2;
inline constexpr int kExitOption = 77;
inline constexpr int kExitRuntime = 88;
inline constexpr int kExitStartup = 99;

// Command-line errors: an empty line, the message lines, exit code 77.
[[noreturn]] void optionError(std::initializer_list<const char*> lines);
// Failures during the run: the message on screen and in the log, then
// "halted on runtime-error" in the log, exit code 88.
[[noreturn]] void haltOnError(Run& run, const std::string& message);
// The same with a line of advice after the message: what mends the cause.
[[noreturn]] void haltOnError(Run& run, const std::string& message, const std::string& advice);
// A step that failed ends the run as haltOnError does; success goes on.
void haltOnFailure(Run& run, const Status& status);
// Configuration problems at start-up: the message on screen, exit code 99.
// The message also goes to the log whenever the record names a log file that
// can be opened: a tosser started by a mailer's hook has no screen that anyone
// reads.
[[noreturn]] void startupError(Run& run, const std::string& message);
// Writes a start-up problem to the log as a run of its own, when it can.
void logStartupProblem(Run& run, const std::string& message);

}  // namespace mv
