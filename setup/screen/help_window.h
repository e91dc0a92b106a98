// The help window that F10 opens over any field: the keys of the setup and what
// they do, until the next key.
#pragma once

#include "setup/screen/screen.h"

namespace mv {

// Shows the help window in the current text attribute (the colour of the field
// being edited), waits for a key and closes it again.
void showHelp(Screen& screen);

}  // namespace mv
