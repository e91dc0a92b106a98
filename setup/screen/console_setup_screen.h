// The setup program's screen on a console: the start screen, the four windows, the
// import confirmations, the shell and the final clearing, all drawn into the
// console's cells. The terminal and the tests' scripted console both run it. A
// console that fails (no terminal, or a lost one) ends the setup through
// setupError.
#pragma once

#include <memory>
#include <string>

#include "platform/console.h"
#include "setup/screen/screen.h"
#include "setup/setup_screen.h"

namespace mv {

class ConsoleSetupScreen : public SetupScreen {
 public:
  // Draws on a console that the caller keeps.
  ConsoleSetupScreen(SetupState& state, Console& console);
  // Draws on a console that it owns.
  ConsoleSetupScreen(SetupState& state, std::unique_ptr<Console> console);

  void showWelcome() override;
  uint8_t runWindow(int fieldNumber) override;
  bool confirmSetupFdImport() override;
  char confirmFolderImport() override;
  bool confirmCreateDirectory(const std::string& path) override;
  bool confirmLeaveUnsaved() override;
  void runDosShell() override;
  void finish() override;

  Screen& screen() { return screen_; }

 private:
  std::unique_ptr<Console> owned_;
  SetupState& state_;
  Screen screen_;
};

}  // namespace mv
