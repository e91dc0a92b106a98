#include "mvbase/tool_exit.h"

namespace mv {

void usageError(const std::string& message) { throw ToolExit{kToolUsage, message}; }

void cancelled(const std::string& message) { throw ToolExit{kToolProblems, message}; }

void runtimeError(const std::string& message) { throw ToolExit{kToolRuntime, message}; }

void configError(const std::string& message) { throw ToolExit{kToolConfig, message}; }

void requireOk(const Status& status) {
  if (!status.ok()) runtimeError(status.message());
}

}  // namespace mv
