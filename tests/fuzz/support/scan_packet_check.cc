#include "tests/fuzz/support/scan_packet_check.h"

#include <string>

#include "common/byte_order.h"
#include "common/packet.h"
#include "tests/fuzz/support/fuzz_check.h"
#include "tosser/scan/route_packet.h"

namespace mvfuzz {
namespace {

class PacketBytes {
 public:
  explicit PacketBytes(std::string_view bytes) : bytes_(bytes) {}

  uint16_t word() {
    check(bytes_.size() - at_ >= 2, "the packet ends inside a packed message");
    uint16_t w = mv::getWord(reinterpret_cast<const uint8_t*>(bytes_.data() + at_));
    at_ += 2;
    return w;
  }
  // A NUL-terminated string of at most `limit` characters.
  std::string_view string(size_t limit, const char* field) {
    size_t nul = bytes_.find('\0', at_);
    check(nul != std::string_view::npos && nul - at_ <= limit,
          std::string("the packed message's ") + field + " is longer than its field");
    std::string_view s = bytes_.substr(at_, nul - at_);
    at_ = nul + 1;
    return s;
  }
  bool atEnd() const { return at_ == bytes_.size(); }

 private:
  std::string_view bytes_;
  size_t at_ = mv::PacketHeader::kSize;
};

bool isAreaLineOfRoute(std::string_view text, const mv::ConfigRecord& config, int route) {
  for (const mv::AreaEntry& area : config.Areas)
    if (!area.Tag.empty() && area.Route == route && text.starts_with("AREA:" + area.Tag + "\r\n"))
      return true;
  return false;
}

void checkLines(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') check(i + 1 < text.size() && text[i + 1] == '\n', "a CR without its LF in a text");
    if (text[i] == '\n') check(i > 0 && text[i - 1] == '\r', "an LF without its CR in a text");
  }
}

void checkText(std::string_view text, const mv::ConfigRecord& config, int route) {
  check(isAreaLineOfRoute(text, config, route),
        "a text does not start with the area line of an area of its route");
  std::string closing = mv::closingLines(config.Aka[route]);
  closing.pop_back();  // the NUL that ends the text
  check(text.ends_with(closing), "a text does not end with the route's SEEN-BY and PATH lines");
  checkLines(text);
}

}  // namespace

uint32_t checkScanPacket(std::string_view bytes, const mv::ConfigRecord& config, int route) {
  const mv::AddressEntry& entry = config.Aka[route];
  check(bytes.size() >= mv::PacketHeader::kSize, "the packet is shorter than its header");
  mv::PacketHeader header = mv::PacketHeader::decode(reinterpret_cast<const uint8_t*>(bytes.data()));
  check(header.origNode == entry.Origin.node && header.origNet == entry.Origin.net &&
            header.destNode == entry.Boss.node && header.destNet == entry.Boss.net && header.packetType == 2,
        "the packet header does not name the route's addresses");
  std::string password = entry.PacketPassword;
  password.resize(8, '\0');
  check(header.password == password, "the packet header does not hold the route's password");

  PacketBytes packet(bytes);
  uint32_t messages = 0;
  for (;;) {
    uint16_t type = packet.word();
    if (type == 0) break;
    check(type == 2, "a packed message of another type than 2");
    uint16_t origNode = packet.word(), destNode = packet.word(), origNet = packet.word(),
             destNet = packet.word();
    check(origNode == entry.Origin.node && destNode == entry.Boss.node && origNet == entry.Origin.net &&
              destNet == entry.Boss.net,
          "a packed message does not name the route's addresses");
    check(packet.word() == 0 && packet.word() == 0, "a packed message with attributes or cost");
    packet.string(mv::PackedMessage::kDateTimeLength, "date");
    packet.string(mv::PackedMessage::kNameLength, "addressee");
    packet.string(mv::PackedMessage::kNameLength, "sender");
    packet.string(mv::PackedMessage::kSubjectLength, "subject");
    checkText(packet.string(std::string_view::npos, "text"), config, route);
    ++messages;
  }
  check(packet.word() == 0 && packet.atEnd(), "the packet does not end with the four zero bytes");
  return messages;
}

}  // namespace mvfuzz
