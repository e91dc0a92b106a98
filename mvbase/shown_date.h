// The one form in which mvbase shows when a message was written, in every
// listing of echomail and netmail: "2026-12-21 09:50". The base keeps "MM-DD-YY"
// and "HH:MM", a stored netmail message the FidoNet date text ("21 Dec 26
// 09:50:12" or "Mon 21 Dec 26 09:50"); a two-digit year from 80 on is 19xx,
// one below 80 is 20xx.
#pragma once

#include <compare>
#include <optional>
#include <string>
#include <string_view>

namespace mv {

struct WrittenAt {
  int year = 0;  // full year
  int month = 0;
  int day = 0;
  int hour = 0;
  int minute = 0;
  auto operator<=>(const WrittenAt&) const = default;
};

// The time of a header's postDate and postTime; nullopt when they are not a date
// and a time of that form.
std::optional<WrittenAt> baseWrittenAt(std::string_view postDate, std::string_view postTime);

// The time of a FidoNet date text, with or without the weekday in front; nullopt
// when it is not one.
std::optional<WrittenAt> fidoWrittenAt(std::string_view dateTime);

// "2026-12-21 09:50"; the stored text itself (as UTF-8) when it could not be
// read as a time.
std::string shownDate(const std::optional<WrittenAt>& at, const std::string& storedUtf8);

// The width of a shown date in a listing's column.
inline constexpr size_t kShownDateWidth = 16;

}  // namespace mv
