// The windows that ask before an import replaces part of the setup.
#pragma once

#include "setup/screen/screen.h"

namespace mv {

// Asks whether to import the FD mailer's setup file; true for Y or J.
bool confirmSetupFdImport(Screen& screen);

// Asks whether to replace the area list and from which source: 'A' for AREAS.BBS,
// 'F' for the FD folder file, 0 for no import.
char confirmFolderImport(Screen& screen);

}  // namespace mv
