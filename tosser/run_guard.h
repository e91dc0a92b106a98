// What every tosser run does before it touches mail: it takes the point's run
// lock, so that no other run works on the same files, it finishes the
// journals that a killed or failed run may have left behind, and it names the
// files set aside earlier.
#pragma once

#include "tosser/run.h"

namespace mv {

// Takes the run lock exclusively, waiting for another run to finish ("Waiting
// for another Merivond run to finish", once). A run that waited in vain opens
// its log and ends with exit code 88, having changed nothing.
void holdRunLock(Run& run, const std::string& modeText);

// Names the files of the inbound that earlier tosses set aside and nobody has
// dealt with yet ("Old bad file found: x.pkt.bad (reason)"), a line each on the
// screen and in the log.
void reportSetAside(Run& run);

// Applies the journals left behind (delivery/left_behind.h) and says so on the
// screen and in the log; a journal that cannot be applied ends the run,
// nothing changed by it.
void recoverJournals(Run& run);

}  // namespace mv
