// Which window a field number belongs to, how the field keys move between the
// fields of a window, and which exit keys a window hands back to the main loop.
#pragma once

#include <cstdint>

namespace mv {

// The first field number of a window 1..4: 100, 200, 300, 400.
int firstField(int window);

// The field that RETURN (13), the previous-field key (126), Up (72) or Down (80)
// moves to from a field; any other key leaves the field number as it is.
int moveField(int fieldNumber, uint8_t exitKey);

// True for the exit keys that end a window's loop and go to the main loop: Ins
// (except in window 3), PgUp, PgDn, TAB, ESC and F1 to F9.
bool isWindowCommand(int fieldNumber, uint8_t exitKey);

}  // namespace mv
