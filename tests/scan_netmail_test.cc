// The point's own netmail out with a Binkley-style mailer: which *.msg files are
// outgoing, the route and the kludges that let the boss route them, and whole
// scans with the real merivond that pack them beside the echomail and mark them
// sent or delete them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/config_record.h"
#include "common/stored_message.h"
#include "tests/support/packet_builder.h"
#include "tests/support/point.h"
#include "tosser/scan/netmail_export.h"

namespace {

using mv::NetAddress;
using mv::NetmailAddresses;
using mv::StoredMessage;
using mvtest::CommandResult;
using mvtest::readFile;
using mvtest::word;
using mvtest::writeFile;

constexpr uint16_t kLocal = 0x0100, kSent = 0x0008, kKillSent = 0x0080, kHold = 0x0200, kFile = 0x0010;

// A 2d entry 0 (3250/7 via 250/12) and a 4d entry 1 (2:250/12.7 via 2:250/12),
// as the point of the tests has them.
mv::ConfigRecord twoAddresses() {
  mv::ConfigRecord config;
  config.Aka[0] = {"3250/7", "250/12", {0, 3250, 7, 0}, {0, 250, 12, 0}, false, false, ""};
  config.Aka[1] = {"2:250/12.7", "2:250/12", {2, 250, 12, 7}, {2, 250, 12, 0}, true, false, ""};
  return config;
}

StoredMessage message(const NetAddress& from, const NetAddress& to, uint16_t attribute) {
  StoredMessage m;
  m.fromUserName = "Joe Point";
  m.toUserName = "AreaFix";
  m.subject = "secret";
  m.dateTime = "20 Dec 26  10:00:00";
  m.origZone = from.zone;
  m.origNet = from.net;
  m.origNode = from.node;
  m.origPoint = from.point;
  m.destZone = to.zone;
  m.destNet = to.net;
  m.destNode = to.node;
  m.destPoint = to.point;
  m.attribute = attribute;
  return m;
}

TEST(NetmailExport, KludgesCompleteTheAddresses) {
  StoredMessage m = message({0, 250, 12, 0}, {0, 250, 12, 0}, kLocal);
  NetmailAddresses plain = mv::netmailAddresses(m, "Hello\r");
  EXPECT_EQ(plain.origin, (NetAddress{0, 250, 12, 0}));
  EXPECT_FALSE(plain.hasIntl || plain.hasFmpt || plain.hasTopt);
  NetmailAddresses full = mv::netmailAddresses(m,
                                               "\x01INTL 1:2/3 2:250/12\r\x01"
                                               "FMPT 7\r\x01TOPT 4\rHello\r");
  EXPECT_EQ(full.destination, (NetAddress{1, 250, 12, 4}));  // net and node stay the header's
  EXPECT_EQ(full.origin, (NetAddress{2, 250, 12, 7}));
  EXPECT_TRUE(full.hasIntl && full.hasFmpt && full.hasTopt);
  // A kludge is one only at the start of a line.
  EXPECT_FALSE(mv::netmailAddresses(m,
                                    "Hello \x01"
                                    "FMPT 7\r")
                   .hasFmpt);
}

TEST(NetmailExport, RouteByTheDestinationZone) {
  mv::ConfigRecord config = twoAddresses();
  EXPECT_EQ(mv::netmailRoute(config, {2, 1, 1, 0}), 1);
  EXPECT_EQ(mv::netmailRoute(config, {1, 1, 1, 0}), 0);  // no entry of zone 1
  EXPECT_EQ(mv::netmailRoute(config, {0, 1, 1, 0}), 0);  // no zone known
}

TEST(NetmailExport, OnlyThePointsOwnUnsentMessagesAreOutgoing) {
  mv::ConfigRecord config = twoAddresses();
  const NetAddress me4d{2, 250, 12, 7}, me2d{0, 3250, 7, 0}, boss{2, 250, 12, 0};
  const struct {
    const char* what;
    NetAddress from;
    uint16_t attribute;
    bool outgoing;
  } rows[] = {
      {"written here", me4d, kLocal, true},
      {"written here, 2d", me2d, kLocal | 0x0001, true},
      {"other zone of the same address", {3, 250, 12, 7}, kLocal, false},
      {"not local", me4d, 0, false},
      {"sent", me4d, kLocal | kSent, false},
      {"held", me4d, kLocal | kHold, false},
      {"a file-attach", me4d, kLocal | kFile, false},
      {"tossed: the boss's, with the sender's Local bit", boss, kLocal, false},
  };
  for (const auto& row : rows) {
    StoredMessage m = message(row.from, boss, row.attribute);
    EXPECT_EQ(mv::isOutgoingNetmail(config, m, mv::netmailAddresses(m, "")), row.outgoing) << row.what;
  }
}

TEST(NetmailExport, MissingRoutingKludgesComeFromTheHeaderAndTheRoute) {
  mv::ConfigRecord config = twoAddresses();
  StoredMessage m = message({2, 250, 12, 7}, {2, 250, 12, 0}, kLocal);
  EXPECT_EQ(mv::routingKludges(mv::netmailAddresses(m, "Hi\r"), config.Aka[1]),
            "\x01INTL 2:250/12 2:250/12\r\x01"
            "FMPT 7\r");
  m.destPoint = 3;
  EXPECT_EQ(mv::routingKludges(mv::netmailAddresses(m, "\x01INTL 2:250/12 2:250/12\r"), config.Aka[1]),
            "\x01"
            "FMPT 7\r\x01TOPT 3\r");
  // A 2d route without zones: no INTL can be made.
  StoredMessage twoD = message({0, 3250, 7, 0}, {0, 250, 12, 0}, kLocal);
  EXPECT_EQ(mv::routingKludges(mv::netmailAddresses(twoD, ""), config.Aka[0]), "");
}

// --- whole scans -------------------------------------------------------------------

class NetmailScan : public ::testing::Test {
 protected:
  void SetUp() override {
    point.createMessageBase();
    point.record.Aka[1] = {"2:250/12.7", "2:250/12", {2, 250, 12, 7}, {2, 250, 12, 0}, true, false, "PW"};
    point.record.Binkley = true;
    point.writeRecord();
  }

  std::string net(const std::string& name) const { return point.netmail() + "/" + name; }

  void writeMessage(const std::string& name, const StoredMessage& m, const std::string& text) const {
    writeFile(net(name), mvtest::encodedBytes(m) + text + '\0');
  }

  CommandResult scan() const {
    return mvtest::runCommand(point.root(), {MV_MERIVOND, "S"}, mvtest::withFakeClock({}, "+0 x10"));
  }

  // Every packet in the bundles of the outbound, unpacked.
  std::vector<std::string> packets() const {
    std::vector<std::string> all;
    for (const auto& [name, bytes] : mvtest::directoryContents(point.outbound())) {
      if (name.find(".MO") == std::string::npos && name.find(".TU") == std::string::npos &&
          name.find(".WE") == std::string::npos && name.find(".TH") == std::string::npos &&
          name.find(".FR") == std::string::npos && name.find(".SA") == std::string::npos &&
          name.find(".SU") == std::string::npos)
        continue;
      mvtest::TempDir unpacked;
      EXPECT_EQ(mvtest::runCommand(unpacked.path(), {"/usr/bin/unzip", "-q", point.outbound() + "/" + name})
                    .exitCode,
                0);
      for (const auto& [packet, packetBytes] : mvtest::directoryContents(unpacked.path()))
        all.push_back(packetBytes);
    }
    return all;
  }

  mvtest::PointDir point;
};

TEST_F(NetmailScan, OutgoingNetmailTravelsToTheBossAndIsMarkedSentOrKilled) {
  const NetAddress me{2, 250, 12, 7}, boss{2, 250, 12, 0}, sysop{2, 250, 34, 0};
  StoredMessage areafix = message(me, boss, kLocal | kKillSent | 0x0001);
  writeMessage("1.msg", areafix, "%LIST\r+MY.ECHO\r");
  StoredMessage letter = message(me, sysop, kLocal | 0x0002);
  letter.toUserName = "Some Sysop";
  letter.subject = "Hello";
  writeMessage("2.msg", letter, "\x01MSGID: 2:250/12.7 1\rHow are you?\r");
  StoredMessage tossed = message(boss, me, kLocal | 0x0001);  // incoming, with its sender's bits
  writeMessage("3.msg", tossed, "The answer\r");
  std::string incoming = readFile(net("3.msg"));

  CommandResult r = scan();
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("1.msg  netmail to 2:250/12  forwarded\n2.msg  netmail to 2:250/34  forwarded\n"),
            std::string::npos)
      << r.output;
  EXPECT_NE(r.output.find("\n2 messages exported\n"), std::string::npos) << r.output;
  std::vector<std::string> sent = packets();
  ASSERT_EQ(sent.size(), 1u);
  // Both in the packet of entry 1 (the boss's zone), with the packet password;
  // the messages keep their own addresses and the bits a packet carries.
  EXPECT_EQ(sent[0].substr(26, 2), "PW");
  std::string expected =
      word(2) + word(12) + word(12) + word(250) + word(250) + word(0x0001) + word(0) + "20 Dec 26  10:00:00" +
      '\0' + "AreaFix" + '\0' + "Joe Point" + '\0' + "secret" + '\0' +
      "\x01INTL 2:250/12 2:250/12\r\x01"
      "FMPT 7\r%LIST\r+MY.ECHO\r" +
      '\0' + word(2) + word(12) + word(34) + word(250) + word(250) + word(0x0002) + word(0) +
      "20 Dec 26  10:00:00" + '\0' + "Some Sysop" + '\0' + "Joe Point" + '\0' + "Hello" + '\0' +
      "\x01INTL 2:250/34 2:250/12\r\x01"
      "FMPT 7\r\x01MSGID: 2:250/12.7 1\rHow are you?\r" +
      '\0';
  EXPECT_EQ(sent[0].substr(58, expected.size()), expected);
  EXPECT_EQ(sent[0].size(), 58 + expected.size() + 4);

  EXPECT_FALSE(mvtest::fileExists(net("1.msg"))) << "killed after sending";
  StoredMessage marked = mvtest::decodedBytes<StoredMessage>(readFile(net("2.msg")));
  EXPECT_EQ(marked.attribute, kLocal | 0x0002 | kSent);
  EXPECT_EQ(readFile(net("3.msg")), incoming) << "incoming netmail is never sent";

  // Nothing is sent twice.
  r = scan();
  EXPECT_EQ(r.exitCode, 1) << r.output;
  EXPECT_NE(r.output.find("Nothing to Export"), std::string::npos);
  EXPECT_EQ(packets().size(), 1u);
}

TEST_F(NetmailScan, MessagesThatCannotBeReadOrMarkedWaitTheOthersGoOut) {
  const NetAddress me{2, 250, 12, 7}, boss{2, 250, 12, 0};
  for (const char* name : {"1.msg", "2.msg", "3.msg", "4.msg", "notes.msg"})
    writeMessage(name, message(me, boss, kLocal), std::string("Text of ") + name + "\r");
  std::string bytes2 = readFile(net("2.msg")), bytes3 = readFile(net("3.msg"));
  // 2 may be read but not written, so it could not be marked sent; 3 may not
  // be read at all.
  std::filesystem::permissions(net("2.msg"), std::filesystem::perms::owner_read);
  std::filesystem::permissions(net("3.msg"), std::filesystem::perms::none);
  // Root may read and write whatever the modes say: the scan runs without that
  // right then, as the files' owner.
  std::vector<std::string> argv{MV_MERIVOND, "S"};
  if (geteuid() == 0) {
    if (!mvtest::fileExists("/usr/bin/setpriv")) GTEST_SKIP() << "needs setpriv to run without root's rights";
    const char* drop = "-dac_override,-dac_read_search";
    argv.insert(argv.begin(), {"/usr/bin/setpriv", std::string("--inh-caps=") + drop,
                               std::string("--bounding-set=") + drop});
  }
  CommandResult r = mvtest::runCommand(point.root(), argv, mvtest::withFakeClock({}, "+0 x10"));
  ASSERT_EQ(r.exitCode, 0) << r.output;
  const std::string lines[] = {
      "2.msg skipped, not exported: Can not mark sent " + net("2.msg") + ": Permission denied",
      "3.msg skipped, not exported: Read error on " + net("3.msg") + ": Permission denied",
      "Netmail-Filename-error, check *.msg files: notes.msg skipped",
  };
  EXPECT_NE(r.output.find("1.msg  netmail to 2:250/12  forwarded\n" + lines[0] + "\n" + lines[1] +
                          "\n4.msg  netmail to 2:250/12  forwarded\n" + lines[2] + "\n"),
            std::string::npos)
      << r.output;
  std::string log = readFile(point.logFile());
  for (const std::string& line : lines) EXPECT_NE(log.find("  " + line + "\r\n"), std::string::npos) << line;
  std::vector<std::string> sent = packets();
  ASSERT_EQ(sent.size(), 1u);
  for (const char* name : {"1.msg", "4.msg"}) {
    EXPECT_NE(sent[0].find(std::string("Text of ") + name), std::string::npos) << name;
    EXPECT_EQ(mvtest::decodedBytes<StoredMessage>(readFile(net(name))).attribute, kLocal | kSent) << name;
  }
  for (const char* name : {"2.msg", "3.msg", "notes.msg"})
    EXPECT_EQ(sent[0].find(std::string("Text of ") + name), std::string::npos) << name;

  // Unchanged till then, the two go out with the first scan that can mark them.
  for (const char* name : {"2.msg", "3.msg"})
    std::filesystem::permissions(net(name),
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  EXPECT_EQ(readFile(net("2.msg")), bytes2);
  EXPECT_EQ(readFile(net("3.msg")), bytes3);
  r = scan();
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("\n2 messages exported\n"), std::string::npos) << r.output;
  for (const char* name : {"2.msg", "3.msg"})
    EXPECT_EQ(mvtest::decodedBytes<StoredMessage>(readFile(net(name))).attribute, kLocal | kSent) << name;
}

TEST_F(NetmailScan, AFileAttachMailerSendsNetmailItself) {
  point.record.Binkley = false;
  point.writeRecord();
  StoredMessage m = message({2, 250, 12, 7}, {2, 250, 12, 0}, kLocal);
  writeMessage("1.msg", m, "Hi\r");
  std::string before = readFile(net("1.msg"));
  CommandResult r = scan();
  EXPECT_EQ(r.exitCode, 1) << r.output;
  EXPECT_EQ(readFile(net("1.msg")), before);
  EXPECT_EQ(mvtest::directoryContents(point.outbound()).size(), 0u);
}

}  // namespace
