// The windows that ask before the setup does what cannot be taken back: an
// import that replaces part of the setup, creating a directory, leaving without
// saving.
#pragma once

#include <string>

#include "setup/screen/screen.h"

namespace mv {

// Asks whether to import the FD mailer's setup file; true for Y or J.
bool confirmSetupFdImport(Screen& screen);

// Asks whether to replace the area list and from which source: 'A' for AREAS.BBS,
// 'F' for the FD folder file, 0 for no import.
char confirmFolderImport(Screen& screen);

// Asks whether to create a directory that the setup names and that does not
// exist; true for Y or J.
bool confirmCreateDirectory(Screen& screen, const std::string& path);

// Asks whether to end the setup without saving it; true for Y or J.
bool confirmLeaveUnsaved(Screen& screen);

}  // namespace mv
