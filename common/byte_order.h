// Little-endian words, double words and quad words inside byte images of file records.
#pragma once

#include <cstdint>

namespace mv {

inline uint16_t getWord(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

inline void putWord(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

inline uint32_t getDword(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

inline uint64_t getQword(const uint8_t* p) {
  return static_cast<uint64_t>(getDword(p)) | (static_cast<uint64_t>(getDword(p + 4)) << 32);
}

inline void putDword(uint8_t* p, uint32_t v) {
  putWord(p, static_cast<uint16_t>(v));
  putWord(p + 2, static_cast<uint16_t>(v >> 16));
}

inline void putQword(uint8_t* p, uint64_t v) {
  putDword(p, static_cast<uint32_t>(v));
  putDword(p + 4, static_cast<uint32_t>(v >> 32));
}

}  // namespace mv
