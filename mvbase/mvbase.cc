#include "mvbase/mvbase.h"

#include <cstdio>
#include <optional>

#include "common/executable_stamp.h"
#include "mvbase/commands.h"
#include "mvbase/news/server.h"
#include "mvbase/tool_exit.h"
#include "platform/self_exe.h"

namespace mv {
namespace {

int runCommand(const Command& command) {
  Point point;
  loadPoint(point, command.pointDirectory);
  switch (command.kind) {
    case CommandKind::kHelp: break;
    case CommandKind::kAreas: return listAreas(point, command);
    case CommandKind::kList: return listMessages(point, command);
    case CommandKind::kRead: return readMessage(point, command);
    case CommandKind::kPost: return postMessage(point, command);
    case CommandKind::kNetmailList: return listNetmail(point);
    case CommandKind::kNetmailRead: return readNetmail(point, command);
    case CommandKind::kNetmailPost: return postNetmail(point, command);
    case CommandKind::kAreafixList:
    case CommandKind::kAreafixQuery:
    case CommandKind::kAreafixAdd:
    case CommandKind::kAreafixRemove: return requestAreafix(point, command);
    case CommandKind::kCheck: return checkBase(point);
    case CommandKind::kRebuild: return rebuildBase(point);
    case CommandKind::kPack: return packBase(point, command);
    case CommandKind::kUserAdd:
    case CommandKind::kUserRemove:
    case CommandKind::kUserList: return manageNewsUsers(point, command);
    case CommandKind::kServe: return runNewsServer(point, command.serve);
  }
  return kToolDone;
}

}  // namespace

int runMvbase(const std::vector<std::string>& arguments, const uint8_t* stamp) {
  int code = kToolDone;
  try {
    if (std::optional<std::string> damaged = verifyOwnExecutable(selfExecutablePath(), stamp))
      configError(*damaged);
    Command command = parseCommandLine(arguments);
    if (command.kind == CommandKind::kHelp) std::fputs(kHelpText, stdout);
    else code = runCommand(command);
  } catch (const ToolExit& exit) {
    std::fflush(stdout);
    if (!exit.message.empty()) std::fprintf(stderr, "mvbase: %s\n", exit.message.c_str());
    if (exit.code == kToolUsage) std::fprintf(stderr, "%s\n", kUsageLine);
    code = exit.code;
  }
  std::fflush(stdout);
  return code;
}

}  // namespace mv
