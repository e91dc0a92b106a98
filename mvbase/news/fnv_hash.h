// FNV-1a with 64 bits: the stable hash behind the Message-IDs and map entries
// that the news server makes for messages of the base. Fixed for ever: a
// newsreader's references and read marks depend on the values it gives.
#pragma once

#include <cstdint>
#include <string_view>

namespace mv {

inline uint64_t fnv1a64(std::string_view bytes, uint64_t h = 0xcbf29ce484222325ULL) {
  for (unsigned char c : bytes) {
    h ^= c;
    h *= 0x100000001b3ULL;
  }
  return h;
}

}  // namespace mv
