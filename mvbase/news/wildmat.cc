/*
 * Walks a comma-separated wildmat pattern by pattern, once to check its form and once to match a
 * name. The matcher does not check the form itself, so a caller that wants malformed wildmats
 * refused asks validWildmat first.
 */
#include "mvbase/news/wildmat.h"

#include "platform/files.h"

namespace mv {

bool validWildmat(std::string_view wildmat) {
  size_t start = 0;
  for (;;) {
    size_t comma = wildmat.find(',', start);
    std::string_view pattern = wildmat.substr(start, comma - start);
    if (!pattern.empty() && pattern.front() == '!') pattern.remove_prefix(1);
    // A lone "!" is empty by now and refused, as are "a,,b" and a trailing comma.
    if (pattern.empty() || pattern.find_first_of("[\\]") != std::string_view::npos) return false;
    if (comma == std::string_view::npos) return true;
    start = comma + 1;
  }
}

bool matchesWildmat(std::string_view wildmat, std::string_view name) {
  // Later matches overwrite earlier ones: "a*,!ab*" gives true for "ac" and false for "abc". A
  // name that no pattern matches stays false.
  bool matched = false;
  size_t start = 0;
  for (;;) {
    size_t comma = wildmat.find(',', start);
    std::string_view pattern = wildmat.substr(start, comma - start);
    bool negated = !pattern.empty() && pattern.front() == '!';
    if (negated) pattern.remove_prefix(1);
    // A pattern has the "*" and "?" of a file mask, ASCII case ignored alike.
    if (matchesMask(pattern, name)) matched = !negated;
    if (comma == std::string_view::npos) return matched;
    start = comma + 1;
  }
}

}  // namespace mv
