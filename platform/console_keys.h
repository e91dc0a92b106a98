// The key decoder of the terminal console: turns what the terminal library read
// (a function key code, or a typed character) into DOS key codes.
#pragma once

#include <cstdint>
#include <vector>

namespace mv {

// The codes of one key: a typed character as its code page 437 byte, an extended
// key as 0 and its scan code; nothing for keys that DOS has no code for.
// `functionKey` says that `key` is one of the terminal library's KEY_ codes.
std::vector<uint8_t> decodeTerminalKey(bool functionKey, uint32_t key);

}  // namespace mv
