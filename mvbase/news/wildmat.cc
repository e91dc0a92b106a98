#include "mvbase/news/wildmat.h"

namespace mv {
namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// One pattern without "!" against the whole name; backtracks over the last "*".
bool matchesPattern(std::string_view pattern, std::string_view name) {
  size_t p = 0, n = 0;
  size_t starAt = std::string_view::npos, starName = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      starAt = p++;
      starName = n;
    } else if (p < pattern.size() && (pattern[p] == '?' || lower(pattern[p]) == lower(name[n]))) {
      ++p;
      ++n;
    } else if (starAt != std::string_view::npos) {
      p = starAt + 1;
      n = ++starName;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace

bool validWildmat(std::string_view wildmat) {
  size_t start = 0;
  for (;;) {
    size_t comma = wildmat.find(',', start);
    std::string_view pattern = wildmat.substr(start, comma - start);
    if (!pattern.empty() && pattern.front() == '!') pattern.remove_prefix(1);
    if (pattern.empty() || pattern.find_first_of("[\\]") != std::string_view::npos) return false;
    if (comma == std::string_view::npos) return true;
    start = comma + 1;
  }
}

bool matchesWildmat(std::string_view wildmat, std::string_view name) {
  bool matched = false;
  size_t start = 0;
  for (;;) {
    size_t comma = wildmat.find(',', start);
    std::string_view pattern = wildmat.substr(start, comma - start);
    bool negated = !pattern.empty() && pattern.front() == '!';
    if (negated) pattern.remove_prefix(1);
    if (matchesPattern(pattern, name)) matched = !negated;
    if (comma == std::string_view::npos) return matched;
    start = comma + 1;
  }
}

}  // namespace mv
