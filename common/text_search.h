// The text operations run over every line of tossed and exported mail: removing
// leading blanks, and a fast substring search (Horspool) without allocation.
#pragma once

#include <cstddef>
#include <string_view>

namespace mv {

// The text without its leading blanks (character 32 only; tabs stay).
std::string_view stripLeadingBlanks(std::string_view text);

// 1-based position of the leftmost occurrence of pattern in text; 0 when there is
// none or when either is empty. Case-sensitive.
size_t findText(std::string_view pattern, std::string_view text);

// True when prefix is not empty and stands at the first character of text.
inline bool beginsWith(std::string_view text, std::string_view prefix) {
  return !prefix.empty() && text.substr(0, prefix.size()) == prefix;
}

}  // namespace mv
