// Length-prefixed strings of fixed capacity, as every record of the configuration
// and of the message base stores its texts: one length byte, then `capacity` bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace mv {

// Reads the string at p. A length byte above the capacity (a damaged or hand-edited
// file) is clamped to the capacity, so nothing past the field is ever read.
std::string readPString(const uint8_t* p, size_t capacity);

// Writes s at p, cut to the capacity; the bytes after the used length become 0.
void writePString(uint8_t* p, size_t capacity, std::string_view s);

// Reads a NUL-terminated text held in a field of `width` bytes (no NUL when full).
std::string readZString(const uint8_t* p, size_t width);

// Writes s into a field of `width` bytes, cut to the width and NUL-filled.
void writeZString(uint8_t* p, size_t width, std::string_view s);

}  // namespace mv
