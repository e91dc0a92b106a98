#include "mvbase/shown_date.h"

#include <cstdio>
#include <cstring>

#include "common/date_names.h"

namespace mv {
namespace {

// A two-digit decimal number at `at`, -1 when the two characters are not digits.
int twoDigitsAt(std::string_view text, size_t at) {
  if (at + 2 > text.size() || text[at] < '0' || text[at] > '9' || text[at + 1] < '0' || text[at + 1] > '9')
    return -1;
  return (text[at] - '0') * 10 + (text[at + 1] - '0');
}

int fullYear(int twoDigits) { return twoDigits >= 80 ? 1900 + twoDigits : 2000 + twoDigits; }

std::optional<WrittenAt> checked(const WrittenAt& at) {
  if (at.month < 1 || at.month > 12 || at.day < 1 || at.day > 31 || at.hour < 0 || at.hour > 23 ||
      at.minute < 0 || at.minute > 59)
    return std::nullopt;
  return at;
}

}  // namespace

std::optional<WrittenAt> baseWrittenAt(std::string_view postDate, std::string_view postTime) {
  if (postDate.size() != 8 || postDate[2] != '-' || postDate[5] != '-' || postTime.size() != 5 ||
      postTime[2] != ':')
    return std::nullopt;
  int year = twoDigitsAt(postDate, 6);
  if (year < 0) return std::nullopt;
  return checked({fullYear(year), twoDigitsAt(postDate, 0), twoDigitsAt(postDate, 3),
                  twoDigitsAt(postTime, 0), twoDigitsAt(postTime, 3)});
}

std::optional<WrittenAt> fidoWrittenAt(std::string_view dateTime) {
  std::string text(dateTime.substr(0, dateTime.find('\0')));
  // A weekday in front ("Mon 21 Dec 26 09:50") is skipped.
  const char* rest = text.c_str();
  while (*rest == ' ') ++rest;
  if (*rest >= 'A' && *rest <= 'z' && std::strlen(rest) > 4 && rest[3] == ' ') rest += 4;
  int day = 0, year = 0, hour = 0, minute = 0;
  char month[4] = {};
  if (std::sscanf(rest, "%2d %3s %2d %2d:%2d", &day, month, &year, &hour, &minute) != 5 || year < 0)
    return std::nullopt;
  for (size_t m = 0; m < kMonthNames.size(); ++m)
    if (std::strcmp(month, kMonthNames[m]) == 0)
      return checked({fullYear(year), static_cast<int>(m) + 1, day, hour, minute});
  return std::nullopt;
}

std::string shownDate(const std::optional<WrittenAt>& at, const std::string& storedUtf8) {
  if (!at) return storedUtf8;
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d", at->year, at->month, at->day, at->hour,
                at->minute);
  return text;
}

}  // namespace mv
