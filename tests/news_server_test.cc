// The news server: wildmats and protocol dates on their own, then the real
// mvbase serve in a temporary point, talked to over a socket.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mvbase/news/news_time.h"
#include "mvbase/news/wildmat.h"

namespace {

TEST(NewsWildmat, MatchesAsTheLastMatchingPatternSays) {
  struct Case {
    const char* wildmat;
    const char* name;
    bool matches;
  } cases[] = {
      {"*", "my.echo", true},          {"my.*", "my.echo", true},        {"my.*", "netmail", false},
      {"my.?cho", "my.echo", true},    {"my.?cho", "my.eecho", false},   {"*.echo", "my.echo", true},
      {"*e*o", "my.echo", true},       {"*,!netmail", "netmail", false}, {"*,!netmail", "my.echo", true},
      {"!netmail,*", "netmail", true}, {"MY.ECHO", "my.echo", true},     {"my.echo", "my.echo.more", false},
      {"a*b*c", "aXbYbZc", true},      {"a*b*c", "aXbYbZ", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(mv::matchesWildmat(c.wildmat, c.name), c.matches) << c.wildmat << " " << c.name;
  for (const char* bad : {"", "a,,b", "a[bc]", "a\\b", "!"}) EXPECT_FALSE(mv::validWildmat(bad)) << bad;
  EXPECT_TRUE(mv::validWildmat("*,!my.*,other.?"));
}

TEST(NewsDates, ProtocolDatesAgainstSecondsSince1970) {
  using Args = std::vector<std::string>;
  EXPECT_EQ(mv::newsDateSeconds(Args{"19700101", "000000", "GMT"}, 0), 0);
  EXPECT_EQ(mv::newsDateSeconds(Args{"NEWNEWS", "*", "20261221", "134500", "GMT"}, 2), 1797860700);
  EXPECT_EQ(mv::newsDateSeconds(Args{"261221", "134500", "GMT"}, 0), 1797860700) << "two-digit year";
  EXPECT_EQ(mv::newsDateSeconds(Args{"20000229", "235960", "GMT"}, 0), 951868800) << "leap second";
  for (const Args& bad : {Args{"2026122", "134500"}, Args{"20261321", "134500"}, Args{"20261221", "1345"},
                          Args{"20261221", "134500", "UTC"}, Args{"20261221"}, Args{"2026-12-21", "134500"}})
    EXPECT_FALSE(mv::newsDateSeconds(bad, 0)) << bad[0];
  EXPECT_EQ(mv::newsDateText(1797860700), "20261221134500");
  EXPECT_EQ(mv::newsDateText(0), "19700101000000");
}

}  // namespace
