// The scan's bundle as a real boss node reads it: Debian's crashmail, set up in a
// temporary directory as the boss 2:250/12 of the point 2:250/12.7, tosses the
// bundle that merivond S left in the point's outbound into its *.msg areas.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "common/stored_message.h"
#include "tests/support/base_builder.h"
#include "tests/support/boss_node.h"
#include "tests/support/packet_builder.h"
#include "tests/support/point.h"
#include "tests/support/point_record.h"

namespace {

using mvtest::Boss;
using mvtest::CommandResult;
using mvtest::kCrashmail;
using mvtest::readFile;
using mvtest::StoredAtBoss;
using mvtest::writeFile;

TEST(BossInterop, CrashmailTossesTheScansBundle) {
  ASSERT_TRUE(std::filesystem::exists(kCrashmail)) << "scripts/install-deps installs crashmail";
  mvtest::PointDir point;
  mvtest::makeFourDPoint(point.record.Aka[0]);
  point.record.Aka[0].PacketPassword = "SECRET";
  point.writeRecord();
  // What the user wrote in MY.ECHO, stored as a reader stores it: lines joined
  // by CR, and marked as local outgoing echomail.
  const std::string origin = " * Origin: A point (2:250/12.7)";
  mvtest::BaseBuilder base;
  base.add({.text = "Longest subject\r" + origin + "\r", .subject = std::string(72, 'S')});
  base.add({.text = "Hi boss\r" + origin, .subject = "Origin last"});
  base.add({.text = "Hi boss\r--- Editor 1.0", .subject = "Tear line last"});
  base.add({.text = "Hello\r" + origin + "\r",
            .whoFrom = std::string("Joe\0Point", 9),
            .subject = "NUL in a name"});
  base.write(point.msgbase());
  CommandResult scan = point.merivond({"S"});
  ASSERT_EQ(scan.exitCode, 0) << scan.output;
  std::vector<std::string> outbound;
  for (const auto& e : std::filesystem::directory_iterator(point.outbound())) outbound.push_back(e.path());
  ASSERT_EQ(outbound.size(), 1u) << "the bundle";

  Boss boss("SECRET");
  CommandResult toss = boss.toss(outbound[0]);
  ASSERT_EQ(toss.exitCode, 0) << toss.output;

  // Nothing bad: no failure logged, no bad packet, nothing in the BAD area.
  EXPECT_EQ(boss.logLines('!'), std::vector<std::string>{}) << toss.output;
  EXPECT_EQ(boss.messages("bad").size(), 0u);
  for (const auto& e : std::filesystem::recursive_directory_iterator(boss.file("")))
    EXPECT_NE(e.path().extension(), ".bad") << e.path();

  // Every message tossed, with the sender and subject the boss read and the
  // address it took from the origin line. The origin line that the scan adds
  // names the address without brackets, so crashmail takes none from it.
  std::vector<std::string> tossed;
  for (const std::string& line : boss.logLines('='))
    if (line.starts_with("Tossed: ")) tossed.push_back(line);
  EXPECT_EQ(tossed, (std::vector<std::string>{
                        "Tossed: Joe Point (2:250/12.7) " + std::string(71, 'S'),
                        "Tossed: Joe Point (2:250/12.7) Origin last",
                        "Tossed: Joe Point (0:0/0) Tear line last",
                        "Tossed: Joe (2:250/12.7) NUL in a name",
                    }));

  // The stored messages: the subject cut to 71 characters, every line of the
  // text on its own (the origin line that the scan adds too), and behind them
  // only the SEEN-BY and PATH lines that crashmail keeps as such, with itself
  // added to the PATH. A SEEN-BY or origin line glued to the line before it would
  // stay in the text.
  const std::vector<std::string> closing = {"SEEN-BY: 250/12", "\x01PATH: 250/12.7 12"};
  const struct {
    std::string subject;
    std::vector<std::string> lines;
  } expected[] = {
      {std::string(71, 'S'), {"Longest subject", origin}},
      {"Origin last", {"Hi boss", origin}},
      {"Tear line last", {"Hi boss", "--- Editor 1.0", " * Origin: added by Merivond at 2:250/12.7"}},
      {"NUL in a name", {"Hello", origin}},
  };
  std::vector<std::string> stored = boss.messages("echo");
  ASSERT_EQ(stored.size(), std::size(expected));
  for (size_t n = 0; n < stored.size(); ++n) {
    StoredAtBoss m(stored[n]);
    std::vector<std::string> lines = expected[n].lines;
    lines.insert(lines.end(), closing.begin(), closing.end());
    EXPECT_EQ(m.subject, expected[n].subject) << n;
    EXPECT_EQ(m.lines, lines) << n;
  }
}

}  // namespace

namespace {

// A message the user writes with mvbase post goes out with the next scan and
// arrives at the boss whole: text, MSGID, tear and origin line.
TEST(BossInterop, CrashmailTossesAPostOfMvbase) {
  ASSERT_TRUE(std::filesystem::exists(kCrashmail)) << "scripts/install-deps installs crashmail";
  mvtest::PointDir point;
  mv::AddressEntry& aka = point.record.Aka[0];
  aka = {"2:250/12.7", "2:250/12", {2, 250, 12, 7}, {2, 250, 12, 0}, true, false, "SECRET"};
  point.writeRecord();
  point.createMessageBase();
  std::string text = "Hello boss,\nthis came from mvbase.\n";
  CommandResult post = point.mvbase({"post", "--area", "MY.ECHO", "--to", "All", "--subject",
                                     "From the point", "--from", "Joe Point", "--origin", "Joe's desk"},
                                    {}, &text);
  ASSERT_EQ(post.exitCode, 0) << post.output;
  CommandResult scan = point.merivond({"S"});
  ASSERT_EQ(scan.exitCode, 0) << scan.output;
  std::vector<std::string> outbound;
  for (const auto& e : std::filesystem::directory_iterator(point.outbound())) outbound.push_back(e.path());
  ASSERT_EQ(outbound.size(), 1u);

  Boss boss("SECRET");
  CommandResult toss = boss.toss(outbound[0]);
  ASSERT_EQ(toss.exitCode, 0) << toss.output;
  EXPECT_EQ(boss.logLines('!'), std::vector<std::string>{}) << toss.output;
  std::vector<std::string> tossed;
  for (const std::string& line : boss.logLines('='))
    if (line.starts_with("Tossed: ")) tossed.push_back(line);
  EXPECT_EQ(tossed, std::vector<std::string>{"Tossed: Joe Point (2:250/12.7) From the point"});
  std::vector<std::string> stored = boss.messages("echo");
  ASSERT_EQ(stored.size(), 1u);
  StoredAtBoss m(stored[0]);
  ASSERT_EQ(m.lines.size(), 8u) << stored[0];
  EXPECT_TRUE(m.lines[0].starts_with("\x01MSGID: 2:250/12.7 ")) << m.lines[0];
  EXPECT_EQ(m.lines[0].size(), std::string("\x01MSGID: 2:250/12.7 ").size() + 8);
  EXPECT_EQ(std::vector<std::string>(m.lines.begin() + 1, m.lines.end()),
            (std::vector<std::string>{"\x01"
                                      "CHRS: CP437 2",
                                      "Hello boss,", "this came from mvbase.", "--- Merivond mvbase",
                                      " * Origin: Joe's desk (2:250/12.7)", "SEEN-BY: 250/12",
                                      "\x01PATH: 250/12.7 12"}));
}

}  // namespace

namespace {

// The point's own netmail with a Binkley-style mailer: AreaFix requests that
// mvbase areafix wrote go to the boss with the next scan; crashmail's AreaFix
// answers the list and connects the point to the area, later disconnects it;
// its answers, tossed into the netmail folder, read with mvbase.
class AreaFixAtTheBoss : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(std::filesystem::exists(kCrashmail)) << "scripts/install-deps installs crashmail";
    mvtest::makeFourDPoint(point.record.Aka[0]);
    point.record.Aka[0].PacketPassword = "SECRET";
    point.record.Binkley = true;
    point.writeRecord();
    point.createMessageBase();
    writeFile(point.path("merivond.conf"), "name = Joe Point\nareafix password = FIXPW\n");
    std::filesystem::permissions(point.path("merivond.conf"), std::filesystem::perms(0600));
  }

  // The requests that `requests` (mvbase areafix commands) write, sent with a
  // scan, tossed by the boss; then its answers tossed by the point. The
  // answers as mvbase netmail read shows them.
  std::string exchange(const std::vector<std::vector<std::string>>& requests) {
    for (const std::vector<std::string>& request : requests) {
      std::vector<std::string> args = {"areafix"};
      args.insert(args.end(), request.begin(), request.end());
      CommandResult r = point.mvbase(args);
      EXPECT_EQ(r.exitCode, 0) << r.output;
    }
    CommandResult scan = point.merivond({"S"});
    EXPECT_EQ(scan.exitCode, 0) << scan.output;
    std::vector<std::string> bundles;
    for (const auto& e : std::filesystem::directory_iterator(point.outbound()))
      if (e.path().extension() != ".dlo") bundles.push_back(e.path());
    EXPECT_EQ(bundles.size(), 1u);
    if (bundles.size() != 1) return "";
    CommandResult toss = boss.toss(bundles[0]);
    EXPECT_EQ(toss.exitCode, 0) << toss.output;
    EXPECT_NE(toss.output.find("AreaFix: Request from 2:250/12.7"), std::string::npos) << toss.output;
    EXPECT_EQ(boss.logLines('!'), std::vector<std::string>{}) << toss.output;
    std::filesystem::remove(bundles[0]);
    // The answers, packed for the point, tossed into its netmail folder.
    for (const auto& e : std::filesystem::recursive_directory_iterator(boss.file("out")))
      if (e.path().extension() == ".out") {
        std::filesystem::copy_file(e.path(), point.inbound() + "/" + e.path().stem().string() + ".pkt");
        std::filesystem::remove(e.path());
      }
    size_t before = mvtest::directoryContents(point.netmail()).size();
    CommandResult tossAnswer = point.merivond({"T"});
    EXPECT_EQ(tossAnswer.exitCode, 0) << tossAnswer.output;
    std::string answers;
    for (size_t n = before + 1; n <= mvtest::directoryContents(point.netmail()).size(); ++n)
      answers += readNetmail(static_cast<int>(n));
    return answers;
  }

  // Whether the boss's configuration has the point as a node of the area.
  bool connected() const {
    std::string prefs = readFile(boss.file("crashmail.prefs"));
    size_t area = prefs.find("AREA \"OTHER.ECHO\"");
    EXPECT_NE(area, std::string::npos);
    size_t next = prefs.find("AREA ", area + 1);
    return prefs.substr(area, next - area).find("EXPORT 2:250/12.7") != std::string::npos;
  }

  std::string readNetmail(int number) const {
    CommandResult read = point.mvbase({"netmail", "read", std::to_string(number)});
    EXPECT_EQ(read.exitCode, 0) << read.output;
    return read.output;
  }

  mvtest::PointDir point;
  mvtest::TempDir other;
  // The boss's AreaFix: the point may take the areas of group A. Its answers
  // go to the point as netmail, routed to it directly.
  Boss boss{"SECRET", "AREAFIXINFO \"FIXPW\" \"A\" \"\" \"\"\n",
            "AREAFIXNAME \"AreaFix\"\n"
            "ROUTE \"2:250/12.7\" \"2:250/12.7\" 2:250/12\n"
            "AREA \"OTHER.ECHO\" 2:250/12 MSG \"" +
                other.path() +
                "\"\n"
                "GROUP A\n"};
};

TEST_F(AreaFixAtTheBoss, ListAddAndRemoveAnswered) {
  std::string answers = exchange({{"list"}, {"add", "other.echo"}});
  EXPECT_TRUE(connected());
  // The requests are marked sent and not sent again.
  for (const char* name : {"/1.msg", "/2.msg"}) {
    mv::StoredMessage sent = mvtest::decodedBytes<mv::StoredMessage>(readFile(point.netmail() + name));
    EXPECT_NE(sent.attribute & 0x0008, 0) << name;
  }
  EXPECT_NE(answers.find("Subject:  AreaFix list of areas\n"), std::string::npos) << answers;
  EXPECT_NE(answers.find("\n OTHER.ECHO  "), std::string::npos) << answers;
  EXPECT_NE(answers.find("Subject:  AreaFix response\n"), std::string::npos) << answers;
  EXPECT_NE(answers.find("+OTHER.ECHO"), std::string::npos) << answers;
  EXPECT_NE(answers.find("Attached"), std::string::npos) << answers;

  answers = exchange({{"query"}, {"remove", "OTHER.ECHO"}});
  EXPECT_FALSE(connected());
  size_t connectedAreas = answers.find("This is a list of all connected areas");
  ASSERT_NE(connectedAreas, std::string::npos) << answers;
  EXPECT_NE(answers.find("\n OTHER.ECHO  ", connectedAreas), std::string::npos) << answers;
  EXPECT_NE(answers.find("-OTHER.ECHO"), std::string::npos) << answers;
  EXPECT_NE(answers.find("Detached"), std::string::npos) << answers;

  // Incoming netmail is never sent back.
  CommandResult again = point.merivond({"S"});
  EXPECT_EQ(again.exitCode, 1) << again.output;
}

}  // namespace
