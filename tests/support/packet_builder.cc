/*
 * Builds packet bytes by appending to one string: the constructor lays down a zeroed 58-byte
 * header and overwrites its fields, then message(), terminator() and raw() add to the end in the
 * order they are called. Nothing checks that order or the contents, so malformed packets can be
 * made too.
 */
#include "tests/support/packet_builder.h"

namespace mvtest {
namespace {

void zstring(std::string& out, const std::string& s) {
  out += s;
  out += '\0';
}

}  // namespace

void putTimeStamps(std::string& storedMessage) {
  for (size_t at : {176, 180}) {
    // 46 years after 1980, month 12, day 21: 46 * 512 + 12 * 32 + 21 = 23957 = 0x5D95; the time
    // word is 10 * 2048 = 0x5000 for ten o'clock.
    putWord(storedMessage, at, 0x5D95);
    putWord(storedMessage, at + 2, 0x5000);
  }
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
  // A shorter password leaves the zeros of the fill behind it, and a longer one stops before
  // offset 34.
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
  // Each offset is the size of bytes_ just before its field is appended, so it counts from the
  // start of the packet, not of the message.
  MessageOffsets o;
  o.start = bytes_.size();
  for (uint16_t v : {m.type, m.origNode, m.destNode, m.origNet, m.destNet, m.attribute, m.cost})
    bytes_ += word(v);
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
