// The toss run: unpacks the inbound bundles and tosses every packet.
#pragma once

#include <string_view>

#include "tosser/run.h"
#include "tosser/toss/toss_run.h"

namespace mv {

// Runs the whole toss after start-up; ends the program with exit code 2 when no
// packet was found.
void checkInbound(Run& run);

// Unpacks and deletes every bundle of the current directory that matches the mask,
// with the configured extraction program run in the current directory.
void extractBundles(TossRun& toss, std::string_view mask);

}  // namespace mv
