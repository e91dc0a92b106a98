// The two field editors of the setup windows, the help and message line on the
// bottom row, and the small text operations they use. An editor shows its field,
// lets the user change it and ends on a key that leaves the field, which it hands
// back as the exit key.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "setup/screen/screen.h"
#include "setup/setup_fields.h"

namespace mv {

// The exit key of Left arrow at a field's first position: the previous field.
inline constexpr uint8_t kPreviousField = 126;

// Ctrl-X and Ctrl-C leave the field, as exit keys of their own: the main loop
// asks whether to end the setup without saving.
inline bool isLeaveUnsavedKey(uint8_t c) { return c == kKeyCtrlX || c == kKeyCtrlC; }

// Colours of the editors and of row 25.
inline constexpr uint8_t kTextEditAttribute = 0x0F;
inline constexpr uint8_t kYesNoEditAttribute = 0x07;
inline constexpr uint8_t kFieldAttribute = 0x70;
inline constexpr uint8_t kMessageAttribute = 0x4F;

// Edits text in place at a position of the current screen window, as the field
// takes it (setup_fields.h).
uint8_t editText(Screen& screen, int column, int row, std::string& text, const TextField& field);
// Edits a "Y"/"N" character in place.
uint8_t editYesNo(Screen& screen, int column, int row, char& character);

// The help text on row 25 in black on grey; only its characters are written.
void showHelpLine(Screen& screen, std::string_view text);
// The message across the whole of row 25 in white on red.
void showMessage(Screen& screen, std::string_view message);

// Waits for a key and returns its first code; the scan code of an extended key is
// read and dropped.
uint8_t waitKey(Console& console);

std::string stripTrailingBlanks(std::string_view text);

}  // namespace mv
