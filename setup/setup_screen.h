// What the setup program's main loop needs from the screen: the start screen, the
// four setup windows, the questions before an import, before creating a
// directory and before leaving unsaved, the command shell and the final
// clearing. The terminal implementation lives in setup/screen/; tests drive
// the same implementation with scripted keys.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "setup/setup_state.h"

namespace mv {

class SetupScreen {
 public:
  virtual ~SetupScreen() = default;
  // The start screen; returns after a key.
  virtual void showWelcome() = 0;
  // Runs the window that the field number belongs to (windowOf, setup_fields.h),
  // starting at that field, and returns the exit key that is a command of the
  // main loop.
  virtual uint8_t runWindow(int fieldNumber) = 0;
  // The confirmation windows; true when the user answered Y or J.
  virtual bool confirmSetupFdImport() = 0;
  // 'A' (AREAS.BBS), 'F' (folder file) or 0 (no import).
  virtual char confirmFolderImport() = 0;
  // Whether to create a directory that the setup names and that does not exist;
  // true for Y or J.
  virtual bool confirmCreateDirectory(const std::string& path) = 0;
  // Whether to end the setup without saving it; true for Y or J.
  virtual bool confirmLeaveUnsaved() = 0;
  // Leaves the full screen, runs the command shell, restores the screen.
  virtual void runDosShell() = 0;
  // The end of an interactive run: closes the window, clears the screen in light
  // grey on black.
  virtual void finish() = 0;
};

// The setup screen on the real terminal.
std::unique_ptr<SetupScreen> openTerminalScreen(SetupState& state);

}  // namespace mv
