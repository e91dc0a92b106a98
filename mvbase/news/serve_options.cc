/*
 * Splits a listen text at its last colon into host and port, and writes to the options only after
 * both parts have passed, so that a refused text leaves them unchanged.
 */
#include "mvbase/news/serve_options.h"

#include <charconv>

namespace mv {

bool parseListenAddress(const std::string& text, ServeOptions& options) {
  size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0) return false;
  std::string host = text.substr(0, colon);
  if (host.front() == '[') {
    // At least one character must stand between the brackets: "[::1]:1119" gives the host "::1".
    if (host.size() < 3 || host.back() != ']') return false;
    host = host.substr(1, host.size() - 2);
  } else if (host.find(':') != std::string::npos) {
    return false;  // an IPv6 address needs its brackets
  }
  std::string_view port = std::string_view(text).substr(colon + 1);
  unsigned value = 0;
  auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), value);
  if (port.empty() || error != std::errc() || end != port.data() + port.size() || value > 65535) return false;
  options.host = host;
  options.port = static_cast<uint16_t>(value);
  options.listenGiven = true;
  return true;
}

}  // namespace mv
