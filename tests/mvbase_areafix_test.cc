// mvbase areafix: each request a netmail message to the AreaFix of the boss
// that the area's route names (the first address's boss for an area the setup
// does not export and for list and query), from the point's address of that
// route, the robot's name and password from the settings; and its refusals.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/stored_message.h"
#include "tests/support/packet_builder.h"
#include "tests/support/point.h"

namespace {

using mvtest::CommandResult;
using mvtest::readFile;

// Gives each test a point directory of its own with two addresses under different bosses, one area
// routed to the second of them and one area without a route, so that the choice of boss shows in
// the result.
class MvbaseAreafix : public ::testing::Test {
 protected:
  void SetUp() override {
    point.createMessageBase();
    // Each entry holds the point's own address and its boss, once as text and once as numbers. The
    // two differ in zone and net, so a netmail made from the wrong entry can not pass.
    point.record.Aka[0] = {"2:250/12.7", "2:250/12", {2, 250, 12, 7}, {2, 250, 12, 0}, true, false, ""};
    point.record.Aka[1] = {"21:1/100.7", "21:1/100", {21, 1, 100, 7}, {21, 1, 100, 0}, true, false, ""};
    point.record.Areas[2] = {"ZONE21.ECHO", 1};
    point.record.Areas[3] = {"LOCAL.ONLY", mv::kNoRoute};
    point.writeRecord();
    settings("name = Joe Point\nareafix name = Robot\nareafix password = Secret\n");
  }
  // Replaces the whole settings file, so a line left out of text is a setting that is absent. The
  // file holds the password and is left readable and writable by its owner only.
  void settings(const std::string& text) const {
    mvtest::writeFile(point.path("merivond.conf"), text);
    chmod(point.path("merivond.conf").c_str(), 0600);
  }
  std::string netmail(int number) const {
    return readFile(point.netmail() + "/" + std::to_string(number) + ".msg");
  }

  mvtest::PointDir point;
};

TEST_F(MvbaseAreafix, EachAreaGoesToTheBossOfItsRoute) {
  // Area names are turned to upper case. One netmail goes to each boss, with its areas in the
  // order given: New.Echo, which the setup does not know, and LOCAL.ONLY, which has no route, join
  // MY.ECHO at the first boss.
  CommandResult r = point.mvbase({"areafix", "add", "my.echo", "ZONE21.ECHO", "New.Echo", "LOCAL.ONLY"});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(r.output,
            "Netmail 1.msg written to Robot at 2:250/12: +MY.ECHO +NEW.ECHO +LOCAL.ONLY\n"
            "Netmail 2.msg written to Robot at 21:1/100: +ZONE21.ECHO\n");
  // A point shares net and node with its boss, so one pair of values serves for both origin and
  // destination, and only the point number, 7 against 0, tells them apart. The literals are split
  // after \x01 where the next letter, F or C, is a hexadecimal digit.
  const struct {
    int number;
    uint16_t zone, net, node;
    std::string kludges;
    std::string lines;
  } expected[] = {
      {1, 2, 250, 12,
       "\x01INTL 2:250/12 2:250/12\r\x01"
       "FMPT 7\r\x01MSGID: 2:250/12.7 ",
       "+MY.ECHO\r+NEW.ECHO\r+LOCAL.ONLY\r"},
      {2, 21, 1, 100,
       "\x01INTL 21:1/100 21:1/100\r\x01"
       "FMPT 7\r\x01MSGID: 21:1/100.7 ",
       "+ZONE21.ECHO\r"},
  };
  for (const auto& e : expected) {
    SCOPED_TRACE(e.number);
    std::string file = netmail(e.number);
    // Stops the test before decoding if there is no text behind the fixed header, since the header
    // fields and the substr below rely on that size.
    ASSERT_GT(file.size(), mv::StoredMessage::kSize);
    mv::StoredMessage h = mvtest::decodedBytes<mv::StoredMessage>(file);
    EXPECT_EQ(h.fromUserName, "Joe Point");
    EXPECT_EQ(h.toUserName, "Robot");
    EXPECT_EQ(h.subject, "Secret");
    EXPECT_EQ(h.attribute, 0x0101) << "Local and Private";
    EXPECT_EQ(h.destZone, e.zone);
    EXPECT_EQ(h.destNet, e.net);
    EXPECT_EQ(h.destNode, e.node);
    EXPECT_EQ(h.destPoint, 0);
    EXPECT_EQ(h.origNet, e.net);
    EXPECT_EQ(h.origNode, e.node);
    EXPECT_EQ(h.origPoint, 7);
    std::string text = file.substr(mv::StoredMessage::kSize);
    // Only the beginning and the end of the text are compared, because the part of the MSGID
    // behind the address is not fixed by the test.
    EXPECT_TRUE(text.starts_with(e.kludges)) << text;
    EXPECT_TRUE(
        text.ends_with("\x01"
                       "CHRS: CP437 2\r" +
                       e.lines + std::string(1, '\0')))
        << text;
  }
}

TEST_F(MvbaseAreafix, ListQueryAndRemoveGoToTheFirstBossAndNumberOnFromTheFolder) {
  // A message 7 already in the folder makes the numbering go on at 8. The three rows write 8, 9
  // and 10, and the last request in this test becomes 11.
  mvtest::writeFile(point.netmail() + "/7.msg", std::string(190, '\0'));
  const struct {
    std::vector<std::string> args;
    std::string lines;
  } rows[] = {
      {{"list"}, "%LIST\r"},
      {{"query"}, "%QUERY\r"},
      {{"remove", "MY.ECHO", "GONE.ECHO"}, "-MY.ECHO\r-GONE.ECHO\r"},
  };
  int number = 8;
  for (const auto& row : rows) {
    std::vector<std::string> args = {"areafix"};
    args.insert(args.end(), row.args.begin(), row.args.end());
    CommandResult r = point.mvbase(args);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(
        r.output.starts_with("Netmail " + std::to_string(number) + ".msg written to Robot at 2:250/12:"))
        << r.output;
    // The number is raised only here, after the output was compared with it, so that the next row
    // expects the following file.
    std::string file = netmail(number++);
    EXPECT_TRUE(
        file.ends_with("\x01"
                       "CHRS: CP437 2\r" +
                       row.lines + std::string(1, '\0')))
        << file;
    EXPECT_EQ(mvtest::decodedBytes<mv::StoredMessage>(file).destNode, 12);
  }
  // The robot's name defaults to AreaFix, the sender to the system account.
  settings("areafix password = Secret\n");
  CommandResult r = point.mvbase({"areafix", "list"});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  mv::StoredMessage h = mvtest::decodedBytes<mv::StoredMessage>(netmail(11));
  EXPECT_EQ(h.toUserName, "AreaFix");
  // The name of the system account depends on the machine, so the test can only ask that there is
  // one.
  EXPECT_FALSE(h.fromUserName.empty());
}

TEST_F(MvbaseAreafix, RefusalsWriteNothing) {
  // An empty settings text stands for a file with just the password, so those rows fail on their
  // arguments and not on the settings. Wrong arguments exit with 2, unusable settings or setup
  // with 99.
  const struct {
    std::string settings;
    std::vector<std::string> args;
    int exitCode;
    std::string message;
  } rows[] = {
      {"name = Joe\n", {"areafix", "list"}, 99, "merivond.conf gives no areafix password"},
      {"", {"areafix", "add"}, 2, "an argument is missing"},
      {"", {"areafix", "add", "+MY.ECHO"}, 2, "\"+MY.ECHO\" is no area tag"},
      {"", {"areafix", "add", "%LIST"}, 2, "\"%LIST\" is no area tag"},
      {"", {"areafix", "remove", "MY ECHO"}, 2, "\"MY ECHO\" is no area tag"},
      {"", {"areafix", "add", std::string(51, 'T')}, 2, "has 51 characters, 50 at most"},
      {"", {"areafix", "list", "MY.ECHO"}, 2, "too many arguments"},
      {"", {"areafix", "frob"}, 2, "unknown command \"areafix frob\""},
  };
  for (const auto& row : rows) {
    settings(row.settings.empty() ? "areafix password = Secret\n" : row.settings);
    CommandResult r = point.mvbase(row.args);
    EXPECT_EQ(r.exitCode, row.exitCode) << r.output;
    EXPECT_NE(r.output.find(row.message), std::string::npos) << r.output;
    // The folder is not emptied between the rows, so a file written by any of them would also fail
    // the rows after it.
    EXPECT_EQ(mvtest::directoryContents(point.netmail()).size(), 0u) << row.message;
  }
  // A boss without a zone, in a 2d setup, gives the INTL line none.
  point.record.Aka[0] = {"3250/7", "250/12", {0, 3250, 7, 0}, {0, 250, 12, 0}, false, false, ""};
  point.writeRecord();
  // The settings of the last row still stand and give a password, so the missing zone is what
  // causes the refusal.
  CommandResult r = point.mvbase({"areafix", "add", "MY.ECHO"});
  EXPECT_EQ(r.exitCode, 99) << r.output;
  EXPECT_NE(r.output.find("the boss 250/12 of address entry 0 has no zone"), std::string::npos) << r.output;
  EXPECT_EQ(mvtest::directoryContents(point.netmail()).size(), 0u);
}

// A request to the second boss that cannot be written: the first boss's request
// is in the folder, and the failure says so instead of passing for one that
// wrote nothing. Each sync of the run is failed in turn until one falls in the
// second request.
TEST_F(MvbaseAreafix, AFailureAfterAWrittenRequestNamesIt) {
  // The two areas have different routes, so the run writes two netmails, the one to the first boss
  // before the other.
  const std::vector<std::string> args{"areafix", "add", "MY.ECHO", "ZONE21.ECHO"};
  bool seen = false;
  // Sync n is the one that fails. While it falls in the first request, the output names no written
  // netmail and the loop goes on; the first n that comes after that request ends it. If n passed
  // the last sync of the run, the run would succeed and the ASSERT_NE below would stop the test.
  for (long n = 1; n < 40 && !seen; ++n) {
    SCOPED_TRACE("sync " + std::to_string(n) + " fails");
    CommandResult r = point.mvbase(args, {"MV_FAULT_AT=sync:" + std::to_string(n), "MV_FAULT_ACTION=fail"},
                                   nullptr, MV_MVBASE_FAULTS);
    ASSERT_NE(r.exitCode, 0) << "no sync of the second request was failed: " << r.output;
    seen = r.output.find("Netmail 1.msg written to Robot at 2:250/12: +MY.ECHO\n") != std::string::npos;
    if (seen) {
      EXPECT_EQ(r.exitCode, 88) << r.output;
      EXPECT_NE(r.output.find("; the requests shown above were written before it"), std::string::npos)
          << r.output;
      EXPECT_NE(netmail(1).find("+MY.ECHO\r"), std::string::npos);
    } else {
      EXPECT_EQ(r.output.find("written before it"), std::string::npos) << r.output;
    }
    // Empties the folder after each run, because numbering goes on from the files found there and
    // the next run must again name its first netmail 1.msg.
    for (const auto& entry : mvtest::directoryContents(point.netmail()))
      std::filesystem::remove(point.netmail() + "/" + entry.first);
  }
  // Fails if the loop used up its 39 tries without ever reaching the second request, in which case
  // the checks for that state never ran.
  EXPECT_TRUE(seen);
}

}  // namespace
