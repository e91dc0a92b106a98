#include "setup/setup_error.h"

#include "setup/setup_version.h"

namespace mv {
namespace {

SetupExit exitOf(SetupError error) {
  switch (error) {
    case SetupError::kUsage:
      return {std::string("Merivond Setup ") + kSetupVersionText +
              "\n"
              "\n"
              "Parameter: /IA = Import Areas from AREAS.BBS\n"
              "           /IF = Import Areas from FOLDER.SYS\n"
              "           /ES = Export Setup to MERIVOND.TXT\n"
              "           /EA = Export Areas to AREAS.BBS\n"
              "           /MB = Built new Message-Base"};
    case SetupError::kInvalidMessageBasePath: return {"Invalid message-base path"};
    case SetupError::kCantOpenTextReport: return {"Can't open MERIVOND.TXT"};
    case SetupError::kCantOpenAreasBbs: return {"Can't open AREAS.BBS"};
    case SetupError::kMessageBaseExists: return {"Message Base already exist"};
    case SetupError::kNoTerminal: return {"The setup screen needs a terminal", true};
    case SetupError::kNotSaved: return {"The setup was not saved"};
    case SetupError::kTerminalLost: break;
  }
  return {"The terminal was lost; the setup was not saved", true};
}

}  // namespace

void setupError(SetupError error) { throw exitOf(error); }

void setupFailure(const std::string& text) { throw SetupExit{text}; }

}  // namespace mv
