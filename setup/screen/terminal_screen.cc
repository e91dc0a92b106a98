#include "platform/console_terminal.h"
#include "setup/screen/console_setup_screen.h"

namespace mv {

std::unique_ptr<SetupScreen> openTerminalScreen(SetupState& state) {
  return std::make_unique<ConsoleSetupScreen>(state, openTerminalConsole());
}

}  // namespace mv
