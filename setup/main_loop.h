// The interactive setup's main loop: it runs the window of the current field
// number, and carries out the command of the exit key the window returns.
#pragma once

#include <cstdint>

#include "setup/setup_fields.h"
#include "setup/setup_screen.h"
#include "setup/setup_state.h"

namespace mv {

enum class LoopCommand {
  kNothing,
  kGoTo,            // continue at LoopAction::fieldNumber
  kImportSetupFd,   // confirm, then import the FD setup file
  kImportFolders,   // confirm and pick the source, then import the area list
  kExportAreasBbs,  // validate and save, then AREAS.BBS
  kExportReport,    // validate and save, then MERIVOND.TXT
  kDosShell,
  kSaveAndLeave,  // validate and save; the loop ends when the setup is valid
  kLeaveUnsaved,  // ask, then end the loop without saving
};

struct LoopAction {
  LoopCommand command;
  int fieldNumber;  // the field to go to for kGoTo
  bool operator==(const LoopAction&) const = default;
};

// What an exit key stands for in the window of the field number.
LoopAction actionOfKey(uint8_t exitKey, int fieldNumber);

// Runs windows and commands from fieldNumber until Esc finds the setup valid and
// saved, or the user confirms leaving without saving, then lets the screen
// finish. True when it ended with the setup saved. Every save (Esc, F7, F8)
// that finds a directory missing offers to create it and, once created, checks
// again.
bool runMainLoop(SetupState& state, SetupScreen& screen, int fieldNumber);

}  // namespace mv
