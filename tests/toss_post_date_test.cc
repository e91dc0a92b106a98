#include <gtest/gtest.h>

#include "tosser/toss/post_date.h"

namespace {

using mv::PostDate;

TEST(PostDate, BothFormsAndDamagedTexts) {
  mv::DateTime arrival;
  arrival.year = 2024;
  arrival.month = 7;
  arrival.day = 9;
  arrival.hour = 8;
  arrival.minute = 5;
  const struct {
    const char* text;
    PostDate expected;
  } rows[] = {
      {"05 Mar 91  21:14:00", {"03-05-91", "21:14"}},
      {"Tue  5 Mar 91 21:14", {"03-05-91", "21:14"}},
      {"03-05-91 21:14", {"03-05-91", "21:14"}},
      {"Tue 03-05-91 21:14", {"03-05-91", "21:14"}},
      {"31 Dec 05  01:02:03", {"12-31-05", "01:02"}},
      {" 1 Jan 00  00:00:59", {"01-01-00", "00:00"}},
      {"17 Oct 89  9:30:00", {"10-17-89", " 9:30"}},
      // The year is 0 when it is no number.
      {"05 Mar xx  21:14:00", {"03-05-00", "21:14"}},
      // Month names are compared as written.
      {"05 MAR 91  21:14:00", {"07-09-24", "21:14"}},
      {"05 Xyz 91  21:14:00", {"07-09-24", "21:14"}},
      // No ":" at all: the time of arrival.
      {"05 Mar 91  2114", {"03-05-91", "08:05"}},
      {"", {"07-09-24", "08:05"}},
      // A ":" less than two places from the start: the time starts at the start.
      {"05:Mar 91", {"03-05-91", "05:Ma"}},
      {"03-05", {"03-05", ""}},
  };
  for (const auto& row : rows)
    EXPECT_EQ(mv::convertPostDate(row.text, arrival), row.expected) << '"' << row.text << '"';
}

}  // namespace
