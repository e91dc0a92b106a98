#include "common/netmail_address.h"

#include <optional>

namespace mv {
namespace {

// The value after "\x01NAME " on the first line that begins so, or nullopt.
std::optional<std::string_view> kludge(std::string_view text, std::string_view name) {
  text = text.substr(0, text.find('\0'));
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find_first_of("\r\n", at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    if (line.size() > name.size() + 1 && line[0] == '\x01' && line.substr(1, name.size()) == name &&
        line[1 + name.size()] == ' ')
      return line.substr(2 + name.size());
    at = end + 1;
  }
  return std::nullopt;
}

void skipBlanks(std::string_view& text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
}

// The decimal number at the start of `text`, taken off it; nullopt when there
// are no digits or the value passes 65535.
std::optional<uint16_t> takeNumber(std::string_view& text) {
  uint32_t n = 0;
  size_t digits = 0;
  for (; digits < text.size() && text[digits] >= '0' && text[digits] <= '9'; ++digits) {
    n = n * 10 + static_cast<uint32_t>(text[digits] - '0');
    if (n > 0xFFFF) return std::nullopt;
  }
  if (digits == 0) return std::nullopt;
  text.remove_prefix(digits);
  return static_cast<uint16_t>(n);
}

bool takeChar(std::string_view& text, char c) {
  if (text.empty() || text.front() != c) return false;
  text.remove_prefix(1);
  return true;
}

// The zone of a "Z:N/N" address at the start of `text`, taken off it.
std::optional<uint16_t> takeZone(std::string_view& text) {
  skipBlanks(text);
  std::optional<uint16_t> zone = takeNumber(text);
  if (!zone || *zone == 0 || !takeChar(text, ':') || !takeNumber(text) || !takeChar(text, '/') ||
      !takeNumber(text))
    return std::nullopt;
  return zone;
}

// A point kludge's value: its number, 0 when it is none.
uint16_t pointValue(std::optional<std::string_view> value) {
  if (!value) return 0;
  skipBlanks(*value);
  std::optional<uint16_t> point = takeNumber(*value);
  skipBlanks(*value);
  return point && value->empty() ? *point : 0;
}

}  // namespace

NetmailAddresses readNetmailAddresses(const StoredMessage& header, std::string_view text) {
  NetmailAddresses a;
  a.origin = {0, header.origNet, header.origNode, pointValue(kludge(text, "FMPT"))};
  a.destination = {0, header.destNet, header.destNode, pointValue(kludge(text, "TOPT"))};
  // "\x01INTL 2:250/34 2:250/12": the destination first, then the origin.
  std::optional<std::string_view> intl = kludge(text, "INTL");
  a.hasIntl = intl.has_value();
  if (!intl) return a;
  std::optional<uint16_t> destination = takeZone(*intl);
  std::optional<uint16_t> origin = destination && takeChar(*intl, ' ') ? takeZone(*intl) : std::nullopt;
  skipBlanks(*intl);
  if (origin && intl->empty()) {
    a.destination.zone = *destination;
    a.origin.zone = *origin;
    a.intlZones = true;
  }
  return a;
}

int ownAddressEntry(const ConfigRecord& config, const NetAddress& address) {
  for (int k = 0; k < kAddressEntries; ++k) {
    const NetAddress& own = config.Aka[k].Origin;
    if (config.Aka[k].inUse() && own.net == address.net && own.node == address.node &&
        own.point == address.point && (own.zone == 0 || address.zone == 0 || own.zone == address.zone))
      return k;
  }
  return -1;
}

int netmailEntry(const ConfigRecord& config, const NetmailAddresses& addresses) {
  int entry = ownAddressEntry(config, addresses.origin);
  return entry >= 0 ? entry : ownAddressEntry(config, addresses.destination);
}

void takeZonesFrom(NetmailAddresses& addresses, const AddressEntry& entry) {
  if (addresses.intlZones) return;
  addresses.origin.zone = addresses.destination.zone = entry.Origin.zone;
}

std::string netAddressText(const NetAddress& a) {
  std::string text = a.zone ? std::to_string(a.zone) + ":" : "";
  text += std::to_string(a.net) + "/" + std::to_string(a.node);
  return a.point ? text + "." + std::to_string(a.point) : text;
}

}  // namespace mv
