// Reading a small text file of settings line by line, so that a refusal can
// name the line it is about.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace mv {

// Gives each line of `text` (split at LF, the LF left out) to `take`, which
// returns empty or why the line is bad. Empty, or "line N: WHY" for the first
// bad line, N counted from 1.
std::string takeEachLine(std::string_view text, const std::function<std::string(std::string_view)>& take);

}  // namespace mv
