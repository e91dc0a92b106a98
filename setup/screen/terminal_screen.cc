// Placeholder until the terminal screen lands: the interactive setup is not yet
// available, so the program says so instead of drawing anything.
#include <cstdio>
#include <cstdlib>

#include "setup/setup_screen.h"

namespace mv {

std::unique_ptr<SetupScreen> openTerminalScreen(SetupState&) {
  std::printf("The interactive setup is not built yet\n");
  std::exit(1);
}

}  // namespace mv
