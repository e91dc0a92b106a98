// Packet files put together byte by byte for the tests, independently of the
// packet code under test.
//
//   PacketBuilder b({2, 250, 12, 7}, "SECRET");        // destination, password
//   b.message(echomail("MY.ECHO", "Hello\r"));          // type 2, header, text, NUL
//   b.terminator();                                     // 00 00 00 00
//   writeFile(dir.file("x.pkt"), b.bytes());
//
// Damaged packets: b.truncatedAt(b.offsets()[0].subject + 3) cuts the packet in
// the first message's subject (likewise .text, .dateTime, ..., or a header offset
// below 58); TestMessage::type other than 2 puts a bad type word in the middle;
// a builder with no message and no terminator gives a packet of 58 bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/byte_image.h"

namespace mvtest {

// Puts over bytes 176-183 of a stored netmail header what readers that write
// the layout with time stamps keep there: the DOS date and time written, then
// arrived, both 21 December 2026 10:00:00 (the date word is 0x5D95, 23957).
void putTimeStamps(std::string& storedMessage);

// The bytes a record's encode writes (into a buffer that starts out as 0x55, so
// that a byte the record forgets shows up).
template <typename Record>
std::string encodedBytes(const Record& record) {
  std::string bytes(Record::kSize, '\x55');
  record.encode(reinterpret_cast<uint8_t*>(bytes.data()));
  return bytes;
}

template <typename Record>
Record decodedBytes(const std::string& bytes) {
  return Record::decode(reinterpret_cast<const uint8_t*>(bytes.data()));
}

struct PacketAddress {
  uint16_t zone = 0;  // 0: a 2d header, zones left 0
  uint16_t net = 0;
  uint16_t node = 0;
  uint16_t point = 0;
};

// One packed message. Strings are written exactly as given, each with one NUL;
// no cutting, so over-long fields can be tested too.
struct TestMessage {
  uint16_t type = 2;
  uint16_t origNode = 7;
  uint16_t destNode = 12;
  uint16_t origNet = 3250;
  uint16_t destNet = 250;
  uint16_t attribute = 0;
  uint16_t cost = 0;
  std::string dateTime = "05 Mar 91  21:14:00";
  std::string toUserName = "All";
  std::string fromUserName = "Joe Sender";
  std::string subject = "Test";
  std::string text;  // without its NUL
};

// An echomail message: "AREA:" + tag + CR, then the text.
TestMessage echomail(const std::string& tag, const std::string& text);
// A netmail message with the given text.
TestMessage netmail(const std::string& text);

// Where the parts of a message lie in the packet bytes.
struct MessageOffsets {
  size_t start = 0;  // the type word
  size_t dateTime = 0;
  size_t toUserName = 0;
  size_t fromUserName = 0;
  size_t subject = 0;
  size_t text = 0;
  size_t end = 0;  // one past the text's NUL
};

class PacketBuilder {
 public:
  // The 58-byte header: the destination at offsets 2, 22, 36 and 48 (zone), 52
  // (point); origin 3250/7 (zone 2, point 0 when the destination has a zone);
  // date 1991-03-05 21:14:00; type 2; the password NUL-filled to 8 bytes (cut to 8).
  explicit PacketBuilder(const PacketAddress& destination, const std::string& password = "");

  PacketBuilder& message(const TestMessage& m);
  PacketBuilder& terminator();  // four zero bytes
  PacketBuilder& raw(const std::string& bytes);

  const std::string& bytes() const { return bytes_; }
  const std::vector<MessageOffsets>& offsets() const { return offsets_; }
  // The first `length` bytes of the packet.
  std::string truncatedAt(size_t length) const { return bytes_.substr(0, length); }

 private:
  std::string bytes_;
  std::vector<MessageOffsets> offsets_;
};

}  // namespace mvtest
