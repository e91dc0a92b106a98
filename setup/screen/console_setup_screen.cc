#include "setup/screen/console_setup_screen.h"

#include "setup/screen/dos_shell.h"
#include "setup/screen/import_confirmations.h"
#include "setup/screen/setup_windows.h"
#include "setup/screen/welcome_screen.h"
#include "setup/setup_error.h"

namespace mv {
namespace {

SetupError errorOf(ConsoleFailure::Kind kind) {
  switch (kind) {
    case ConsoleFailure::Kind::kNoTerminal: return SetupError::kNoTerminal;
    case ConsoleFailure::Kind::kQuit: return SetupError::kNotSaved;
    case ConsoleFailure::Kind::kTerminalLost: break;
  }
  return SetupError::kTerminalLost;
}

// Runs one step on the console; a console that fails, or that the user quit
// because it was too small, ends the setup unsaved.
template <typename Step>
auto onConsole(Step step) {
  try {
    return step();
  } catch (const ConsoleFailure& failure) {
    setupError(errorOf(failure.kind));
  }
}

}  // namespace

ConsoleSetupScreen::ConsoleSetupScreen(SetupState& state, Console& console)
    : state_(state), screen_(console) {}

ConsoleSetupScreen::ConsoleSetupScreen(SetupState& state, std::unique_ptr<Console> console)
    : owned_(std::move(console)), state_(state), screen_(*owned_) {}

void ConsoleSetupScreen::showWelcome() {
  onConsole([&] { mv::showWelcome(screen_); });
}

uint8_t ConsoleSetupScreen::runWindow(int fieldNumber) {
  return onConsole([&] { return mv::runWindow(screen_, state_, fieldNumber); });
}

bool ConsoleSetupScreen::confirmSetupFdImport() {
  return onConsole([&] { return mv::confirmSetupFdImport(screen_); });
}

char ConsoleSetupScreen::confirmFolderImport() {
  return onConsole([&] { return mv::confirmFolderImport(screen_); });
}

bool ConsoleSetupScreen::confirmCreateDirectory(const std::string& path) {
  return onConsole([&] { return mv::confirmCreateDirectory(screen_, path); });
}

bool ConsoleSetupScreen::confirmLeaveUnsaved() {
  return onConsole([&] { return mv::confirmLeaveUnsaved(screen_); });
}

void ConsoleSetupScreen::runDosShell() {
  onConsole([&] { mv::runDosShell(screen_); });
}

void ConsoleSetupScreen::finish() {
  onConsole([&] {
    screen_.windows.closeWindow();
    screen_.driver.textAttribute = 0x07;
    screen_.driver.clearScreen();
    screen_.console.present();
  });
}

}  // namespace mv
