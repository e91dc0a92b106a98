#include "common/numbered_lines.h"

namespace mv {

std::string takeEachLine(std::string_view text, const std::function<std::string(std::string_view)>& take) {
  size_t number = 0;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    at = end + 1;
    ++number;
    if (std::string why = take(line); !why.empty()) return "line " + std::to_string(number) + ": " + why;
  }
  return "";
}

}  // namespace mv
