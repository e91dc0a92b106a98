// The date text of a packed message ("05 Mar 91  21:14:00", "Tue  5 Mar 91 21:14"
// or "03-05-91 21:14") as the message base's postDate "MM-DD-YY" and postTime
// "HH:MM".
#pragma once

#include <string>
#include <string_view>

#include "platform/clock.h"

namespace mv {

struct PostDate {
  std::string date;  // MM-DD-YY
  std::string time;  // HH:MM
  bool operator==(const PostDate&) const = default;
};

// Converts the date text. Where the text has no month name the date is that of
// `arrival` (the start of the toss), where it has no ":" the time is; a message
// never gets a month 00 or a time that is not one.
PostDate convertPostDate(std::string_view dateTime, const DateTime& arrival);

}  // namespace mv
