/*
 * Runs the built tosser and setup programs as separate processes against a throwaway point
 * directory and checks what a user would see: exit code, screen text and log. A test typically
 * edits point.record, writes it to disk, runs the program and reads the log back. The rejected
 * command lines exit with 77 and leave no log, while failed start-up checks are also logged when
 * the record names a log file. The expected texts are compared mostly byte for byte, so a changed
 * message in the programs has to be changed here too.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <regex>

#include "tests/support/point.h"

namespace {

using mvtest::PointDir;

class TosserFrame : public ::testing::Test {
 protected:
  void SetUp() override { point.createMessageBase(); }
  // The mode text of the newest run in the log.
  std::string lastModeText() const {
    std::string log = mvtest::readFile(point.logFile());
    std::smatch m;
    std::string found;
    // The class of lower-case letters, blanks and slashes picks out the mode lines. Totals have
    // digits and colons, and "halted on start-up error" has a hyphen, so neither matches.
    std::regex modeLine("# \\d\\d\\.\\d\\d\\.\\d\\d  ([a-z /]+)\r\n");
    // Each match overwrites the one before, which leaves the newest run's text, or an empty string
    // if the log has no mode line.
    for (auto it = std::sregex_iterator(log.begin(), log.end(), modeLine); it != std::sregex_iterator(); ++it)
      found = (*it)[1];
    return found;
  }
  // Changes to point.record stay in memory until writeRecord() is called, so a test must call it
  // before the run that should see them.
  PointDir point;
};

TEST_F(TosserFrame, BannerComesFirst) {
  mvtest::CommandResult r = point.merivond({});
  // With a start position of 0, rfind can only match at the very beginning, so this is a test for
  // a prefix.
  EXPECT_EQ(r.output.rfind(mvtest::tosserBanner(), 0), 0u) << r.output;
}

TEST_F(TosserFrame, CommandLineErrors) {
  const std::string usage = "\nUsage:  Merivond S [/re]\n   or:  Merivond T [/no] [/cs] [/uc]\n";
  const struct {
    std::vector<std::string> args;
    std::string message;
  } rows[] = {
      {{}, usage},
      {{"x"}, usage},
      {{"d"}, usage},
      {{"T", "NO"}, "\nOptional parameters have a leading slash\n"},
      {{"T", "/XY"}, "\nUnknown Option\n"},
      {{"T", "/N"}, "\nUnknown Option\n"},
      {{"T", "/FR"}, "\nUnknown Option\n"},
      {{"S", "/NR"}, "\nUnknown Option\n"},
      {{"T", "/no", "/bad", "nothing"}, "\nUnknown Option\n"},
  };
  // The first bad argument decides: with "/no", "/bad" and "nothing" the answer is Unknown Option
  // for "/bad", and the missing slash of "nothing" is not mentioned.
  for (const auto& row : rows) {
    mvtest::CommandResult r = point.merivond(row.args);
    EXPECT_EQ(r.exitCode, 77) << r.output;
    EXPECT_EQ(r.output, mvtest::tosserBanner() + row.message);
  }
  // A refused command line must end the program before it creates the log.
  EXPECT_FALSE(mvtest::fileExists(point.logFile()));
}

TEST_F(TosserFrame, HelpShowsTheUsageAndEveryOption) {
  const std::string help =
      "\nUsage:  Merivond S [/re]\n   or:  Merivond T [/no] [/cs] [/uc]\n"
      "  /NO  toss only the packets addressed to one of this point's addresses\n"
      "  /CS  store tossed echomail without its SEEN-BY lines\n"
      "  /IO  store tossed echomail as written here, so that the next scan exports it\n"
      "  /RE  replace the tear lines of exported echomail by the setup's tear lines\n"
      "  /UC  copy tossed messages that match a copy rule of the setup to its board\n";
  // The extra "/xy" would be an unknown option after a mode. Here it must not disturb the help or
  // its exit code 0.
  for (const char* word : {"--help", "-h"}) {
    mvtest::CommandResult r = point.merivond({word, "/xy"});
    EXPECT_EQ(r.exitCode, 0) << word;
    EXPECT_EQ(r.output, mvtest::tosserBanner() + help) << word;
  }
  // Only these two words: anything else without a mode is still the usage and 77.
  for (const char* word : {"-H", "--HELP", "-help", "help", "--h"})
    EXPECT_EQ(point.merivond({word}).exitCode, 77) << word;
  EXPECT_FALSE(mvtest::fileExists(point.logFile()));
}

TEST_F(TosserFrame, AcceptedCommandLinesAndTheirModeText) {
  // Without a new tear line /re is refused at start-up, and without a complete copy rule /uc is,
  // both with 77. These entries let the rows below get past those checks.
  point.record.Tearlines[0] = {"--- Editor", "--- Writer"};
  point.record.CopyRules[2] = {2, 1, "SYSOP"};
  point.writeRecord();
  const struct {
    std::vector<std::string> args;
    const char* modeText;
  } rows[] = {
      {{"s", "/re", "/cs"}, "scan /re /cs"},
      {{"T", "-no"}, "toss /no"},
      {{"toss", "/uc", "/no", "/cs"}, "toss /cs /uc /no"},
      {{"dt", "/NOW", "/io", "/io"}, "toss /io /no"},
      {{"DS"}, "scan"},
      {{"Scan", "/uc", "/re", "/io", "/no", "/cs"}, "scan /re /cs /io /uc /no"},
  };
  // The mode text has a fixed option order, /re /cs /io /uc /no, whatever the order typed. So "/uc
  // /no /cs" is logged as "/cs /uc /no", a repeated "/io" appears once, and "/NOW" counts as /no.
  for (const auto& row : rows) {
    mvtest::CommandResult r = point.merivond(row.args);
    // Only the codes for a refused command line and a failed start-up check are ruled out, as the
    // mode text is what matters here.
    EXPECT_NE(r.exitCode, 77) << r.output;
    EXPECT_NE(r.exitCode, 99) << r.output;
    EXPECT_EQ(lastModeText(), row.modeText) << r.output;
  }
}

// Several rows break two settings at once and expect the message of the earlier check, which pins
// the order: netmail, QBBS, inbound, outbound, packer, extractor, default area, then the needs of
// the options. A bad default area together with /re therefore gives 99, not 77.
TEST_F(TosserFrame, StartupChecksInTheirOrder) {
  const struct {
    std::function<void(mv::ConfigRecord&)> damage;
    std::vector<std::string> args;
    int exitCode;
    std::string message;
  } rows[] = {
      {[](mv::ConfigRecord& r) { r = mv::ConfigRecord{}; },
       {"T"},
       99,
       "I can definitely NOT find the netmailpath"},
      {[](mv::ConfigRecord& r) {
         r.NetmailPath += "/none";
         r.QbbsPath = "";
       },
       {"T"},
       99,
       "I can definitely NOT find the netmailpath"},
      {[](mv::ConfigRecord& r) {
         r.QbbsPath += "/none";
         r.InboundPath = "";
       },
       {"T"},
       99,
       "Where is the QBBS-path ?"},
      {[](mv::ConfigRecord& r) { r.InboundPath = ""; }, {"T"}, 99, "Can not find your inbound-path"},
      {[](mv::ConfigRecord& r) {
         r.OutboundPath += "/none";
         r.Packer = "";
       },
       {"T"},
       99,
       "Can not find your outbound-path"},
      {[](mv::ConfigRecord& r) {
         r.Packer = "/usr/bin/no-such-packer";
         r.Extractor = "";
       },
       {"T"},
       99,
       "Can not find packet-archiver"},
      {[](mv::ConfigRecord& r) {
         // This path exists but is a directory, which must not pass for a program.
         r.Extractor = "/usr/bin";
         r.DefaultArea = 0;
       },
       {"T"},
       99,
       "Can not find extracting-utility"},
      {[](mv::ConfigRecord& r) { r.DefaultArea = 0; },
       {"T", "/re"},
       99,
       "Defaultarea should be between 1 and 200"},
      {[](mv::ConfigRecord& r) { r.DefaultArea = 201; },
       {"T"},
       99,
       "Defaultarea should be between 1 and 200"},
      {[](mv::ConfigRecord&) {}, {"T", "/re"}, 77, "\nNo new Tearline defined, run Mvconfig.exe"},
      {[](mv::ConfigRecord& r) { r.Tearlines[1].NewTear = "--- X"; },
       {"S", "/uc", "/re"},
       77,
       "\nNo new Tearline defined, run Mvconfig.exe"},
      {[](mv::ConfigRecord& r) { r.CopyRules[0].SearchText = "SMITH"; },
       {"T", "/uc"},
       77,
       "\nNo Username defined, run Mvconfig.exe"},
  };
  // Every row starts again from this copy, otherwise the damage of earlier rows would add up and
  // hide the check under test.
  const mv::ConfigRecord good = point.record;
  for (const auto& row : rows) {
    point.record = good;
    row.damage(point.record);
    point.writeRecord();
    // Kept for the rows whose record names no log file: their run must leave the old log
    // unchanged.
    const std::string before = mvtest::readFile(point.logFile());
    mvtest::CommandResult r = point.merivond(row.args);
    EXPECT_EQ(r.exitCode, row.exitCode) << row.message;
    EXPECT_EQ(r.output, mvtest::tosserBanner() + row.message + "\n");
    // The log has it too, as a run of its own, when the record names one:
    // nobody reads the screen of a tosser that the mailer started.
    std::string log = mvtest::readFile(point.logFile());
    if (point.record.LogFile.empty()) {
      EXPECT_EQ(log, before);
      continue;
    }
    std::vector<std::string> last;
    // Collects the last two lines, walking backwards from the final line break and inserting each
    // at the front to keep file order. The 12 characters skipped are the time stamp, "# 10.20.30
    // " for example.
    for (size_t end = log.size() - 2; last.size() < 2 && end != std::string::npos;
         end = log.rfind("\r\n", end - 1)) {
      size_t begin = log.rfind("\r\n", end - 1) + 2;
      last.insert(last.begin(), log.substr(begin + 12, end - begin - 12));
    }
    // The messages that begin with a line break show an empty line on the screen, but the log
    // holds the text without it.
    std::string message = row.message[0] == '\n' ? row.message.substr(1) : row.message;
    EXPECT_EQ(last, (std::vector<std::string>{message, "halted on start-up error"})) << log;
  }
}

TEST_F(TosserFrame, MissingBaseFileAndMissingSetupProgram) {
  for (const char* name : {"MSGHDR.BBS", "MSGINFO.BBS"}) {
    // Created anew for each name, because the previous pass removed one of the files.
    point.createMessageBase();
    std::filesystem::remove(point.msgbase() + "/" + name);
    mvtest::CommandResult r = point.merivond({"T"});
    EXPECT_EQ(r.exitCode, 99);
    EXPECT_NE(r.output.find("\nMissing one QBBS-file\n"), std::string::npos) << name;
  }
  // A file named mvconfig without a record block reads as an unconfigured record.
  mvtest::writeFile(point.mvconfig(), std::string(20000, 'x'));
  // An unconfigured record fails at the first start-up check, hence the netmail message.
  mvtest::CommandResult r = point.merivond({"T"});
  EXPECT_EQ(r.exitCode, 99);
  EXPECT_EQ(r.output, mvtest::tosserBanner() + "I can definitely NOT find the netmailpath\n");
  // With the file itself gone there is no record to check, and the program must say so instead.
  std::filesystem::remove(point.mvconfig());
  r = point.merivond({"T"});
  EXPECT_EQ(r.exitCode, 99);
  EXPECT_EQ(r.output, mvtest::tosserBanner() + "Where is my MVCONFIG.EXE\n");
}

TEST_F(TosserFrame, FixedNamesAreFoundIgnoringCase) {
  std::filesystem::rename(point.mvconfig(), point.path("MVConfig"));
  std::filesystem::rename(point.msgbase() + "/MSGHDR.BBS", point.msgbase() + "/msghdr.bbs");
  mvtest::CommandResult r = point.merivond({"S"});
  EXPECT_NE(r.exitCode, 99) << r.output;
  // The log's name comes from the record, so finding the mode text there also shows that the
  // renamed mvconfig was read.
  EXPECT_EQ(lastModeText(), "scan");
}

// A reader that found no lower-case base made one of its own beside it: neither
// run mode guesses which set is the base, and nothing is touched.
TEST_F(TosserFrame, BaseFilesUnderTwoSpellingsAreRefused) {
  const std::string dir = point.msgbase();
  // Together with the base's own MSGHDR.BBS and ECHOMAIL.BBS this makes three spellings of one
  // name and two of the other, and a single message must report both groups.
  mvtest::writeFile(dir + "/msghdr.bbs", "");
  mvtest::writeFile(dir + "/MsgHdr.Bbs", "");
  mvtest::writeFile(dir + "/echomail.bbs", "");
  mvtest::writeFile(dir + "/ECHOMAIL.BBS", "");
  std::map<std::string, std::string> before;
  // Names and contents are both recorded, so an added file shows up as well as a changed byte.
  for (const auto& e : std::filesystem::directory_iterator(dir))
    before[e.path()] = mvtest::readFile(e.path());
  for (const char* mode : {"T", "S"}) {
    mvtest::CommandResult r = point.merivond({mode});
    EXPECT_EQ(r.exitCode, 99) << mode;
    EXPECT_EQ(r.output,
              "\nMerivond V 1.34\nThe message base directory " + dir +
                  " holds base files under two spellings: MSGHDR.BBS, MsgHdr.Bbs and msghdr.bbs; "
                  "ECHOMAIL.BBS and echomail.bbs. One of each must go (typically a reader created an "
                  "empty set beside the base); nothing was changed\n")
        << mode;
  }
  std::map<std::string, std::string> after;
  for (const auto& e : std::filesystem::directory_iterator(dir)) after[e.path()] = mvtest::readFile(e.path());
  EXPECT_EQ(after, before) << "no file changed, no lock file made";
  EXPECT_TRUE(mvtest::readFile(point.logFile()).ends_with("  halted on start-up error\r\n"));
}

TEST_F(TosserFrame, LogIsCreatedThenAppended) {
  point.merivond({"S"});
  point.merivond({"T", "/no"});
  std::string log = mvtest::readFile(point.logFile());
  std::regex header(
      "\r\n----------  (Sun|Mon|Tue|Wed|Thu|Fri|Sat) \\d\\d [A-Z][a-z][a-z] \\d\\d, MERIVOND \r\n"
      "# \\d\\d\\.\\d\\d\\.\\d\\d  (scan|toss /no)\r\n");
  // Each match spans the empty line, the header and the mode line, so a count of 2 means that the
  // second run was added after the first and did not replace it.
  auto runs = std::distance(std::sregex_iterator(log.begin(), log.end(), header), std::sregex_iterator());
  EXPECT_EQ(runs, 2) << log;
  EXPECT_EQ(log.rfind("\r\n----------  ", 0), 0u) << "a new log begins with an empty line";
}

TEST_F(TosserFrame, LogfileOpenError) {
  // The directory is missing too, so the log cannot be created. This has its own exit code, 88.
  point.record.LogFile = point.path("no-such-dir/merivond.log");
  point.writeRecord();
  mvtest::CommandResult r = point.merivond({"T"});
  EXPECT_EQ(r.exitCode, 88);
  EXPECT_EQ(r.output, mvtest::tosserBanner() + "Logfile open error\n");
}

TEST_F(TosserFrame, NoLogWhenLogFileIsEmpty) {
  point.record.LogFile = "";
  point.writeRecord();
  // /re without a new tear line fails at start-up, which would normally be logged. With no log
  // name the run must still end with 77.
  mvtest::CommandResult r = point.merivond({"T", "/re"});
  EXPECT_EQ(r.exitCode, 77);
  EXPECT_FALSE(mvtest::fileExists(point.logFile()));
}

// Changes one byte of a program's banner text in a copy of it.
std::string damagedCopy(const std::string& original, const std::string& dir, const std::string& text) {
  std::string image = mvtest::readFile(original);
  size_t at = image.find(text);
  EXPECT_NE(at, std::string::npos);
  // Flipping this bit changes only the case of a letter, "O" to "o" for example. The length stays
  // the same and the program can still start and check itself.
  image[at] ^= 0x20;
  std::string copy = dir + "/damaged";
  mvtest::writeFile(copy, image);
  // The copy is run as a program, so its owner needs execute permission.
  std::filesystem::permissions(copy, std::filesystem::perms::owner_all);
  return copy;
}

TEST_F(TosserFrame, IntegrityCheckOfBothPrograms) {
  std::string tosser = damagedCopy(MV_MERIVOND, point.root(), "Optional parameters");
  // Started directly by its path, because the damaged copy stands beside the real tosser. The
  // message must name that copy.
  mvtest::CommandResult r = mvtest::runCommand(point.root(), {tosser, "T"});
  EXPECT_EQ(r.exitCode, 99);
  EXPECT_NE(r.output.find("damaged"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find(tosser), std::string::npos) << r.output;

  std::string setup = damagedCopy(MV_MVCONFIG, point.root(), "integrity check");
  // The damaged setup program takes the place of the point's own mvconfig. It reports the damage
  // with exit code 1, where the tosser uses 99.
  std::filesystem::rename(setup, point.mvconfig());
  r = point.mvconfigRun({"/ES"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.output.find("damaged"), std::string::npos) << r.output;

  // An intact copy with a different record passes: the record is not covered.
  std::filesystem::copy_file(MV_MVCONFIG, point.mvconfig(),
                             std::filesystem::copy_options::overwrite_existing);
  point.writeRecord();
  r = point.mvconfigRun({"/ES"});
  EXPECT_EQ(r.output.find("damaged"), std::string::npos) << r.output;
}

}  // namespace
