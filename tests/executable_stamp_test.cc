// The CRC-32 of the integrity stamp: the standard check value, and the same
// result however a file is cut into pieces.
#include <gtest/gtest.h>

#include <string>

#include "common/executable_stamp.h"

namespace {

const uint8_t* bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

TEST(ExecutableStamp, Crc32IsTheStandardOne) {
  EXPECT_EQ(mv::crc32(bytes("123456789"), 9), 0xCBF43926u);
  EXPECT_EQ(mv::crc32(bytes(""), 0), 0u);
  std::string zeros(1000, '\0');
  EXPECT_EQ(mv::crc32(bytes(zeros), zeros.size()), 0x060B1780u);
}

TEST(ExecutableStamp, Crc32OfPiecesEqualsTheWhole) {
  std::string data;
  for (int i = 0; i < 5000; ++i) data += static_cast<char>(i * 131 + i / 7);
  uint32_t whole = mv::crc32(bytes(data), data.size());
  for (size_t cut : {1u, 7u, 8u, 9u, 63u, 4096u, 4999u}) {
    uint32_t crc = mv::crc32(bytes(data), cut);
    EXPECT_EQ(mv::crc32(bytes(data) + cut, data.size() - cut, crc), whole) << cut;
  }
  // Every single changed bit changes it.
  for (size_t at : {0u, 5u, 2048u, 4999u}) {
    std::string changed = data;
    changed[at] ^= 0x10;
    EXPECT_NE(mv::crc32(bytes(changed), changed.size()), whole) << at;
  }
}

}  // namespace
