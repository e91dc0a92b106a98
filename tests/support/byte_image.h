// Little-endian words and fixed-width strings in byte images that the tests
// put together by hand, written out here rather than through the codecs under
// test so that a fault in those shows up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace mvtest {

// The two bytes of a word, low byte first.
std::string word(uint16_t v);
void putWord(std::string& bytes, size_t offset, uint16_t v);
uint16_t wordAt(const std::string& bytes, size_t offset);
// Puts `piece` over the bytes from `offset` on.
void putBytes(std::string& bytes, size_t offset, const std::string& piece);
// A PString image: the length byte, the characters, zeros up to the capacity.
std::string pstring(const std::string& s, size_t capacity);

}  // namespace mvtest
