/*
 * Converts the date words of news commands to seconds since 1970 and back, with integer calendar
 * arithmetic for UTC and utcSecondsOfLocal for local time. newsDateSeconds checks the form of its
 * arguments first, so the digit slices it converts afterwards cannot fail, then completes a
 * two-digit year from the clock and checks the ranges before computing. Both calendar helpers
 * count years from 1 March, which puts the leap day last in the year and keeps the month formula
 * regular.
 */
#include "mvbase/news/news_time.h"

#include <cstdio>

#include "platform/utc_time.h"

namespace mv {
namespace {

constexpr int64_t kDaySeconds = 86400;

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar.
int64_t daysFromCivil(int64_t year, unsigned month, unsigned day) {
  year -= month <= 2;
  // Rounds down for negative years too, so yearOfEra stays within 0..399: year -1 falls in era -1,
  // as its year 399.
  int64_t era = (year >= 0 ? year : year - 399) / 400;
  unsigned yearOfEra = static_cast<unsigned>(year - era * 400);
  // With March as month 0, (153 * m + 2) / 5 is the number of days before month m: 0, 31, 61, 92
  // and so on.
  unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  // 719468 is the day number of 1970-01-01 counted from 0000-03-01. That date has year 1969 here,
  // so era 4, dayOfEra 135080, and 584388 + 135080 - 719468 = 0.
  return era * 146097 + static_cast<int64_t>(dayOfEra) - 719468;
}

// The date of a day since 1970.
void civilFromDays(int64_t days, int& year, int& month, int& day) {
  days += 719468;
  int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  unsigned dayOfEra = static_cast<unsigned>(days - era * 146097);
  // Takes the leap days out before dividing by 365. The last day of an era, 146096, gives (146096
  // - 100 + 4 - 1) / 365 = 399, not 400.
  unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  unsigned shifted = (5 * dayOfYear + 2) / 153;
  day = static_cast<int>(dayOfYear - (153 * shifted + 2) / 5 + 1);
  month = static_cast<int>(shifted < 10 ? shifted + 3 : shifted - 9);
  year = static_cast<int>(static_cast<int64_t>(yearOfEra) + era * 400 + (month <= 2));
}

bool digits(const std::string& text, size_t count) {
  if (text.size() != count) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

// std::stoi throws on text without digits, so callers check the whole string with digits() first.
int number(const std::string& text, size_t at, size_t count) { return std::stoi(text.substr(at, count)); }

}  // namespace

std::optional<int64_t> newsDateSeconds(const std::vector<std::string>& args, size_t at) {
  if (args.size() < at + 2 || args.size() > at + 3) return std::nullopt;
  const std::string& date = args[at];
  const std::string& time = args[at + 1];
  bool gmt = args.size() == at + 3;
  if (gmt && args[at + 2] != "GMT") return std::nullopt;
  if (!(digits(date, 6) || digits(date, 8)) || !digits(time, 6)) return std::nullopt;
  DateTime when;
  size_t yearDigits = date.size() - 4;
  when.year = number(date, 0, yearDigits);
  if (yearDigits == 2) {
    int nowYear = 0, unusedMonth = 0, unusedDay = 0;
    civilFromDays(utcSecondsNow() / kDaySeconds, nowYear, unusedMonth, unusedDay);
    // Starts in the current century, then moves by 100 years when that is more than 50 away. In
    // 2024, "74" stays 2074 and "75" becomes 1975; in 2060, "05" becomes 2105.
    when.year += nowYear - nowYear % 100;
    if (when.year > nowYear + 50) when.year -= 100;
    else if (when.year < nowYear - 50) when.year += 100;
  }
  when.month = number(date, yearDigits, 2);
  when.day = number(date, yearDigits + 2, 2);
  when.hour = number(time, 0, 2);
  when.minute = number(time, 2, 2);
  when.second = number(time, 4, 2);
  if (when.month < 1 || when.month > 12 || when.day < 1 || when.day > 31 || when.hour > 23 ||
      when.minute > 59 || when.second > 60)
    return std::nullopt;
  if (!gmt) return utcSecondsOfLocal(when);
  return daysFromCivil(when.year, static_cast<unsigned>(when.month), static_cast<unsigned>(when.day)) *
             kDaySeconds +
         when.hour * 3600 + when.minute * 60 + when.second;
}

std::string newsDateText(int64_t seconds) {
  // Rounds down, so that rest is never negative: -1 gives day -1 and rest 86399, which is
  // 19691231235959.
  int64_t days = seconds / kDaySeconds - (seconds % kDaySeconds < 0);
  int64_t rest = seconds - days * kDaySeconds;
  int year = 0, month = 0, day = 0;
  civilFromDays(days, year, month, day);
  char text[32];
  std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d", year, month, day,
                static_cast<int>(rest / 3600), static_cast<int>(rest / 60 % 60), static_cast<int>(rest % 60));
  return text;
}

}  // namespace mv
