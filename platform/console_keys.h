// The key decoder of the terminal console: turns what the terminal library read
// (a function key code, or a typed character) into DOS key codes, and reads the
// escape sequences that the library does not know (those its terminal
// description lacks, as Home sent as ESC [ 1 ~ by a terminal multiplexer).
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace mv {

// The codes of one key: a typed character as its code page 437 byte, an extended
// key as 0 and its scan code; nothing for keys that DOS has no code for.
// `functionKey` says that `key` is one of the terminal library's KEY_ codes.
std::vector<uint8_t> decodeTerminalKey(bool functionKey, uint32_t key);

// True when `tail`, the bytes read so far after an ESC that the library handed
// over as a key of its own, is a whole escape sequence: ESC [ with its
// parameters up to a final byte, ESC O and one byte, or ESC and one other byte
// (a key typed with Alt). A byte that no sequence holds also ends it.
bool escapeSequenceEnds(std::string_view tail);

// The codes of ESC followed by `tail`: ESC alone for an empty tail; the key of a
// sequence that terminals send for a key DOS has (cursor and editing keys, F1 to
// F12, in the forms of the VT220, xterm, rxvt and the Linux console); nothing
// for every other sequence, whole or cut short, so that none of its bytes is
// taken for a typed character.
std::vector<uint8_t> decodeEscapeSequence(std::string_view tail);

}  // namespace mv
