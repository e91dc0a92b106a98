// The point's own netmail out with a Binkley-style mailer: which *.msg files are
// outgoing, the route and the kludges that let the boss route them, and whole
// scans with the real merivond that pack them beside the echomail and mark them
// sent or delete them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "common/config_record.h"
#include "common/netmail_address.h"
#include "common/packet.h"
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

// Each mask is a single bit, so the tests join them with | and compare whole attribute words:
// Local with Sent is 0x0108. A scan that touched a further bit of a stored message would fail
// those comparisons.
constexpr uint16_t kLocal = 0x0100, kSent = 0x0008, kKillSent = 0x0080, kHold = 0x0200, kFile = 0x0010;
// The point kludge of a message that point 2:250/12.7 wrote: without it the
// message would be the boss's own.
const std::string kFromMe =
    "\x01"
    "FMPT 7\r";
// The destination stands first and the origin second. Here the two are equal, so only the expected
// texts with 2:250/34 show that order. Neither address carries a point, which is why kFromMe is
// needed beside it.
const std::string kIntlToBoss = "\x01INTL 2:250/12 2:250/12\r";

// A 2d entry 0 (3250/7 via 250/12) and a 4d entry 1 (2:250/12.7 via 2:250/12),
// as the point of the tests has them.
mv::ConfigRecord twoAddresses() {
  mv::ConfigRecord config;
  // The zone of this entry is 0, so it has none to lend to an INTL; the last row of the INTL test
  // relies on that.
  config.Aka[0] = {"3250/7", "250/12", {0, 3250, 7, 0}, {0, 250, 12, 0}, false, false, ""};
  config.Aka[1] = {"2:250/12.7", "2:250/12", {2, 250, 12, 7}, {2, 250, 12, 0}, true, false, ""};
  return config;
}

// Fills only the header; the kludges and the text are passed or written separately. Names, subject
// and date are fixed so that the packet tests can spell out the expected bytes.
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

TEST(NetmailExport, OnlyThePointsOwnUnsentMessagesAreOutgoing) {
  mv::ConfigRecord config = twoAddresses();
  const NetAddress boss{2, 250, 12, 0};
  const struct {
    const char* what;
    std::string text;
    uint16_t origNet, origNode;
    uint16_t attribute;
    // The index in config.Aka of the address the message was written from, or -1 when the message
    // must not go out.
    int entry;
  } rows[] = {
      {"written here", kIntlToBoss + kFromMe, 250, 12, kLocal, 1},
      {"written here, no INTL", kFromMe, 250, 12, kLocal, 1},
      {"written here, 2d", "", 3250, 7, kLocal | 0x0001, 0},
      {"other zone of the same address", "\x01INTL 2:250/12 3:250/12\r" + kFromMe, 250, 12, kLocal, -1},
      {"tossed: the boss's, no FMPT, with the sender's Local bit", "", 250, 12, kLocal, -1},
      {"not local", kFromMe, 250, 12, 0, -1},
      {"sent", kFromMe, 250, 12, kLocal | kSent, -1},
      {"held", kFromMe, 250, 12, kLocal | kHold, -1},
      {"a file-attach", kFromMe, 250, 12, kLocal | kFile, -1},
  };
  for (const auto& row : rows) {
    // Zone and point of the origin are left at 0, so they can only be told from the kludges or the
    // entry. That makes the INTL of the "other zone" row decisive: net, node and FMPT fit entry 1,
    // but zone 3 does not, and the result is -1.
    StoredMessage m = message({0, row.origNet, row.origNode, 0}, boss, row.attribute);
    EXPECT_EQ(mv::outgoingEntry(config, m, mv::readNetmailAddresses(m, row.text)), row.entry) << row.what;
  }
}

TEST(NetmailExport, RouteByTheIntlZoneElseTheEntryWrittenFrom) {
  mv::ConfigRecord config = twoAddresses();
  // A third entry in another zone, so that the entry written from (2) differs both from the one
  // INTL selects (1) and from the one used when no zone fits (0).
  config.Aka[2] = {"21:1/100.3", "21:1/100", {21, 1, 100, 3}, {21, 1, 100, 0}, true, false, ""};
  StoredMessage m = message({0, 1, 100, 0}, {0, 1, 100, 0}, kLocal);
  // The last argument is the entry the message was written from. The INTL destination is in zone
  // 2, so entry 1 carries the message although entry 2 wrote it.
  EXPECT_EQ(mv::netmailRoute(config, mv::readNetmailAddresses(m, "\x01INTL 2:1/100 21:1/100\r"), 2), 1);
  EXPECT_EQ(mv::netmailRoute(config, mv::readNetmailAddresses(m, "\x01INTL 1:1/100 21:1/100\r"), 2), 0)
      << "no entry of zone 1";
  EXPECT_EQ(mv::netmailRoute(config, mv::readNetmailAddresses(m, kFromMe), 2), 2) << "no INTL";
  // With a single address the INTL does not count. Were its zone 2 used all the same, the result
  // would be 1 instead of 2.
  EXPECT_EQ(mv::netmailRoute(config, mv::readNetmailAddresses(m, "\x01INTL 2:1/100\r"), 2), 2)
      << "an INTL without zones";
}

TEST(NetmailExport, OnlyAnIntlIsAddedAndOnlyWithBothZones) {
  mv::ConfigRecord config = twoAddresses();
  StoredMessage m = message({0, 250, 12, 0}, {0, 250, 34, 0}, kLocal);
  const struct {
    const char* what;
    int entry;
    std::string text;
    std::string added;
  } rows[] = {
      {"no INTL: the zone of the entry", 1, kFromMe + "\x01TOPT 3\r", "\x01INTL 2:250/34 2:250/12\r"},
      {"INTL there", 1, "\x01INTL 1:250/34 2:250/12\r" + kFromMe, ""},
      {"an INTL without zones is not doubled", 1, "\x01INTL 250/34 250/12\r", ""},
      {"a 2d entry has no zone", 0, "", ""},
  };
  for (const auto& row : rows) {
    NetmailAddresses a = mv::readNetmailAddresses(m, row.text);
    // The zones must be taken before the kludges are built, since the header has none. In the
    // first row entry 1 lends zone 2 to both sides, which turns 250/34 and 250/12 into 2:250/34
    // and 2:250/12. An INTL already there is left alone, so its zone 1 is not replaced.
    mv::takeZonesFrom(a, config.Aka[row.entry]);
    EXPECT_EQ(mv::routingKludges(a), row.added) << row.what;
  }
}

// --- whole scans -------------------------------------------------------------------

class NetmailScan : public ::testing::Test {
 protected:
  void SetUp() override {
    point.createMessageBase();
    // The last field is the packet password; the packet tests look for it in the header of the
    // packet.
    point.record.Aka[1] = {"2:250/12.7", "2:250/12", {2, 250, 12, 7}, {2, 250, 12, 0}, true, false, "PW"};
    point.record.Binkley = true;
    // The scan is a process of its own and sees only what is on disk, so a change to the record
    // has no effect until it is written.
    point.writeRecord();
  }

  std::string net(const std::string& name) const { return point.netmail() + "/" + name; }

  void writeMessage(const std::string& name, const StoredMessage& m, const std::string& text) const {
    // A stored message is the encoded header, the text and one NUL. The NUL is added as a char,
    // because the string literal "\0" would append nothing.
    writeFile(net(name), mvtest::encodedBytes(m) + text + '\0');
  }

  CommandResult scan() const {
    return mvtest::runCommand(point.root(), {MV_MERIVOND, "S"}, mvtest::withFakeClock({}, "+0 x10"));
  }

  // Every packet in the bundles of the outbound, unpacked.
  std::vector<std::string> packets() const {
    // The extension of a bundle follows the weekday, so all seven are accepted; the flow file
    // matches none and is passed over.
    std::vector<std::string> all;
    for (const auto& [name, bytes] : mvtest::directoryContents(point.outbound())) {
      if (name.find(".MO") == std::string::npos && name.find(".TU") == std::string::npos &&
          name.find(".WE") == std::string::npos && name.find(".TH") == std::string::npos &&
          name.find(".FR") == std::string::npos && name.find(".SA") == std::string::npos &&
          name.find(".SU") == std::string::npos)
        continue;
      // A fresh directory for each bundle keeps equally named packets of two bundles from
      // overwriting each other and from being counted twice.
      mvtest::TempDir unpacked;
      // EXPECT rather than ASSERT, which can only be used in functions returning void. After a
      // failed unzip the loop goes on, so the packets returned may be incomplete.
      EXPECT_EQ(mvtest::runCommand(unpacked.path(), {"/usr/bin/unzip", "-q", point.outbound() + "/" + name})
                    .exitCode,
                0);
      for (const auto& [packet, packetBytes] : mvtest::directoryContents(unpacked.path()))
        all.push_back(packetBytes);
    }
    return all;
  }

  // GoogleTest builds a new fixture for each test, so no test sees the messages or bundles of
  // another.
  mvtest::PointDir point;
};

TEST_F(NetmailScan, OutgoingNetmailTravelsToTheBossAndIsMarkedSentOrKilled) {
  const NetAddress me{2, 250, 12, 7}, boss{2, 250, 12, 0}, sysop{2, 250, 34, 0};
  StoredMessage areafix = message(me, boss, kLocal | kKillSent | 0x0001);
  writeMessage("1.msg", areafix, kFromMe + "%LIST\r+MY.ECHO\r");
  StoredMessage letter = message(me, sysop, kLocal | 0x0002);
  letter.toUserName = "Some Sysop";
  letter.subject = "Hello";
  writeMessage("2.msg", letter, kFromMe + "\x01MSGID: 2:250/12.7 1\rHow are you?\r");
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
  // Each message is seven words (type 2, origin node, destination node, origin net, destination
  // net, attribute, cost), then date, addressee, sender, subject and text, each closed by a NUL.
  // Local and KillSent are dropped on the way: 0x0181 becomes 0x0001. The literals are split
  // before FMPT because F is a hex digit and would be read as part of \x01.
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
  // The packet header takes the first 58 bytes; the messages follow in the order of their file
  // numbers.
  EXPECT_EQ(sent[0].substr(58, expected.size()), expected);
  // The exact size proves that the incoming 3.msg was not packed as a third message.
  EXPECT_EQ(sent[0].size(), 58 + expected.size() + 4);

  EXPECT_FALSE(mvtest::fileExists(net("1.msg"))) << "killed after sending";
  StoredMessage marked = mvtest::decodedBytes<StoredMessage>(readFile(net("2.msg")));
  // Sent is added and the other bits stay: 0x0102 becomes 0x010A. The packet carried only 0x0002,
  // so the stored attribute and the sent one differ on purpose.
  EXPECT_EQ(marked.attribute, kLocal | 0x0002 | kSent);
  EXPECT_EQ(readFile(net("3.msg")), incoming) << "incoming netmail is never sent";

  // Nothing is sent twice.
  r = scan();
  // 1.msg is gone, 2.msg has the Sent bit and 3.msg is not the point's own, so nothing is left to
  // export. The one packet still found is that of the first scan.
  EXPECT_EQ(r.exitCode, 1) << r.output;
  EXPECT_NE(r.output.find("Nothing to Export"), std::string::npos);
  EXPECT_EQ(packets().size(), 1u);
}

// Netmail a reader wrote in the layout with time stamps at 176-183, its
// addresses in the kludges (to the boss's AreaFix, to a point of the boss, and
// one without INTL): each goes to the boss with the addresses of its kludges,
// in the packet of entry 1 and that entry's bundle in the boss's flow file,
// and nothing is made of the time stamps.
TEST_F(NetmailScan, NetmailWithTimeStampsWhereThePointsWereGoesToTheBoss) {
  const NetAddress boss{0, 250, 12, 0};
  const struct {
    StoredMessage header;
    std::string text;
    std::string sentText;  // as the packet carries it
    const char* shownTo;
  } rows[] = {
      {message(boss, boss, kLocal | kKillSent | 0x0001),
       kIntlToBoss + kFromMe + "\x01MSGID: 2:250/12.7 6a1b2c3d\r%LIST\r", "", "2:250/12"},
      {message(boss, boss, kLocal), kIntlToBoss + kFromMe + "\x01TOPT 3\rHi Anna\r", "", "2:250/12.3"},
      {message(boss, {0, 250, 34, 0}, kLocal), kFromMe + "Hello\r",
       "\x01INTL 2:250/34 2:250/12\r" + kFromMe + "Hello\r", "2:250/34"},
  };
  std::string expected, shown;
  for (size_t k = 0; k < std::size(rows); ++k) {
    std::string name = std::to_string(k + 1) + ".msg";
    std::string bytes = mvtest::encodedBytes(rows[k].header);
    // The stamps go into the encoded header, over the bytes where zones and points would be, so
    // this has to come after encoding and before writing. Addresses read from those bytes would be
    // wrong.
    mvtest::putTimeStamps(bytes);
    writeFile(net(name), bytes + rows[k].text + '\0');
    const StoredMessage& h = rows[k].header;
    // Of these attribute bits only Private travels.
    expected += word(2) + word(h.origNode) + word(h.destNode) + word(h.origNet) + word(h.destNet) +
                word(h.attribute & 0x0001) + word(0) + h.dateTime + '\0' + h.toUserName + '\0' +
                h.fromUserName + '\0' + h.subject + '\0' +
                (rows[k].sentText.empty() ? rows[k].text : rows[k].sentText) + '\0';
    // The lines are joined in file order and searched for as one string, so the scan must also
    // report them in that order with nothing between.
    shown += name + "  netmail to " + rows[k].shownTo + "  forwarded\n";
  }

  CommandResult r = scan();
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find(shown), std::string::npos) << r.output;
  std::vector<std::string> sent = packets();
  ASSERT_EQ(sent.size(), 1u);
  mv::PacketHeader header = mvtest::decodedBytes<mv::PacketHeader>(sent[0]);
  // The packet is addressed from the point to its boss by entry 1, even for the letter whose own
  // destination is 2:250/34.
  EXPECT_EQ(std::vector<int>({header.origZone, header.origNet, header.origNode, header.origPoint}),
            std::vector<int>({2, 250, 12, 7}));
  EXPECT_EQ(std::vector<int>({header.destZone, header.destNet, header.destNode, header.destPoint}),
            std::vector<int>({2, 250, 12, 0}));
  // The length is given because a plain literal would end at the NUL, and the test would no longer
  // see that the password is padded.
  EXPECT_EQ(header.password.substr(0, 3), std::string("PW\0", 3));
  EXPECT_EQ(sent[0].substr(58), expected + std::string(4, '\0'));  // and the terminator
  // The bundle of entry 1 (2:250/12.7), the one line of the boss's flow file.
  std::map<std::string, std::string> out = mvtest::directoryContents(point.outbound());
  ASSERT_EQ(out.size(), 2u);
  ASSERT_EQ(out.begin()->first, "00FA000C.dlo");
  // Names are sorted, and "00FA000C.dlo" comes before "FFFF0007", so the second file is the
  // bundle. Its extension depends on the day of the scan, hence the comparison of the base name
  // alone.
  std::string bundle = std::next(out.begin())->first;
  EXPECT_TRUE(bundle.starts_with("FFFF0007.")) << bundle;
  EXPECT_EQ(out.begin()->second, point.outbound() + "/" + bundle + "\r\n");
  EXPECT_FALSE(mvtest::fileExists(net("1.msg"))) << "killed after sending";
}

TEST_F(NetmailScan, MessagesThatCannotBeReadOrMarkedWaitTheOthersGoOut) {
  const NetAddress me{2, 250, 12, 7}, boss{2, 250, 12, 0};
  for (const char* name : {"1.msg", "2.msg", "3.msg", "4.msg", "notes.msg"})
    writeMessage(name, message(me, boss, kLocal), kFromMe + "Text of " + name + "\r");
  // Read while the modes still allow it, to compare later.
  std::string bytes2 = readFile(net("2.msg")), bytes3 = readFile(net("3.msg"));
  // 2 may be read but not written, so it could not be marked sent; 3 may not
  // be read at all.
  std::filesystem::permissions(net("2.msg"), std::filesystem::perms::owner_read);
  std::filesystem::permissions(net("3.msg"), std::filesystem::perms::none);
  // Root may read and write whatever the modes say: the scan runs without that
  // right then, as the files' owner.
  std::vector<std::string> argv{MV_MERIVOND, "S"};
  // When root starts a program, its capabilities come from the inheritable and the bounding set
  // together, so both must lose the two overrides. The files belong to root itself then, and their
  // owner bits decide.
  if (geteuid() == 0) {
    if (!mvtest::fileExists("/usr/bin/setpriv")) GTEST_SKIP() << "needs setpriv to run without root's rights";
    const char* drop = "-dac_override,-dac_read_search";
    // Inserted in front, so that setpriv starts merivond with its argument.
    argv.insert(argv.begin(), {"/usr/bin/setpriv", std::string("--inh-caps=") + drop,
                               std::string("--bounding-set=") + drop});
  }
  CommandResult r = mvtest::runCommand(point.root(), argv, mvtest::withFakeClock({}, "+0 x10"));
  // Skipped messages do not make the scan fail as long as others go out.
  ASSERT_EQ(r.exitCode, 0) << r.output;
  const std::string lines[] = {
      "2.msg skipped, not exported: Can not mark sent " + net("2.msg") + ": Permission denied",
      "3.msg skipped, not exported: Read error on " + net("3.msg") + ": Permission denied",
      "Netmail-Filename-error, check *.msg files: notes.msg skipped",
  };
  // One search string for all five lines also fixes their order: the numbered files in turn, then
  // the name that is not a number.
  EXPECT_NE(r.output.find("1.msg  netmail to 2:250/12  forwarded\n" + lines[0] + "\n" + lines[1] +
                          "\n4.msg  netmail to 2:250/12  forwarded\n" + lines[2] + "\n"),
            std::string::npos)
      << r.output;
  std::string log = readFile(point.logFile());
  // The log holds the same lines, indented by two blanks and ended with CR LF.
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
  // Compared only now, since 3.msg could not be read before its mode was restored.
  EXPECT_EQ(readFile(net("2.msg")), bytes2);
  EXPECT_EQ(readFile(net("3.msg")), bytes3);
  r = scan();
  ASSERT_EQ(r.exitCode, 0) << r.output;
  // Just 2 and 3: 1.msg and 4.msg were marked sent by the first scan, and notes.msg still has no
  // number.
  EXPECT_NE(r.output.find("\n2 messages exported\n"), std::string::npos) << r.output;
  for (const char* name : {"2.msg", "3.msg"})
    EXPECT_EQ(mvtest::decodedBytes<StoredMessage>(readFile(net(name))).attribute, kLocal | kSent) << name;
}

TEST_F(NetmailScan, AFileAttachMailerSendsNetmailItself) {
  point.record.Binkley = false;
  // SetUp has already written the record with Binkley on, so it must be written again for the scan
  // to see the change.
  point.writeRecord();
  // Local and with the FMPT kludge, this message would go out under the other setting; only the
  // mailer type holds it back.
  StoredMessage m = message({2, 250, 12, 7}, {2, 250, 12, 0}, kLocal);
  writeMessage("1.msg", m, kFromMe + "Hi\r");
  std::string before = readFile(net("1.msg"));
  CommandResult r = scan();
  EXPECT_EQ(r.exitCode, 1) << r.output;
  EXPECT_EQ(readFile(net("1.msg")), before);
  // Neither a bundle nor a flow file may be left behind, and the exit code is the one for nothing
  // to export.
  EXPECT_EQ(mvtest::directoryContents(point.outbound()).size(), 0u);
}

}  // namespace
