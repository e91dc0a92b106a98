// The dates of the news protocol: "yymmdd hhmmss [GMT]" of NEWNEWS and
// NEWGROUPS, and the "yyyymmddhhmmss" of DATE, both against seconds since 1970.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mv {

// The seconds (UTC) of the date at args[at], the time at args[at + 1] and,
// when there is one more argument, "GMT" (else the time is local); none when
// they are not of that form. A two-digit year is taken in the century that
// puts it nearest to now.
std::optional<int64_t> newsDateSeconds(const std::vector<std::string>& args, size_t at);

// "yyyymmddhhmmss" in UTC.
std::string newsDateText(int64_t seconds);

}  // namespace mv
