// The local date and time, as the programs read it from the clock.
#pragma once

namespace mv {

struct DateTime {
  int year = 0;     // full year, e.g. 1991
  int month = 0;    // 1..12
  int day = 0;      // 1..31
  int weekday = 0;  // 0..6, 0 = Sunday
  int hour = 0;
  int minute = 0;
  int second = 0;
};

DateTime localNow();

// The offset of the local time zone from UTC in minutes (east positive) at the
// local time given, its summer time rule applied; 0 when the time cannot be
// placed.
int localUtcOffsetMinutes(int year, int month, int day, int hour, int minute);

}  // namespace mv
