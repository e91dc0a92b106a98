// Taking over the setup of another mvconfig, as after an upgrade, when a newly
// built mvconfig replaces the configured one: the other program's record is found
// by its marker (an older build placed it elsewhere), checked as a save checks
// the edited setup, and saved into this program. Relative directories, which an
// older build accepted, are taken as relative to the directory of the other
// program (where its tosser ran) and saved as absolute paths.
#pragma once

#include <string>

#include "setup/setup_state.h"

namespace mv {

// Saves the setup held by the mvconfig at path into this program when it passes
// the validation of a save. Otherwise ends the program through setupFailure:
// when no file is named, the file cannot be read, it holds no record block, or
// its setup does not pass (with the validation's message); this program's
// record is then unchanged.
void copySetupFrom(SetupState& state, const std::string& path);

}  // namespace mv
