// Checking the setup, turning the form into record fields, and saving the record
// into the program's own executable.
#pragma once

#include "setup/setup_fields.h"
#include "setup/setup_state.h"

namespace mv {

// Checks every field in window order and converts the form into the record as it
// goes. Returns 0 when everything is valid, else the number of the first field in
// error (setup_fields.h), with its message on the message line. A directory is
// valid when its path is absolute and names a directory in which this user can
// create files; its message says why not ("Invalid inbound path: not writable"),
// and for one that does not exist state.missingDirectory names it.
int validateSetup(SetupState& state);

// validateSetup, then writes the record into the record block of state.selfPath.
// Returns 0 (message line empty) when the record has been saved; a field number
// with its message otherwise, also when the file could not be written (the first
// field of window 1).
int validateAndSave(SetupState& state);

}  // namespace mv
