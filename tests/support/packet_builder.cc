#include "tests/support/packet_builder.h"

namespace mvtest {
namespace {

void word(std::string& out, uint16_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>(v >> 8);
}

void zstring(std::string& out, const std::string& s) {
  out += s;
  out += '\0';
}

}  // namespace

void putWord(std::string& bytes, size_t offset, uint16_t v) {
  bytes[offset] = static_cast<char>(v & 0xFF);
  bytes[offset + 1] = static_cast<char>(v >> 8);
}

void putBytes(std::string& bytes, size_t offset, const std::string& piece) {
  bytes.replace(offset, piece.size(), piece);
}

uint16_t wordAt(const std::string& bytes, size_t offset) {
  return static_cast<uint16_t>(static_cast<uint8_t>(bytes[offset]) |
                               (static_cast<uint8_t>(bytes[offset + 1]) << 8));
}

std::string word(uint16_t v) { return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }

void putTimeStamps(std::string& storedMessage) {
  for (size_t at : {176, 180}) {
    putWord(storedMessage, at, 0x5D95);
    putWord(storedMessage, at + 2, 0x5000);
  }
}

std::string pstring(const std::string& s, size_t capacity) {
  std::string out(1, static_cast<char>(s.size()));
  out += s;
  out.resize(capacity + 1, '\0');
  return out;
}

TestMessage echomail(const std::string& tag, const std::string& text) {
  TestMessage m;
  m.text = "AREA:" + tag + "\r" + text;
  return m;
}

TestMessage netmail(const std::string& text) {
  TestMessage m;
  m.toUserName = "Point Sysop";
  m.text = text;
  return m;
}

PacketBuilder::PacketBuilder(const PacketAddress& destination, const std::string& password)
    : bytes_(58, '\0') {
  putWord(bytes_, 0, 7);  // origin node
  putWord(bytes_, 2, destination.node);
  putWord(bytes_, 4, 1991);
  putWord(bytes_, 6, 2);  // March
  putWord(bytes_, 8, 5);
  putWord(bytes_, 10, 21);
  putWord(bytes_, 12, 14);
  putWord(bytes_, 14, 0);
  putWord(bytes_, 18, 2);     // packet type
  putWord(bytes_, 20, 3250);  // origin net
  putWord(bytes_, 22, destination.net);
  bytes_[24] = static_cast<char>(0xFE);
  for (size_t i = 0; i < password.size() && i < 8; ++i) bytes_[26 + i] = password[i];
  if (destination.zone != 0) {
    putWord(bytes_, 34, 2);
    putWord(bytes_, 36, destination.zone);
    bytes_[41] = 1;
    bytes_[44] = 1;
    putWord(bytes_, 46, 2);
    putWord(bytes_, 48, destination.zone);
  }
  putWord(bytes_, 52, destination.point);
}

PacketBuilder& PacketBuilder::message(const TestMessage& m) {
  MessageOffsets o;
  o.start = bytes_.size();
  for (uint16_t v : {m.type, m.origNode, m.destNode, m.origNet, m.destNet, m.attribute, m.cost})
    word(bytes_, v);
  o.dateTime = bytes_.size();
  zstring(bytes_, m.dateTime);
  o.toUserName = bytes_.size();
  zstring(bytes_, m.toUserName);
  o.fromUserName = bytes_.size();
  zstring(bytes_, m.fromUserName);
  o.subject = bytes_.size();
  zstring(bytes_, m.subject);
  o.text = bytes_.size();
  zstring(bytes_, m.text);
  o.end = bytes_.size();
  offsets_.push_back(o);
  return *this;
}

PacketBuilder& PacketBuilder::terminator() {
  bytes_.append(4, '\0');
  return *this;
}

PacketBuilder& PacketBuilder::raw(const std::string& bytes) {
  bytes_ += bytes;
  return *this;
}

}  // namespace mvtest
