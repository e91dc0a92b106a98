// The toss run: unpacks the inbound bundles and tosses every packet.
#pragma once

#include "tosser/run.h"

namespace mv {

// Runs the whole toss after start-up; ends the program with exit code 2 when no
// packet was found.
void checkInbound(Run& run);

}  // namespace mv
