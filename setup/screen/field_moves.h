// How the field keys move between the fields of a window, and which exit keys a
// window hands back to the main loop.
#pragma once

#include <cstdint>

namespace mv {

// The field that RETURN (13), the previous-field key (126), Up (72) or Down (80)
// moves to from a field, within its window and cyclically; any other key, or a
// number that names no field, leaves the number as it is.
int moveField(int fieldNumber, uint8_t exitKey);

// True for the exit keys that end a window's loop and go to the main loop: Ins
// (where it imports: not in window 3), PgUp, PgDn, TAB, ESC, F1 to F9, and
// Ctrl-X and Ctrl-C (leave without saving).
bool isWindowCommand(int fieldNumber, uint8_t exitKey);

}  // namespace mv
