// How mvbase ends: its exit codes, and the error exits through which every
// failure leaves. Each throws ToolExit, which runMvbase turns into the message
// on standard error and the exit code.
#pragma once

#include <string>

#include "common/status.h"

namespace mv {

inline constexpr int kToolDone = 0;
inline constexpr int kToolProblems = 1;  // check found problems, a post cancelled
inline constexpr int kToolUsage = 2;     // bad command line
inline constexpr int kToolRuntime = 88;  // failure during the run
inline constexpr int kToolConfig = 99;   // configuration problem

struct ToolExit {
  int code;
  std::string message;  // without the "mvbase: " in front; empty for none
};

// A bad command line or option value: the message and the usage line, exit 2.
[[noreturn]] void usageError(const std::string& message);
// The user cancelled (an empty text in the editor), exit 1.
[[noreturn]] void cancelled(const std::string& message);
// A failure during the run, exit 88.
[[noreturn]] void runtimeError(const std::string& message);
// No usable configuration, base missing, ..., exit 99.
[[noreturn]] void configError(const std::string& message);
// A step that failed ends the run as runtimeError does; success goes on.
void requireOk(const Status& status);

}  // namespace mv
