#include <gtest/gtest.h>

#include <sys/stat.h>

#include "common/cp437_upper_case.h"
#include "common/file_presence.h"
#include "common/run_date.h"
#include "common/text_search.h"
#include "common/two_digits.h"
#include "tests/support/point.h"
#include "tosser/startup.h"

namespace {

TEST(Helpers, TwoDigits) {
  const struct {
    uint16_t n;
    const char* text;
  } rows[] = {{0, "00"}, {7, "07"}, {9, "09"}, {10, "10"}, {12, "12"}, {100, "100"}, {65535, "65535"}};
  for (const auto& row : rows) EXPECT_EQ(mv::twoDigits(row.n), row.text) << row.n;
}

TEST(Helpers, UpperCaseChangesLettersAndThreeUmlautsOnly) {
  EXPECT_EQ(mv::upperCase("\x81"
                          "ber"),
            "\x9A"
            "BER");
  EXPECT_EQ(mv::upperCase("\x84\x94\x81"), "\x8E\x99\x9A");
  EXPECT_EQ(mv::upperCase("\x82"), "\x82");  // e acute stays
  EXPECT_EQ(mv::upperCase(""), "");
  EXPECT_EQ(mv::upperCase("az{}@[`AZ09"), "AZ{}@[`AZ09");
}

TEST(Helpers, FileMissing) {
  mvtest::TempDir dir;
  std::string readOnly = dir.file("ro.txt");
  mvtest::writeFile(readOnly, "x");
  chmod(readOnly.c_str(), 0444);
  EXPECT_FALSE(mv::fileMissing(readOnly));
  EXPECT_TRUE(mv::fileMissing(dir.path()));
  EXPECT_TRUE(mv::fileMissing(""));
  EXPECT_TRUE(mv::fileMissing(dir.file("none")));
}

TEST(TextSearch, StripLeadingBlanks) {
  EXPECT_EQ(mv::stripLeadingBlanks("   ABC "), "ABC ");
  EXPECT_EQ(mv::stripLeadingBlanks("   "), "");
  EXPECT_EQ(mv::stripLeadingBlanks("\tA"), "\tA");
  EXPECT_EQ(mv::stripLeadingBlanks(""), "");
}

TEST(TextSearch, FindText) {
  const struct {
    const char* pattern;
    const char* text;
    size_t position;
  } rows[] = {
      {"SEEN-BY:", "SEEN-BY: 250/12", 1},
      {"ABA", "XABABA", 2},
      {"LONGER", "LONG", 0},
      {"", "TEXT", 0},
      {"T", "", 0},
      {"X", "ABCX", 4},
      {"Q", "ABC", 0},
      {"SMITH", "JOE SMITH", 5},
      {"AAB", "AAAAAB", 4},
      {"ORIGIN", " * ORIGIN: X ORIGIN", 4},
      {"abc", "ABC", 0},
      {"BCD", "ABCABCD", 5},
  };
  for (const auto& row : rows)
    EXPECT_EQ(mv::findText(row.pattern, row.text), row.position) << row.pattern << " in " << row.text;
}

TEST(TextSearch, FindTextAgreesWithNaiveSearch) {
  // Every pattern of length 1..4 over a two-letter alphabet against one text.
  const std::string text = "ABBABAABBBAABABBA";
  for (int length = 1; length <= 4; ++length)
    for (int bits = 0; bits < (1 << length); ++bits) {
      std::string pattern;
      for (int i = 0; i < length; ++i) pattern += (bits >> i) & 1 ? 'B' : 'A';
      size_t naive = text.find(pattern);
      EXPECT_EQ(mv::findText(pattern, text), naive == std::string::npos ? 0 : naive + 1) << pattern;
    }
}

TEST(RunDates, RunDateTextAndLogHeader) {
  mv::DateTime tuesday{1991, 3, 5, 2, 14, 7, 9};
  std::string text = mv::makeRunDateText(tuesday);
  EXPECT_EQ(text, std::string("05 Mar 91  14.07.09") + '\0');
  EXPECT_EQ(text.size(), 20u);
  EXPECT_EQ(mv::makeLogHeader(tuesday, text), "----------  Tue 05 Mar 91, MERIVOND ");
  mv::DateTime y2005{2005, 12, 31, 6, 0, 0, 0};
  EXPECT_EQ(mv::makeRunDateText(y2005).substr(0, 9), "31 Dec 05");
}

}  // namespace
