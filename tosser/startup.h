// Start-up of a tosser run: loading the configuration record with its checks, the
// run-wide date texts, and the opening of the log with the run header.
#pragma once

#include <cstdint>
#include <string>

#include "platform/clock.h"
#include "tosser/run.h"

namespace mv {

// Reads the record of the file "mvconfig" in the current directory and runs every
// start-up check; returns only when all of them passed.
void loadConfiguration(Run& run);

// When logging, opens the log and writes the run header with the mode text.
void openLog(Run& run, const std::string& modeText);

// "----------  Tue 05 Mar 91, MERIVOND ".
std::string makeLogHeader(const DateTime& when, const std::string& runDateText);

}  // namespace mv
