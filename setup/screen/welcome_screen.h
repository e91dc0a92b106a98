// The start screen: a shaded background, a window with the welcome text and the
// credits, then, after a key, the header row that stays for the whole run.
#pragma once

#include "setup/screen/screen.h"

namespace mv {

// Leaves the welcome window open; the first setup window closes it.
void showWelcome(Screen& screen);

}  // namespace mv
