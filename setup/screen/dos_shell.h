// The command shell from inside the setup: the terminal is handed to an
// interactive command processor and the screen is put back when it ends.
#pragma once

#include <string>

#include "setup/screen/screen.h"

namespace mv {

// The command processor: COMSPEC when set, else SHELL, else /bin/sh.
std::string commandProcessor();

// Runs the command processor and waits for it; whether it could be started or not,
// the screen is restored exactly as it was.
void runDosShell(Screen& screen);

}  // namespace mv
