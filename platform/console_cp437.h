// Code page 437, the character set of the text screen and of every text the setup
// program edits, and its Unicode counterparts for showing cells on a terminal and
// for taking typed characters back.
#pragma once

#include <cstdint>
#include <optional>

namespace mv {

// The character that shows cell character c: the glyph of the PC character
// generator, control codes included (1 is a smiling face); 0 shows as a blank.
char32_t cp437ToUnicode(uint8_t c);

// The code page 437 byte of a typed character; ASCII stays as it is. Nothing for
// characters that code page 437 does not have.
std::optional<uint8_t> unicodeToCp437(char32_t c);

}  // namespace mv
