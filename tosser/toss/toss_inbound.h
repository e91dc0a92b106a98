// The toss run: unpacks the inbound bundles and tosses every packet.
#pragma once

#include "tosser/run.h"

namespace mv {

// Runs the whole toss after start-up; returns the exit code: kExitDone,
// kExitNoInbound when no packet was found, or kExitRuntime when a bundle or
// packet had to be set aside (everything else is tossed then).
int tossInbound(Run& run);

}  // namespace mv
