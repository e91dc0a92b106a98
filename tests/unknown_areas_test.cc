// Mail of areas that the area table does not hold: the toss stores it in the
// default area as before and names the tags in one log line; mvbase areas
// --unknown finds them again in the default area from the area lines at the
// top of the stored texts.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "tests/support/packet_builder.h"
#include "tests/support/point.h"

namespace {

using mvtest::CommandResult;
using mvtest::echomail;
using mvtest::PacketBuilder;
using mvtest::TestMessage;

class UnknownAreas : public ::testing::Test {
 protected:
  void SetUp() override { point.createMessageBase(); }

  void packet(const std::string& name, const std::vector<TestMessage>& messages) const {
    PacketBuilder b({0, 3250, 7, 0});
    for (const TestMessage& m : messages) b.message(m);
    b.terminator();
    mvtest::writeFile(point.inbound() + "/" + name, b.bytes());
  }

  static TestMessage dated(const std::string& tag, const std::string& dateTime) {
    TestMessage m = echomail(tag, "Text\r");
    m.dateTime = dateTime;
    return m;
  }

  // The lines of the last run in the log, without their time stamps.
  std::vector<std::string> lastRunLog() const {
    std::string log = mvtest::readFile(point.logFile());
    size_t at = log.find("\r\n", log.rfind("\r\n----------  ") + 2) + 2;
    std::vector<std::string> lines;
    std::regex stamped("# \\d\\d\\.\\d\\d\\.\\d\\d  (.*)");
    for (size_t end; at < log.size(); at = end + 2) {
      end = log.find("\r\n", at);
      std::smatch m;
      std::string line = log.substr(at, end - at);
      EXPECT_TRUE(std::regex_match(line, m, stamped)) << line;
      lines.push_back(m[1]);
    }
    return lines;
  }

  mvtest::PointDir point;
};

TEST_F(UnknownAreas, TheTossNamesTheTagsInOneLogLineAndMvbaseListsThemWithTheirDates) {
  packet("a.pkt", {dated("MY.ECHO", "01 Jan 26  08:00:00"), dated(" foo.echo", "21 Dec 26  09:50:00"),
                   dated("BAD.MAIL", "02 Jan 26  08:00:00"), dated("FOO.ECHO", "Tue  5 Mar 91 21:14"),
                   dated("", "03 Jan 26  10:00:00"), dated("ZED", "03 Jan 26  10:00:00")});
  packet("b.pkt", {dated("zed", "04 Jan 26  11:30:00")});
  CommandResult toss = point.merivond({"T"});
  ASSERT_EQ(toss.exitCode, 0) << toss.output;
  // The screen says what it always said: the board's own tag for each.
  EXPECT_NE(toss.output.find("1 MY.ECHO tossed\n2 BAD.MAIL tossed\n3 BAD.MAIL tossed\n4 BAD.MAIL tossed\n"),
            std::string::npos)
      << toss.output;
  EXPECT_EQ(lastRunLog(), (std::vector<std::string>{
                              "toss",
                              "unknown areas, stored in board 1: (no tag) 1, FOO.ECHO 2, ZED 2",
                              "arc: 0 pkt: 2 echo: 7 net: 0 user: 0",
                          }));

  // A message written here in the default area has no area line, a deleted
  // one is gone: neither is counted.
  std::string text = "local\n";
  ASSERT_EQ(point.mvbase({"post", "--area", "BAD.MAIL", "--to", "All", "--subject", "s"}, {}, &text).exitCode,
            0);
  std::string headers = mvtest::readFile(point.msgbase() + "/MSGHDR.BBS");
  headers[6 * 187 + 24] |= 0x01;  // ZED of b.pkt
  mvtest::writeFile(point.msgbase() + "/MSGHDR.BBS", headers);
  CommandResult listed = point.mvbase({"areas", "--unknown"});
  ASSERT_EQ(listed.exitCode, 0) << listed.output;
  EXPECT_EQ(listed.output,
            "Unknown areas in board 1 (BAD.MAIL), the default area:\n"
            "Area                     Messages  First             Last\n"
            "(no tag)                        1  2026-01-03 10:00  2026-01-03 10:00\n"
            "FOO.ECHO                        2  1991-03-05 21:14  2026-12-21 09:50\n"
            "ZED                             1  2026-01-03 10:00  2026-01-03 10:00\n");

  // Once the area is in the table its old messages are no longer unknown.
  point.record.Areas[4] = {"FOO.ECHO", 0};
  point.writeRecord();
  EXPECT_EQ(point.mvbase({"areas", "--unknown"}).output.find("FOO.ECHO"), std::string::npos);
}

TEST_F(UnknownAreas, ARunWithoutThemLogsNothingNewAndManyTagsAreCutShort) {
  packet("a.pkt", {echomail("MY.ECHO", "x\r"), echomail("BAD.MAIL", "x\r")});
  ASSERT_EQ(point.merivond({"T"}).exitCode, 0);
  EXPECT_EQ(lastRunLog(), (std::vector<std::string>{"toss", "arc: 0 pkt: 1 echo: 2 net: 0 user: 0"}));
  EXPECT_EQ(point.mvbase({"areas", "--unknown"}).output,
            "No mail of unknown areas in board 1 (BAD.MAIL), the default area\n");

  std::vector<TestMessage> many;
  std::string named;
  for (int i = 1; i <= 22; ++i) {
    std::string tag = (i < 10 ? "T0" : "T") + std::to_string(i);
    many.push_back(echomail(tag, "x\r"));
    if (i <= 20) named += (i == 1 ? " " : ", ") + tag + " 1";
  }
  packet("b.pkt", many);
  ASSERT_EQ(point.merivond({"T"}).exitCode, 0);
  EXPECT_EQ(lastRunLog().at(1), "unknown areas, stored in board 1:" + named + " and 2 more");
}

}  // namespace
