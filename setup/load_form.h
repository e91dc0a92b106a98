// Filling the editing form from the configuration record when the setup starts.
#pragma once

#include "setup/setup_state.h"

namespace mv {

// Fills state.form from state.record, or with the first-run defaults when the
// record was never configured (its QbbsPath is empty). The record is not changed.
void loadForm(SetupState& state);

}  // namespace mv
