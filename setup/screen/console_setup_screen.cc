#include "setup/screen/console_setup_screen.h"

#include "setup/screen/dos_shell.h"
#include "setup/screen/import_confirmations.h"
#include "setup/screen/setup_windows.h"
#include "setup/screen/welcome_screen.h"

namespace mv {

ConsoleSetupScreen::ConsoleSetupScreen(SetupState& state, Console& console)
    : state_(state), screen_(console) {}

ConsoleSetupScreen::ConsoleSetupScreen(SetupState& state, std::unique_ptr<Console> console)
    : owned_(std::move(console)), state_(state), screen_(*owned_) {}

void ConsoleSetupScreen::showWelcome() { mv::showWelcome(screen_); }

uint8_t ConsoleSetupScreen::runWindow(int fieldNumber) { return mv::runWindow(screen_, state_, fieldNumber); }

bool ConsoleSetupScreen::confirmSetupFdImport() { return mv::confirmSetupFdImport(screen_); }

char ConsoleSetupScreen::confirmFolderImport() { return mv::confirmFolderImport(screen_); }

void ConsoleSetupScreen::runDosShell() { mv::runDosShell(screen_); }

void ConsoleSetupScreen::finish() {
  screen_.windows.closeWindow();
  screen_.driver.textAttribute = 0x07;
  screen_.driver.clearScreen();
  screen_.console.present();
}

}  // namespace mv
