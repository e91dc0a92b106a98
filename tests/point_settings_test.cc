// The point's settings file: every key taken, the defaults of a point without
// the file, the bad lines refused with their number and reason, and a file that
// others may read refused.
#include "common/point_settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "tests/support/point.h"

namespace {

// A line is split at its first "=", so the password keeps its second one. Blanks around key and
// value are dropped, but those inside stay. A "#" starts a comment only as the first character
// that is not blank, which is why the origin keeps its own. The last line needs no line end.
TEST(PointSettings, EveryKeyTakenWithBlanksCommentsAndCrLf) {
  mv::PointSettings s;
  std::string failure = mv::parsePointSettings(
      "# the operator\n"
      "name = Jörg Point\r\n"
      "\n"
      "   # indented comment\n"
      "origin=Jörg's desk # and more\n"
      "tear line =  Editor 2.0  \n"
      "areafix name = Robot\n"
      "areafix password = Se=cret\n"
      "dupes = on\n"
      "dupe ring = 500\n"
      "\tdupe board\t= 200",
      s);
  // An empty string means success; otherwise the result is the message for the user.
  EXPECT_EQ(failure, "");
  EXPECT_EQ(s.name, "Jörg Point");
  EXPECT_EQ(s.origin, "Jörg's desk # and more");
  EXPECT_EQ(s.tearLine, "Editor 2.0");
  EXPECT_EQ(s.areafixName, "Robot");
  EXPECT_EQ(s.areafixPassword, "Se=cret");
  EXPECT_TRUE(s.dupes);
  EXPECT_EQ(s.dupeRing, 500u);
  EXPECT_EQ(s.dupeBoard, 200);
}

// The dupe board has no default number: it stays unset, which differs from any board that could be
// given.
TEST(PointSettings, KeysLeftOutKeepTheirDefaults) {
  mv::PointSettings s;
  EXPECT_EQ(mv::parsePointSettings("dupes = off\n", s), "");
  EXPECT_EQ(s.name, "");
  EXPECT_EQ(s.origin, "A Merivond point");
  EXPECT_EQ(s.tearLine, "Merivond mvbase");
  EXPECT_EQ(s.areafixName, "AreaFix");
  EXPECT_EQ(s.areafixPassword, "");
  EXPECT_FALSE(s.dupes);
  EXPECT_EQ(s.dupeRing, 10000u);
  EXPECT_FALSE(s.dupeBoard.has_value());
}

TEST(PointSettings, BadLinesRefusedWithTheirNumberAndReason) {
  const struct {
    // The text with the control character is split into two literals because "\x01e" would be read
    // as one longer hex escape. The byte 0xF6 alone is not valid UTF-8.
    std::string text;
    std::string failure;
  } cases[] = {
      {"name Joe\n", "line 1: no \"=\" (a line is \"key = value\")"},
      {"# c\n\norign = x\n", "line 3: unknown key \"orign\""},
      {"Name = Joe\n", "line 1: unknown key \"Name\""},
      {"dupe  ring = 5\n", "line 1: unknown key \"dupe  ring\""},
      {"name = Joe\nname = Ann\n", "line 2: name is given twice"},
      {"origin =  \n", "line 1: origin has no value"},
      {"name = " + std::string(36, 'n') + "\n", "line 1: name has 36 characters, 35 at most"},
      {"name = " + std::string(35, 'n') + "\nareafix name = " + std::string(36, 'a'),
       "line 2: areafix name has 36 characters, 35 at most"},
      {"areafix password = " + std::string(72, 'p'),
       "line 1: areafix password has 72 characters, 71 at most"},
      {"origin = " + std::string(66, 'o'), "line 1: origin has 66 characters, 65 at most"},
      {"tear line = " + std::string(76, 't'), "line 1: tear line has 76 characters, 75 at most"},
      {"name = J\xf6rg\n", "line 1: name is not UTF-8 text without control characters"},
      {"name = Jo\x01"
       "e\n",
       "line 1: name is not UTF-8 text without control characters"},
      {"dupes = yes\n", "line 1: dupes must be on or off"},
      {"dupe ring = 0\n", "line 1: dupe ring must be a number from 1 to 1000000"},
      {"dupe ring = 1000001\n", "line 1: dupe ring must be a number from 1 to 1000000"},
      {"dupe ring = 99999999999\n", "line 1: dupe ring must be a number from 1 to 1000000"},
      {"dupe ring = -5\n", "line 1: dupe ring must be a number from 1 to 1000000"},
      {"dupe board = 201\n", "line 1: dupe board must be a number from 1 to 200"},
      {"dupe board = 1x\n", "line 1: dupe board must be a number from 1 to 200"},
  };
  for (const auto& c : cases) {
    // Fresh settings for each case keep one row's values from reaching the next.
    mv::PointSettings s;
    EXPECT_EQ(mv::parsePointSettings(c.text, s), c.failure) << c.text;
  }
  // 65 characters of UTF-8 are 65, not their bytes.
  mv::PointSettings s;
  // The "ö" takes two bytes, so this origin has 66 bytes but 65 characters, and a limit counted in
  // bytes would refuse it.
  EXPECT_EQ(mv::parsePointSettings("origin = " + std::string(64, 'o') + "ö", s), "");
}

TEST(PointSettings, LoadedFromThePointDirectoryOnlyWhenPrivate) {
  mvtest::TempDir dir;
  mv::PointSettings s;
  EXPECT_EQ(mv::loadPointSettings(dir.path(), s), "") << "no file: the defaults";
  EXPECT_EQ(s.origin, "A Merivond point");

  const std::string path = dir.file("Merivond.CONF");
  mvtest::writeFile(path, "name = Joe Point\n");
  // Each mode grants the group or others something: 0644 lets both read, 0640 only the group, and
  // 0602 lets others write without reading.
  for (mode_t mode : {0644, 0640, 0602}) {
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
    char octal[8];
    // Four octal digits with the leading zero, such as "0640", are what the message shows.
    std::snprintf(octal, sizeof octal, "%04o", mode);
    EXPECT_EQ(mv::loadPointSettings(dir.path(), s),
              path + " may be read or written by others than its owner (mode " + octal +
                  "), and it may hold a password: chmod 600 " + path);
  }
  EXPECT_EQ(s.name, "") << "nothing taken from a refused file";
  // Reading is all that loading needs, so an owner's read-only file is accepted as well.
  for (mode_t mode : {0600, 0400}) {
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
    EXPECT_EQ(mv::loadPointSettings(dir.path(), s), "");
    EXPECT_EQ(s.name, "Joe Point");
  }
  // The loop left the file at 0400, which would keep an ordinary user from writing the next text
  // into it.
  ASSERT_EQ(chmod(path.c_str(), 0600), 0);
  mvtest::writeFile(path, "name = Joe\nareafix = x\n");
  // The parser's own message follows the path, so a user sees which file the line number belongs
  // to.
  EXPECT_EQ(mv::loadPointSettings(dir.path(), s), path + " line 2: unknown key \"areafix\"");
}

}  // namespace
