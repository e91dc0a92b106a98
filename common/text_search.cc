#include "common/text_search.h"

#include <array>

namespace mv {

std::string_view stripLeadingBlanks(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  return text;
}

size_t findText(std::string_view pattern, std::string_view text) {
  const size_t m = pattern.size();
  const size_t n = text.size();
  if (m == 0 || n == 0) return 0;
  if (m == 1) {
    size_t at = text.find(pattern[0]);
    return at == std::string_view::npos ? 0 : at + 1;
  }
  std::array<size_t, 256> skip;
  skip.fill(m);
  for (size_t i = 0; i + 1 < m; ++i) skip[static_cast<unsigned char>(pattern[i])] = m - 1 - i;
  skip[static_cast<unsigned char>(pattern[m - 1])] = 0;

  size_t start = 0;  // 0-based position of the pattern's first character
  while (start + m <= n) {
    size_t shift = skip[static_cast<unsigned char>(text[start + m - 1])];
    if (shift != 0) {
      start += shift;
      continue;
    }
    size_t i = m;
    while (i > 0 && text[start + i - 1] == pattern[i - 1]) --i;
    if (i == 0) return start + 1;
    start += 1;
  }
  return 0;
}

}  // namespace mv
