#include "tests/support/byte_image.h"

namespace mvtest {

std::string word(uint16_t v) { return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }

void putWord(std::string& bytes, size_t offset, uint16_t v) { putBytes(bytes, offset, word(v)); }

uint16_t wordAt(const std::string& bytes, size_t offset) {
  return static_cast<uint16_t>(static_cast<uint8_t>(bytes[offset]) |
                               (static_cast<uint8_t>(bytes[offset + 1]) << 8));
}

void putBytes(std::string& bytes, size_t offset, const std::string& piece) {
  bytes.replace(offset, piece.size(), piece);
}

std::string pstring(const std::string& s, size_t capacity) {
  std::string out(1, static_cast<char>(s.size()));
  out += s;
  out.resize(capacity + 1, '\0');
  return out;
}

}  // namespace mvtest
