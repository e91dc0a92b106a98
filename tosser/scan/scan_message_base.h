// The scan run: exports the user's outgoing echomail into packets and bundles.
#pragma once

#include "tosser/run.h"

namespace mv {

// Runs the whole scan after start-up; ends the program with exit code 1 when
// nothing was exported.
void scanMessageBase(Run& run);

}  // namespace mv
