#include "common/pstring.h"

#include <algorithm>
#include <cstring>

namespace mv {

std::string readPString(const uint8_t* p, size_t capacity) {
  size_t length = std::min<size_t>(p[0], capacity);
  return std::string(reinterpret_cast<const char*>(p + 1), length);
}

void writePString(uint8_t* p, size_t capacity, std::string_view s) {
  size_t length = std::min(s.size(), capacity);
  p[0] = static_cast<uint8_t>(length);
  std::memcpy(p + 1, s.data(), length);
  std::memset(p + 1 + length, 0, capacity - length);
}

std::string readZString(const uint8_t* p, size_t width) {
  const void* nul = std::memchr(p, 0, width);
  size_t length = nul ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - p) : width;
  return std::string(reinterpret_cast<const char*>(p), length);
}

void writeZString(uint8_t* p, size_t width, std::string_view s) {
  size_t length = std::min(s.size(), width);
  std::memcpy(p, s.data(), length);
  std::memset(p + length, 0, width - length);
}

}  // namespace mv
