// Reading the numbers that the setup fields hold as typed texts: board numbers and
// the address texts of window 2.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "common/config_record.h"

namespace mv {

// The value of a text of decimal digits only that fits in 16 bits; nullopt for an
// empty text, any other character, or a larger value.
std::optional<uint16_t> readNumber(std::string_view text);

// A board number text: its value when that is 1..200.
std::optional<uint8_t> readBoardNumber(std::string_view text);

// Reads an address text of window 2 into `address`. With `fourD` the form is
// zone:net/node, without it net/node; `origin` is the point's own address, which
// may carry a ".point" in 4d form, against the boss node's, which must be given
// and never has a point. Returns nullptr when the text is valid, else the message
// for the message line (which names the part in error).
const char* parseAddressText(std::string_view text, bool fourD, bool origin, NetAddress& address);

}  // namespace mv
