// Whole toss runs of the real merivond in a temporary point directory: bundles
// packed with zip and unpacked by the configured unzip, packets built byte by byte,
// and the message base and *.msg files checked as the BBS and the mailer read them.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/base_builder.h"
#include "tests/support/packet_builder.h"
#include "tests/support/point.h"
#include "tests/support/point_record.h"

namespace {

using mvtest::echomail;
using mvtest::fileExists;
using mvtest::netmail;
using mvtest::PacketBuilder;
using mvtest::PointDir;
using mvtest::pstring;
using mvtest::readFile;
using mvtest::SmallFileSystem;
using mvtest::TestMessage;
using mvtest::word;
using mvtest::writeFile;

// The size test has to come first: with a shorter text the unsigned subtraction would wrap round
// to a huge position and compare would throw instead of giving false.
bool endsWith(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Pads with NULs up to the width and cuts what is longer. A string that fills the width exactly
// gets no NUL at its end, which is how the 36-character sender name stands in a *.msg header.
std::string nulFilled(size_t width, const std::string& s) {
  std::string out = s;
  out.resize(width, '\0');
  return out;
}

// Compares two files of fixed records and names the first record and byte that
// differ, which a dump of two binary strings would hide.
void expectSameRecords(const std::string& what, const std::string& actual, const std::string& expected,
                       size_t recordSize) {
  // A difference in size does not end the comparison: the part both files have is still compared,
  // so a failure also tells where they part.
  EXPECT_EQ(actual.size(), expected.size()) << what << " size";
  for (size_t i = 0; i < std::min(actual.size(), expected.size()); ++i) {
    // Records and bytes are counted from 0: with records of 187 bytes, a difference at byte 190 is
    // reported as record 1, byte 3. The casts through uint8_t print a byte of 0x80 or more as a
    // positive number, and the return stops after the first difference, since one shifted byte
    // would make nearly everything behind it differ.
    if (actual[i] != expected[i]) {
      ADD_FAILURE() << what << ": record " << i / recordSize << " differs at byte " << i % recordSize << " ("
                    << int(uint8_t(actual[i])) << " instead of " << int(uint8_t(expected[i])) << ")";
      return;
    }
  }
}

// A stored message as read back from MSGHDR.BBS and MSGTXT.BBS.
struct Stored {
  uint16_t number;
  uint8_t board;
  uint8_t attributes;
  std::string text;
};

// Base of the toss tests. A test fills the inbound through packet() and bundle(), runs the tosser
// as a process of its own, and then reads the log, the base and the netmail directory back from
// disk. Googletest builds a new fixture object for each test, so no test sees the files of
// another.
class Toss : public ::testing::Test {
 protected:
  void SetUp() override {
    point.createMessageBase();
    // The second address, 2:250/12.7, with a password of its own. Board 3 is tied to it by the 1
    // in its area entry, so origin lines added there show 2:250/12.7, while those on boards 1 and
    // 2 show 3250/7.
    mvtest::makeFourDPoint(point.record.Aka[1]);
    point.record.Aka[1].PacketPassword = "SECRET";
    point.record.Areas[2] = {"OTHER.ECHO", 1};
    // A rule holds the field to search, the board for the copy and the text to find. As the
    // expected copies show, field 1 is the sender, 2 the addressee and 3 the subject: a message to
    // "Joe Smith" is copied to board 5, one about "merivond" to board 6.
    point.record.CopyRules[0] = {2, 5, "SMITH"};
    point.record.CopyRules[1] = {3, 6, "MERIVOND"};
    // The tosser runs as a separate process and sees only what is on disk, so a test that changes
    // the record afterwards has to write it again before its run.
    point.writeRecord();
  }

  std::string in(const std::string& name) const { return point.inbound() + "/" + name; }
  std::string base(const std::string& name) const { return point.msgbase() + "/" + name; }
  std::string net(const std::string& name) const { return point.netmail() + "/" + name; }

  void packet(const std::string& name, const PacketBuilder& b) const { writeFile(in(name), b.bytes()); }

  // A zip archive in the inbound holding the given files.
  void bundle(const std::string& name, const std::vector<std::pair<std::string, std::string>>& files) const {
    // The files are packed from a directory outside the inbound; otherwise the loose packets would
    // lie there beside the bundle and be tossed a second time.
    mvtest::TempDir staging;
    // -j stores the bare file names without the staging path. The archive is named with the
    // inbound's path in front, so zip does not take a name such as "-d.mo0" for an option.
    std::vector<std::string> argv{"/usr/bin/zip", "-q", "-j", in(name)};
    for (const auto& [file, contents] : files) {
      writeFile(staging.file(file), contents);
      argv.push_back(staging.file(file));
    }
    // A failed ASSERT leaves this helper but not the test that called it; the test goes on and
    // fails at its later checks.
    ASSERT_EQ(mvtest::runCommand(staging.path(), argv).exitCode, 0);
  }

  // The log lines of the newest run after its header, without their time stamps.
  std::vector<std::string> lastRunLog() const {
    std::string log = readFile(point.logFile());
    // Runs are appended to one log, so the last header belongs to the newest run. The search
    // further down starts 2 past it to skip the CR LF in front of the dashes; it then finds the
    // end of the header line itself, and the entries begin behind that.
    size_t header = log.rfind("\r\n----------  ");
    EXPECT_NE(header, std::string::npos);
    std::vector<std::string> lines;
    std::regex stamped("# \\d\\d\\.\\d\\d\\.\\d\\d  (.*)");
    size_t at = log.find("\r\n", header + 2) + 2;
    while (at < log.size()) {
      size_t end = log.find("\r\n", at);
      std::string line = log.substr(at, end - at);
      // The pattern has to cover the whole line, so an entry without a time stamp fails the test
      // here and not in a later comparison. m[1] is the text after the stamp and its two spaces.
      std::smatch m;
      EXPECT_TRUE(std::regex_match(line, m, stamped)) << line;
      lines.push_back(m[1]);
      at = end + 2;
    }
    return lines;
  }

  // Reads the base without the tosser's help: the header record tells which text blocks belong to
  // a message, and their contents are joined. Messages come out in file order, which is the order
  // in which they were stored.
  std::vector<Stored> storedMessages() const {
    std::string headers = readFile(base("MSGHDR.BBS"));
    std::string text = readFile(base("MSGTXT.BBS"));
    std::vector<Stored> out;
    // A header record has 187 bytes. The condition asks for a whole record, so an incomplete one
    // at the end of the file is not read.
    for (size_t at = 0; at + 187 <= headers.size(); at += 187) {
      // A 16-bit word at offset o of the current record, low byte first. Without the uint8_t casts
      // a byte of 0x80 or more could be sign-extended and spoil the other half of the word.
      auto w = [&](size_t o) {
        return uint16_t(uint8_t(headers[at + o]) | uint8_t(headers[at + o + 1]) << 8);
      };
      Stored s{w(0), uint8_t(headers[at + 26]), uint8_t(headers[at + 24]), ""};
      // The word at 8 is the first text block and the word at 10 the number of blocks. A block has
      // 256 bytes, its length byte first: with start 2 and count 2 the text comes from the blocks
      // at bytes 512 and 768. The sum is made in 32 bits because it could exceed 65535.
      for (uint32_t n = w(8); n < uint32_t(w(8)) + w(10); ++n)
        s.text += text.substr(n * 256 + 1, uint8_t(text[n * 256]));
      out.push_back(s);
    }
    return out;
  }

  std::vector<std::string> netmailFiles() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(point.netmail()))
      names.push_back(e.path().filename().string());
    // A directory iterator gives no fixed order. The sort is by characters and not by number, so
    // expected lists have "10.msg" before "7.msg".
    std::sort(names.begin(), names.end());
    return names;
  }

  // The line the tosser adds to echomail that has no origin line of its own. The address is that
  // of the area's board, not the one the packet is addressed to.
  static std::string origin(const std::string& address) {
    return " * Origin: added by Merivond at " + address + "\r\n";
  }

  PointDir point;
};

// --- A realistic inbound ------------------------------------------------------

// What a mailer session leaves: two bundles, a bare packet for this point, an
// alien packet and one with a wrong password, beside two netmail files already
// in the netmail directory; each scenario tosses it with /uc and looks at one
// part of the outcome.
class RealisticInbound : public Toss {
 protected:
  void SetUp() override {
    Toss::SetUp();
    // Rule 3 searches the sender: its text matches the sender's lower-case "y"s
    // only once the field is upper-cased.
    point.record.CopyRules[2] = {1, 7, "YYYY"};
    point.writeRecord();
    // The first new netmail must become 8.msg. 70000 does not fit a 16-bit message number, so that
    // file must neither raise the next number nor be touched.
    writeFile(net("7.msg"), "an older netmail");
    writeFile(net("70000.msg"), "a name above any word");

    // This text brings its own origin line, so none may be added. The next message has none,
    // writes its area tag with a leading space in lower case, and holds a line longer than one
    // 255-character piece.
    TestMessage m1 = echomail("MY.ECHO",
                              "\x01MSGID: 250/12 1234abcd\r\nHello world\r\n--- Editor\r\n"
                              " * Origin: Somewhere (250/12)\r\nSEEN-BY: 250/12 3250/7\r\n"
                              "\x01PATH: 250/12\r\n");
    TestMessage m2 = echomail(" my.echo", "No origin here\r" + longLine + "\r");
    // The same moment in another form of date. expectedBase() names no date for any message, so
    // the different forms used here have to end up alike in the stored headers.
    m2.dateTime = "Tue  5 Mar 91 21:14";
    m2.subject = "Second";
    // The address is zone, net, node and point. Zone 0 stands for an address without a zone: {0,
    // 3250, 7, 0} is shown as 3250/7, {2, 250, 12, 7} as 2:250/12.7.
    PacketBuilder a({0, 3250, 7, 0});
    a.message(m1).message(m2).terminator();

    TestMessage m3 = echomail("OTHER.ECHO", "Line one\r\x01PATH: 250/12\r");
    m3.dateTime = "03-05-91 21:14";
    m4 = netmail("Hi point\r\n\x01MSGID: 2:250/12 1\r\n");
    m4.fromUserName = from36;
    m4.attribute = 0x0101;
    // The cost is not carried over: the expected *.msg header has 0 in the word behind the origin
    // node.
    m4.cost = 5;
    m4.origNode = 12;
    m4.destNode = 7;
    m4.origNet = 250;
    m4.destNet = 3250;
    // The record has "SECRET". This packet is expected to be tossed, so the case of a password
    // does not matter.
    PacketBuilder b({2, 250, 12, 7}, "secret");
    b.message(m3).message(m4).terminator();

    // The packet names run against the weekdays: Tuesday's bundle holds 1a.pkt and Monday's
    // 1b.pkt. The expected screen has 1a.pkt first, so the unpacked packets are tossed by name and
    // not by the day of their bundle.
    bundle("0000FFFF.TU0", {{"1a.pkt", a.bytes()}});
    bundle("0000FFFF.MO0", {{"1b.pkt", b.bytes()}});

    // Made to satisfy the three copy rules at once: "Smith" in the addressee, "merivond" in the
    // subject and "yyyy" in the sender. Its area is unknown, so the message itself goes to board
    // 1.
    TestMessage m5 = echomail("UNKNOWN.AREA", "Where am I?\r");
    m5.toUserName = "Joe Smith";
    m5.fromUserName = from36;
    m5.subject = "About merivond";
    m6 = netmail("");
    // Without the colon after AREA this is no area line, so the message has to stay netmail with
    // its text unchanged.
    m7 = netmail("AREA FOO\r\n");
    PacketBuilder c({0, 3250, 7, 0});
    c.message(m5).message(m6).message(m7).terminator();
    packet("2C.PKT", c);

    // Addressed to neither of this point's addresses. With /uc it is tossed all the same, and its
    // password is not checked against one of ours.
    PacketBuilder d({1, 2, 3, 0}, "ANY");
    d.message(echomail("MY.ECHO", "Alien hello\r")).terminator();
    packet("3d.pkt", d);

    wrongPassword.message(echomail("MY.ECHO", "never\r")).terminator();
    packet("4e.pkt", wrongPassword);

    toss = point.merivond({"T", "/uc"});
  }

  // The five base files as the toss must leave them.
  mvtest::BaseBuilder expectedBase() const {
    mvtest::BaseBuilder expected;
    // The builder is fed in the order of tossing, because the position of a message decides its
    // number: these eight calls stand for the numbers 1 to 8 on the expected screen, copies
    // included.
    auto add = [&expected](uint8_t board, const std::string& whoTo, const std::string& whoFrom,
                           const std::string& subject, const std::string& text) {
      expected.add({.board = board,
                    .attributes = 0,
                    .text = text,
                    .whoTo = whoTo,
                    .whoFrom = whoFrom,
                    .subject = subject});
    };
    // The incoming text ends with a line end, and the empty rest behind it is ended as a line too.
    // That is where the additional CR LF at the end of the stored text comes from.
    add(2, "All", "Joe Sender", "Test",
        "\x01MSGID: 250/12 1234abcd\r\nHello world\r\n--- Editor\r\n"
        " * Origin: Somewhere (250/12)\r\nSEEN-BY: 250/12 3250/7\r\n"
        "\x01PATH: 250/12\r\n\r\n");
    add(2, "All", "Joe Sender", "Second", "No origin here\r\n" + longLine + "\r\n\r\n" + origin("3250/7"));
    // The added origin line goes in front of the PATH line and not to the end of the text. In the
    // message before, which has no PATH line, it follows the empty last line.
    add(3, "All", "Joe Sender", "Test", "Line one\r\n" + origin("2:250/12.7") + "\x01PATH: 250/12\r\n\r\n");
    const std::string tossed = "AREA: UNKNOWN.AREA\r\nWhere am I?\r\n\r\n" + origin("3250/7");
    // A copy is made from the message stored just before it, not from the tossed one. So the area
    // heading piles up: once in the copy on board 5, twice on board 6 and three times on board 7.
    const std::string firstCopy = "\r\nAREA: UNKNOWN.AREA\r\n\r\n" + tossed;
    // The base keeps 35 characters of a name, while a *.msg header keeps 36. The same sender
    // therefore loses its last "y" here and is whole in 8.msg.
    const std::string from35 = from36.substr(0, 35);
    add(1, "Joe Smith", from35, "About merivond", tossed);
    add(5, "Joe Smith", from35, "About merivond", firstCopy);
    const std::string secondCopy = "\r\nAREA: UNKNOWN.AREA\r\n\r\n" + firstCopy;
    add(6, "Joe Smith", from35, "About merivond", secondCopy);
    add(7, "Joe Smith", from35, "About merivond", "\r\nAREA: UNKNOWN.AREA\r\n\r\n" + secondCopy);
    add(2, "All", "Joe Sender", "Test", "Alien hello\r\n\r\n" + origin("3250/7"));
    return expected;
  }

  // Longer than the 255 characters that fit a text block after its length byte, so the line has to
  // be carried over a block limit without a break in it.
  const std::string longLine = std::string(300, 'x');
  const std::string from36 = "Sender" + std::string(30, 'y');
  TestMessage m4, m6, m7;  // the netmail messages, stored as 8.msg, 9.msg and 10.msg
  PacketBuilder wrongPassword{mvtest::PacketAddress{2, 250, 12, 7}, "WRONG"};
  mvtest::CommandResult toss;
};

TEST_F(RealisticInbound, ScreenAndLogTellWhatBecameOfEveryPacket) {
  EXPECT_EQ(toss.exitCode, 0);
  // The screen is compared as a whole. Tossed messages and copies share one numbering, so the
  // alien packet's message is number 8 after the copies 5 to 7. Netmail is shown by its file name
  // and uses up no number of the base.
  EXPECT_EQ(toss.output, mvtest::tosserBanner() +
                             "Scanning Netmailfolder\n"
                             "Checking inbound\n"
                             "Prozessing ALL *.pkt Files\n"
                             "Processing: 1a.pkt   Destination: 3250/7\n"
                             "1 MY.ECHO tossed\n"
                             "2 MY.ECHO tossed\n"
                             "Processing: 1b.pkt   Destination: 2:250/12.7\n"
                             "3 OTHER.ECHO tossed\n" +
                             net("8.msg") +
                             " tossed\n"
                             "Processing: 2C.PKT   Destination: 3250/7\n"
                             "4 BAD.MAIL tossed\n"
                             "5 Copy to user\n"
                             "6 Copy to user\n"
                             "7 Copy to user\n" +
                             net("9.msg") + " tossed\n" + net("10.msg") +
                             " tossed\n"
                             "Processing: 3d.pkt   Destination: Alien-Packet, adressed to 1:2/3.0\n"
                             "8 MY.ECHO tossed\n"
                             "Processing: 4e.pkt   Destination: 2:250/12.7\n"
                             "Password-Error\n"
                             "Paket not processed\n");
  // Packets tossed in the usual way leave no line of their own; the alien and the refused one do.
  // In the totals the refused packet counts among the 5 packets, the echomail is messages 1, 2, 3,
  // 4 and 8, and the copies are counted apart as user.
  EXPECT_EQ(lastRunLog(), (std::vector<std::string>{
                              "toss /uc",
                              "3d.pkt to 1:2/3.0 processed",
                              "4e.pkt password-error not processed",
                              "unknown areas, stored in board 1: UNKNOWN.AREA 1",
                              "arc: 2 pkt: 5 echo: 5 net: 3 user: 3",
                          }));
}

TEST_F(RealisticInbound, BaseHoldsTheEchomailTheBadMailAndTheCopiesToUsers) {
  mvtest::BaseBuilder expected = expectedBase();
  // The files are checked one by one with their own record sizes, as the headers, both indexes and
  // the counters have to describe the same eight messages.
  expectSameRecords("MSGHDR.BBS", readFile(base("MSGHDR.BBS")), expected.headers(), 187);
  expectSameRecords("MSGTXT.BBS", readFile(base("MSGTXT.BBS")), expected.text(), 256);
  expectSameRecords("MSGIDX.BBS", readFile(base("MSGIDX.BBS")), expected.index(), 3);
  expectSameRecords("MSGTOIDX.BBS", readFile(base("MSGTOIDX.BBS")), expected.toIndex(), 36);
  expectSameRecords("MSGINFO.BBS", readFile(base("MSGINFO.BBS")), expected.info(), 406);
}

TEST_F(RealisticInbound, NetmailTakesTheNumbersAfterTheFilesThereAndLeavesThemAlone) {
  // The 190 bytes in front of the text: 36 + 36 + 72 + 20 for names, subject and date make 164,
  // and words and zero bytes fill the remaining 26. The attribute stands at byte 186. The text
  // follows as it came, closed by a NUL.
  auto storedNetmail = [](const TestMessage& m, const std::string& text) {
    return nulFilled(36, m.fromUserName) + nulFilled(36, m.toUserName) + nulFilled(72, m.subject) +
           nulFilled(20, m.dateTime) + word(0) + word(m.destNode) + word(m.origNode) + word(0) +
           word(m.origNet) + word(m.destNet) + std::string(8, '\0') + word(0) + word(m.attribute) + word(0) +
           text + '\0';
  };
  expectSameRecords("8.msg", readFile(net("8.msg")), storedNetmail(m4, m4.text), 190);
  // An empty text still gets its closing NUL: 190 + 1 bytes.
  EXPECT_EQ(readFile(net("9.msg")).size(), 191u);
  expectSameRecords("9.msg", readFile(net("9.msg")), storedNetmail(m6, ""), 190);
  expectSameRecords("10.msg", readFile(net("10.msg")), storedNetmail(m7, "AREA FOO\r\n"), 190);
  EXPECT_EQ(readFile(net("7.msg")), "an older netmail");
  EXPECT_EQ(netmailFiles(), (std::vector<std::string>{"10.msg", "7.msg", "70000.msg", "8.msg", "9.msg"}));
}

TEST_F(RealisticInbound, BundlesAndTossedPacketsAreGoneTheRefusedPacketStays) {
  // The refused packet stays as it came.
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(point.inbound()))
    left.push_back(entry.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"4e.pkt"});
  EXPECT_EQ(readFile(in("4e.pkt")), wrongPassword.bytes());
}

// SetUp() has already tossed with /uc, so this second run meets the refused packet again beside a
// new alien one. With /no neither is taken, yet the run ends with 0 because there were packets to
// look at.
TEST_F(RealisticInbound, WithNoAnAlienPacketStaysAsWellAndTheBaseIsNotTouched) {
  PacketBuilder f({1, 2, 3, 0});
  f.message(echomail("MY.ECHO", "Alien again\r")).terminator();
  packet("5f.pkt", f);
  mvtest::CommandResult r = point.merivond({"T", "/no"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_NE(r.output.find("Prozessing correct addressed files only\n"
                          "Processing: 4e.pkt   Destination: 2:250/12.7\n"
                          "Password-Error\n"
                          "Paket not processed\n"
                          "Processing: 5f.pkt   Destination: Alien-Packet, adressed to 1:2/3.0\n"
                          "Paket not processed\n"),
            std::string::npos)
      << r.output;
  EXPECT_EQ(lastRunLog(), (std::vector<std::string>{
                              "toss /no",
                              "4e.pkt password-error not processed",
                              "5f.pkt to 1:2/3.0 not processed",
                              "arc: 0 pkt: 2 echo: 0 net: 0 user: 0",
                          }));
  EXPECT_EQ(readFile(in("4e.pkt")), wrongPassword.bytes());
  EXPECT_EQ(readFile(in("5f.pkt")), f.bytes());
  // The counters still equal those after the first toss, so a run that stores nothing leaves them
  // as they were.
  EXPECT_EQ(readFile(base("MSGINFO.BBS")), expectedBase().info());
}

TEST_F(Toss, BundlesAreUnpackedInWeekdayOrderAndNoPacketReplacesAnother) {
  // All three bundles and the inbound hold same.pkt: each is tossed once, the
  // later ones under free names.
  auto holding = [](const std::string& word) {
    PacketBuilder b({0, 3250, 7, 0});
    b.message(echomail("MY.ECHO", word + "\r")).terminator();
    return b.bytes();
  };
  writeFile(in("same.pkt"), holding("waiting"));
  // Weekday endings count in either case, and the last place may be a letter as in NOTES.MON. The
  // bundles are made with Sunday first, and sorting by name would put Monday's last, so neither
  // order could pass for the weekday order expected below.
  bundle("0000FFFF.su1", {{"same.pkt", holding("sunday")}});
  bundle("0000FFFF.TU0", {{"same.pkt", holding("tuesday")}});
  bundle("NOTES.MON", {{"same.pkt", holding("monday")}});

  mvtest::CommandResult r = point.merivond({"T"});
  EXPECT_EQ(r.exitCode, 0) << r.output;
  std::vector<std::string> texts;
  for (const Stored& s : storedMessages()) texts.push_back(s.text.substr(0, s.text.find('\r')));
  // The packet that was already waiting keeps its contents although three others arrive under its
  // name. It is tossed after the unpacked ones.
  EXPECT_EQ(texts, (std::vector<std::string>{"monday", "tuesday", "sunday", "waiting"}));
  EXPECT_EQ(lastRunLog().back(), "arc: 3 pkt: 4 echo: 4 net: 0 user: 0");
  EXPECT_EQ(mvtest::directoryContents(point.inbound()), (std::map<std::string, std::string>{}));
  // is_empty counts entries of any kind, so a directory left over from unpacking would fail here
  // too.
  EXPECT_TRUE(std::filesystem::is_empty(point.inbound()));
}

TEST_F(Toss, BundleNamedLikeAnOptionIsStillUnpacked) {
  PacketBuilder b({0, 3250, 7, 0});
  b.message(netmail("hi\r")).terminator();
  // unzip knows an option -d. If the bare file name reached its command line, the bundle would be
  // read as that option and not as an archive.
  bundle("-d.mo0", {{"x.pkt", b.bytes()}});
  mvtest::CommandResult r = point.merivond({"T"});
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_FALSE(fileExists(in("-d.mo0")));
  EXPECT_EQ(netmailFiles(), std::vector<std::string>{"1.msg"});
}

TEST_F(Toss, NoInboundMail) {
  // An empty inbound, then a bundle that holds no packet.
  mvtest::CommandResult r = point.merivond({"T"});
  // Exit code 2 tells the caller that there was nothing to toss, as opposed to 0 after a run with
  // packets and 88 after a failure.
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_TRUE(endsWith(r.output, "\nNo Inbound-Mail\n")) << r.output;
  EXPECT_EQ(lastRunLog(), (std::vector<std::string>{"toss", "arc: 0 pkt: 0 echo: 0 net: 0 user: 0"}));

  // A bundle without a packet is unpacked, counted and removed like any other, but the result is
  // still "no mail": arc is 1, pkt 0 and the exit code 2.
  bundle("0000FFFF.FR3", {{"readme.txt", "no mail today"}});
  r = point.merivond({"T"});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_TRUE(endsWith(r.output, "\nNo Inbound-Mail\n")) << r.output;
  EXPECT_EQ(lastRunLog().back(), "arc: 1 pkt: 0 echo: 0 net: 0 user: 0");
  EXPECT_FALSE(fileExists(in("0000FFFF.FR3")));
}

// --- What lands where ------------------------------------------------------------

TEST_F(Toss, AreaTagsAndTheDefaultArea) {
  // Leading blanks are skipped and case is ignored when a tag is looked up, but trailing blanks
  // count: "MY.ECHO  " matches no area. The area line put on top of a default-area text repeats
  // the tag as written, so three blanks give "AREA:" followed by four.
  const struct {
    const char* areaText;  // after "AREA:"
    uint8_t board;
    std::string areaLine;  // at the top of the stored text
  } rows[] = {
      {"MY.ECHO", 2, ""},
      {"  my.echo", 2, ""},
      {"OTHER.ECHO", 3, ""},
      {"UNKNOWN", 1, "AREA: UNKNOWN\r\n"},
      {"MY.ECHO  ", 1, "AREA: MY.ECHO  \r\n"},
      // The default area's own tag gets its area line too.
      {"BAD.MAIL", 1, "AREA: BAD.MAIL\r\n"},
      // No tag at all is no board of its own: the default area.
      {"   ", 1, "AREA:    \r\n"},
      {"", 1, "AREA: \r\n"},
  };
  PacketBuilder b({0, 3250, 7, 0});
  for (const auto& row : rows) b.message(echomail(row.areaText, "Text\r"));
  // An area line ended by the text's NUL: an empty text, and the next message
  // is read from its own start.
  TestMessage areaLineOnly;
  areaLineOnly.text = "AREA:OTHER.ECHO";
  b.message(areaLineOnly).message(echomail("MY.ECHO", "Next\r")).terminator();
  packet("a.pkt", b);

  mvtest::CommandResult r = point.merivond({"T"});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  std::vector<Stored> stored = storedMessages();
  ASSERT_EQ(stored.size(), std::size(rows) + 2);
  EXPECT_EQ(stored[std::size(rows)].board, 3);
  // Nothing follows the tag, so the text is one empty line, which is ended, and then the origin
  // line with the address of board 3.
  EXPECT_EQ(stored[std::size(rows)].text, "\r\n" + origin("2:250/12.7"));
  EXPECT_EQ(stored[std::size(rows) + 1].text, "Next\r\n\r\n" + origin("3250/7"));
  // The two additional messages have been checked; dropping them leaves one stored message per row
  // at the same index.
  stored.resize(std::size(rows));
  for (size_t i = 0; i < stored.size(); ++i) {
    EXPECT_EQ(stored[i].board, rows[i].board) << '"' << rows[i].areaText << '"';
    const std::string address = rows[i].board == 3 ? "2:250/12.7" : "3250/7";
    EXPECT_EQ(stored[i].text, rows[i].areaLine + "Text\r\n\r\n" + origin(address))
        << '"' << rows[i].areaText << '"';
  }
  // Messages 7 and 8 are the rows with a blank and an empty tag. The screen shows them under the
  // default area's tag.
  EXPECT_NE(r.output.find("7 BAD.MAIL tossed\n8 BAD.MAIL tossed\n"), std::string::npos) << r.output;
}

TEST_F(Toss, CutSeenByAndImportOutgoing) {
  // These are 9 + 300 = 309 characters. The filter sees the last piece, the 54 characters after
  // the first 255, and those are just ones, so the line is kept.
  const std::string longSeenBy = "SEEN-BY: " + std::string(300, '1');
  // A line goes to the filter in its last piece of up to 255 characters: after
  // 255 characters a SEEN-BY: is a line of its own, after 254 it is not.
  const std::string a255(255, 'a'), a254(254, 'a');
  // With 255 a's the first piece is full and "SEEN-BY: 1" is the last piece, which is cut together
  // with its line end; the next line then joins on directly. With 254 the piece also takes the
  // "S", the last one starts with "EEN-BY:", and the line stays.
  auto inbound = [&] {
    TestMessage m =
        echomail("MY.ECHO", "Hi\r\nSEEN-BY: 250/12\r\nSEEN-BY: 250/13\r\n" + longSeenBy + "\r\n" + a255 +
                                "SEEN-BY: 1\r\n" + a254 + "SEEN-BY: 1\r\n\x01PATH: 250/12\r\n");
    m.toUserName = "Joe Smith";
    PacketBuilder b({0, 3250, 7, 0});
    b.message(m).terminator();
    packet("a.pkt", b);
  };

  // /CS: SEEN-BY lines go without a trace, PATH stays; a SEEN-BY line longer
  // than 255 characters is not seen as one.
  inbound();
  // No /uc here, so the message to Joe Smith gets no copy. This run leaves one message and the
  // next one two, which makes the three expected below.
  ASSERT_EQ(point.merivond({"T", "/cs"}).exitCode, 0);
  // /IO: PATH goes too, the message waits for export; its copy does not.
  inbound();
  ASSERT_EQ(point.merivond({"T", "/io", "/uc"}).exitCode, 0);

  std::vector<Stored> stored = storedMessages();
  ASSERT_EQ(stored.size(), 3u);
  const std::string kept = "Hi\r\n" + longSeenBy + "\r\n" + a255 + a254 + "SEEN-BY: 1\r\n";
  EXPECT_EQ(stored[0].text, kept + origin("3250/7") + "\x01PATH: 250/12\r\n\r\n");
  EXPECT_EQ(stored[0].attributes, 0);
  // The origin line stands where PATH was, in front of the empty last line, even though PATH
  // itself is cut.
  const std::string imported = kept + origin("3250/7") + "\r\n";
  EXPECT_EQ(stored[1].text, imported);
  EXPECT_EQ(stored[1].attributes, 0x60);
  EXPECT_EQ(stored[2].board, 5);
  EXPECT_EQ(stored[2].attributes, 0);
  EXPECT_EQ(stored[2].text, "\r\nAREA: MY.ECHO\r\n\r\n" + imported);
}

TEST_F(Toss, DamagedPacketsKeepTheirWholeMessagesAndAreSetAside) {
  PacketBuilder one({0, 3250, 7, 0});
  one.message(echomail("MY.ECHO", "Hello world\r"));
  const mvtest::MessageOffsets& at = one.offsets()[0];

  // The message with the wrong type is whole apart from that word. The one before it must be kept,
  // and the good one behind it must not be read.
  PacketBuilder withBadType({0, 3250, 7, 0});
  TestMessage bad = echomail("MY.ECHO", "not read\r");
  bad.type = 3;
  withBadType.message(echomail("MY.ECHO", "first\r"))
      .message(bad)
      .message(echomail("MY.ECHO", "after\r"))
      .terminator();

  PacketBuilder two({0, 3250, 7, 0});
  two.message(netmail("first netmail\r")).message(netmail("second netmail\r"));

  PacketBuilder toZoned({2, 250, 12, 7}, "SECRET");
  toZoned.message(echomail("MY.ECHO", "gone\r")).terminator();

  const std::string hello = "Hello world\r\n\r\n" + origin("3250/7");
  // A packet that merely ends after a whole message counts as whole, with or without its
  // terminator. In the cuts inside the text, "AREA:MY.ECHO\r" takes 13 bytes: 10 ends within the
  // tag, 17 after "Hell". The netmail kept before a cut has 190 bytes of header, 14 of text and a
  // NUL.
  const struct {
    const char* what;
    std::string bytes;
    std::vector<std::string> texts;    // stored echomail texts
    std::vector<size_t> netmailSizes;  // sizes of 1.msg, 2.msg ...
    std::string damage;                // why it is set aside; empty: it is whole
  } rows[] = {
      {"header only, 58 bytes", PacketBuilder({0, 3250, 7, 0}).bytes(), {}, {}, ""},
      {"no terminator", one.bytes(), {hello}, {}, ""},
      {"cut in the terminator", one.bytes() + std::string(1, '\0'), {hello}, {}, ""},
      {"cut in the header",
       toZoned.truncatedAt(40),
       {},
       {},
       "damaged: shorter than a packet header; 0 messages"},
      {"cut in the type word",
       one.truncatedAt(at.start + 1),
       {},
       {},
       "damaged at message 1: unexpected end of file; 0 messages"},
      {"cut in a string",
       one.truncatedAt(at.subject + 3),
       {},
       {},
       "damaged at message 1: unexpected end of file; 0 messages"},
      {"cut in the area line",
       one.truncatedAt(at.text + 10),
       {},
       {},
       "damaged at message 1: unexpected end of file; 0 messages"},
      {"cut in a text",
       one.truncatedAt(at.text + 17),
       {},
       {},
       "damaged at message 1: unexpected end of file; 0 messages"},
      {"cut in the second netmail",
       two.truncatedAt(two.offsets()[1].text + 4),
       {},
       {190 + 15},
       "damaged at message 2: unexpected end of file; 1 message"},
      {"type 3 in the middle",
       withBadType.bytes(),
       {"first\r\n\r\n" + origin("3250/7")},
       {},
       "damaged at message 2: message type 3 where 2 belongs; 1 message"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    // Each row starts with an empty base and empty directories. A *.bad file left from the row
    // before would be named in the next log and change its lines.
    point.createMessageBase();
    for (const std::string& name : netmailFiles()) std::filesystem::remove(net(name));
    for (const auto& [name, bytes] : mvtest::directoryContents(point.inbound()))
      std::filesystem::remove(in(name));
    writeFile(in("x.pkt"), row.bytes);

    mvtest::CommandResult r = point.merivond({"T"});
    EXPECT_FALSE(fileExists(in("x.pkt")));
    std::vector<std::string> texts;
    for (const Stored& s : storedMessages()) texts.push_back(s.text);
    EXPECT_EQ(texts, row.texts);
    std::vector<size_t> sizes;
    // Counts up from 1.msg and stops at the first gap. The check of the number of files further
    // down then catches a file beyond the gap or under another name.
    for (size_t n = 1; fileExists(net(std::to_string(n) + ".msg")); ++n)
      sizes.push_back(readFile(net(std::to_string(n) + ".msg")).size());
    EXPECT_EQ(sizes, row.netmailSizes);
    EXPECT_EQ(netmailFiles().size(), row.netmailSizes.size());
    std::vector<std::string> log = lastRunLog();
    if (row.damage.empty()) {
      EXPECT_EQ(r.exitCode, 0) << r.output;
      // The command line and the totals, and nothing between them: a whole packet gives no cause
      // for a remark.
      EXPECT_EQ(log.size(), 2u);
      continue;
    }
    // Kept byte for byte under a name no toss takes, the reason beside it.
    EXPECT_EQ(r.exitCode, 88) << r.output;
    EXPECT_EQ(readFile(in("x.pkt.bad")), row.bytes);
    std::string reason = row.damage + " of it tossed";
    EXPECT_EQ(readFile(in("x.pkt.bad.why")), reason + "\n");
    // Without the first line, the command, and the last, the totals, just the report on the
    // damaged packet is left.
    EXPECT_EQ(std::vector<std::string>(log.begin() + 1, log.end() - 1),
              (std::vector<std::string>{"x.pkt set aside as x.pkt.bad: " + reason, "set aside: 1"}));
    // Another run finds no mail, so the file set aside is not taken up again.
    EXPECT_EQ(point.merivond({"T"}).exitCode, 2);
  }
}

TEST_F(Toss, LastLineWithoutCrIsEnded) {
  // Texts whose last line has no CR, as some programs write them: the line is
  // ended like any other, also when it fills a whole piece, so an added origin
  // line stands on a line of its own.
  const std::string piece(255, 'x');
  PacketBuilder b({0, 3250, 7, 0});
  b.message(echomail("MY.ECHO", "Hi\r * Origin: There (250/12)"))
      .message(echomail("MY.ECHO", "Hi\r--- Editor"))
      .message(echomail("MY.ECHO", piece))
      .terminator();
  packet("a.pkt", b);
  ASSERT_EQ(point.merivond({"T"}).exitCode, 0);
  std::vector<Stored> stored = storedMessages();
  ASSERT_EQ(stored.size(), 3u);
  // The message's own last line is recognized as an origin line although no CR ends it. None of
  // these texts has an empty last line, so unlike texts that end in CR they get no blank line.
  EXPECT_EQ(stored[0].text, "Hi\r\n * Origin: There (250/12)\r\n");
  EXPECT_EQ(stored[1].text, "Hi\r\n--- Editor\r\n" + origin("3250/7"));
  EXPECT_EQ(stored[2].text, piece + "\r\n" + origin("3250/7"));
}

TEST_F(Toss, MessagesAcrossTheReadBuffer) {
  // Packets in which the second message's subject, or the line end in its text,
  // falls on each side of the end of the reader's first 64 KB after the header.
  const size_t boundary = 58 + 65536;
  TestMessage second = echomail("MY.ECHO", "Line one\r\nLine two\r");
  second.subject = "A subject across";
  // Moves the chosen byte of the second message to boundary + shift. One more filler character
  // moves it by one byte, so a trial packet with 1000 of them tells how many are missing: if the
  // byte lies at 1300 there, boundary + shift - 1300 more are needed.
  auto aligned = [&](int shift, bool onLineEnd) {
    auto build = [&](size_t filler) {
      std::string text;
      while (text.size() < filler) text += "filler line\r\n";
      text.resize(filler);
      PacketBuilder b({0, 3250, 7, 0});
      b.message(echomail("MY.ECHO", text)).message(second).terminator();
      return b;
    };
    auto target = [&](const PacketBuilder& b) {
      const mvtest::MessageOffsets& o = b.offsets()[1];
      // 13 bytes of area line and 8 of "Line one" lead to the CR of the first line end, so the
      // shifts also put the limit between that CR and its LF.
      return onLineEnd ? o.text + 13 + 8 : o.subject;  // "AREA:MY.ECHO\r", "Line one"
    };
    size_t probe = target(build(1000));
    PacketBuilder b = build(1000 + boundary + shift - probe);
    EXPECT_EQ(target(b), boundary + shift);
    return b;
  };
  int n = 0;
  for (int shift = -3; shift <= 3; ++shift)
    for (bool onLineEnd : {false, true})
      packet("p" + std::to_string(n++) + ".pkt", aligned(shift, onLineEnd));

  // A netmail text is copied across the boundary byte for byte.
  std::string longText;
  // More than two buffers long, with a number in each line, so a block read twice or left out
  // shows as a difference, which equal lines could hide.
  for (int line = 0; longText.size() < 2 * boundary; ++line)
    longText += "netmail line " + std::to_string(line) + "\r\n";
  PacketBuilder withNetmail({0, 3250, 7, 0});
  withNetmail.message(netmail(longText)).terminator();
  packet("q.pkt", withNetmail);

  ASSERT_EQ(point.merivond({"T"}).exitCode, 0);
  std::string stored1 = readFile(net("1.msg"));
  ASSERT_EQ(stored1.size(), 190 + longText.size() + 1);
  EXPECT_TRUE(stored1.substr(190) == longText + '\0');
  std::vector<Stored> stored = storedMessages();
  // Seven shifts with two targets make 14 packets of two messages. Their names do not sort by
  // number, p10 before p2, but the second message of a packet is still at an odd index.
  ASSERT_EQ(stored.size(), 2u * n);
  std::string headers = readFile(base("MSGHDR.BBS"));
  for (size_t k = 1; k < stored.size(); k += 2) {
    EXPECT_EQ(stored[k].text, "Line one\r\nLine two\r\n\r\n" + origin("3250/7")) << k;
    // The subject is at byte 114 of the header with its length byte in front: 17 bytes are that
    // byte and the 16 characters of the text. What stands behind them in the field is not
    // compared.
    EXPECT_EQ(headers.substr(k * 187 + 114, 17), pstring(second.subject, 72).substr(0, 17)) << k;
  }
}

// --- Failures that end the run --------------------------------------------------

TEST_F(Toss, ArchiverErrorSetsTheBundleAsideAndTheRestIsTossed) {
  PacketBuilder b({0, 3250, 7, 0});
  b.message(echomail("MY.ECHO", "Hi\r")).terminator();
  bundle("0000FFFF.TU0", {{"a.pkt", b.bytes()}});
  writeFile(in("0000FFFF.MO0"), "this is no zip archive");
  // An empty file with a bundle's name is handed to the archiver as well and set aside for its
  // error code like the Monday one.
  writeFile(in("0000FFFF.WE0"), "");

  mvtest::CommandResult r = point.merivond({"T"});
  EXPECT_EQ(r.exitCode, 88);
  const std::string mondayLine =
      "0000FFFF.MO0 set aside as 0000FFFF.MO0.bad: Archiv-utility returns error-code 9";
  const std::string wednesdayLine =
      "0000FFFF.WE0 set aside as 0000FFFF.WE0.bad: Archiv-utility returns error-code 9";
  EXPECT_NE(r.output.find(mondayLine + "\n"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find(wednesdayLine + "\n"), std::string::npos) << r.output;
  EXPECT_TRUE(endsWith(r.output, "1 MY.ECHO tossed\n2 set aside in " + point.inbound() +
                                     " as *.bad, the reasons in *.bad.why\n"))
      << r.output;
  // The totals count just the bundle that could be unpacked; the two others appear in the "set
  // aside" line.
  EXPECT_EQ(lastRunLog(), (std::vector<std::string>{"toss", mondayLine, wednesdayLine, "set aside: 2",
                                                    "arc: 1 pkt: 1 echo: 1 net: 0 user: 0"}));
  EXPECT_EQ(readFile(in("0000FFFF.MO0.bad")), "this is no zip archive");
  EXPECT_EQ(readFile(in("0000FFFF.MO0.bad.why")), "Archiv-utility returns error-code 9\n");
  EXPECT_EQ(readFile(in("0000FFFF.WE0.bad")), "");
  EXPECT_EQ(storedMessages().size(), 1u);

  // The next run names what is still set aside and ends as usual.
  r = point.merivond({"T"});
  // Files set aside earlier are named with the reason from their *.bad.why, but they do not make a
  // new run fail: with no other mail it ends with 2 and not with 88.
  EXPECT_EQ(r.exitCode, 2) << r.output;
  EXPECT_EQ(lastRunLog(),
            (std::vector<std::string>{
                "toss", "Old bad file found: 0000FFFF.MO0.bad (Archiv-utility returns error-code 9)",
                "Old bad file found: 0000FFFF.WE0.bad (Archiv-utility returns error-code 9)",
                "arc: 0 pkt: 0 echo: 0 net: 0 user: 0"}));
}

TEST_F(Toss, ExtractorThatCannotBeStarted) {
  writeFile(point.path("extract"), "#!/bin/sh\n");  // readable, not executable
  point.record.Extractor = point.path("extract");
  point.writeRecord();
  bundle("0000FFFF.MO0", {{"a.pkt", "x"}});
  mvtest::CommandResult r = point.merivond({"T"});
  EXPECT_EQ(r.exitCode, 88);
  EXPECT_NE(r.output.find("\nCan not start extracting-utility " + point.path("extract") + "\n"),
            std::string::npos)
      << r.output;
  // Here the archiver itself cannot run, which says nothing about the bundle. It therefore keeps
  // its name, so a later run can take it, and is not set aside as *.bad.
  EXPECT_TRUE(fileExists(in("0000FFFF.MO0")));
}

TEST_F(Toss, NetmailFolderNamesThatAreNoNumbersAreLeftAloneAndNamed) {
  PacketBuilder b({0, 3250, 7, 0});
  b.message(netmail("hi\r")).terminator();
  // In sorted order, because the messages about them are joined in this order and looked for on
  // the screen as one block.
  const std::vector<std::string> strays = {"1.2.msg", "12a.Msg", "ABC.MSG", "notes.msg"};
  for (const std::string& name : strays) writeFile(net(name), "kept " + name);
  writeFile(net("4.msg"), "an older netmail");
  packet("a.pkt", b);
  bundle("0000FFFF.MO0", {{"b.pkt", b.bytes()}});

  mvtest::CommandResult r = point.merivond({"T"});
  EXPECT_EQ(r.exitCode, 0) << r.output;
  std::string lines;
  std::vector<std::string> log = lastRunLog();
  for (const std::string& name : strays) {
    std::string line = "Netmail-Filename-error, check *.msg files: " + name + " skipped";
    lines += line + "\n";
    EXPECT_NE(std::find(log.begin(), log.end(), line), log.end()) << line;
    EXPECT_EQ(readFile(net(name)), "kept " + name);
  }
  EXPECT_NE(r.output.find("Scanning Netmailfolder\n" + lines + "Checking inbound\n"), std::string::npos)
      << r.output;
  // Both packets tossed, numbered after the one numbered file.
  EXPECT_EQ(netmailFiles(), (std::vector<std::string>{"1.2.msg", "12a.Msg", "4.msg", "5.msg", "6.msg",
                                                      "ABC.MSG", "notes.msg"}));
  EXPECT_FALSE(fileExists(in("a.pkt")));
  EXPECT_FALSE(fileExists(in("0000FFFF.MO0")));
}

// Numbering goes on after the highest file as long as it can: 65534 and 65535. Then it starts
// again at 1 and passes over what is taken: 1 is free, 2 is not, so the fourth message becomes
// 3.msg.
TEST_F(Toss, NetmailNumbersPast65535FillTheGapsFromTheLowest) {
  writeFile(net("2.msg"), "two");
  writeFile(net("65533.msg"), "high");
  PacketBuilder b({0, 3250, 7, 0});
  for (const char* text : {"n1\r", "n2\r", "n3\r", "n4\r"}) b.message(netmail(text));
  b.terminator();
  packet("a.pkt", b);
  mvtest::CommandResult r = point.merivond({"T"});
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find(net("65534.msg") + " tossed\n" + net("65535.msg") + " tossed\n" + net("1.msg") +
                          " tossed\n" + net("3.msg") + " tossed\n"),
            std::string::npos)
      << r.output;
  auto text = [this](const std::string& name) { return readFile(net(name)).substr(190); };
  EXPECT_EQ(text("65534.msg"), std::string("n1\r") + '\0');
  EXPECT_EQ(text("65535.msg"), std::string("n2\r") + '\0');
  EXPECT_EQ(text("1.msg"), std::string("n3\r") + '\0');
  EXPECT_EQ(text("3.msg"), std::string("n4\r") + '\0');
  EXPECT_EQ(readFile(net("2.msg")), "two");
  EXPECT_EQ(readFile(net("65533.msg")), "high");

  // The next run finds 65535 in use and goes on with the lowest free number.
  PacketBuilder c({0, 3250, 7, 0});
  c.message(netmail("n5\r")).terminator();
  packet("c.pkt", c);
  r = point.merivond({"T"});
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(text("4.msg"), std::string("n5\r") + '\0');
  EXPECT_EQ(netmailFiles(), (std::vector<std::string>{"1.msg", "2.msg", "3.msg", "4.msg", "65533.msg",
                                                      "65534.msg", "65535.msg"}));
}

TEST_F(Toss, NetmailFolderWithEveryNumberTakenKeepsThePacket) {
  // Every number but 40000 is taken: the first netmail gets it, the second
  // finds none, and the packet is taken back whole.
  for (int n = 1; n <= 65535; ++n)
    if (n != 40000) writeFile(net(std::to_string(n) + ".msg"), "");
  PacketBuilder b({0, 3250, 7, 0});
  b.message(netmail("first\r")).message(netmail("second\r")).terminator();
  packet("a.pkt", b);
  mvtest::CommandResult r = point.merivond({"T"});
  EXPECT_EQ(r.exitCode, 88) << r.output;
  EXPECT_NE(r.output.find("\nNetmail-folder full, no *.msg number left up to 65535\n"), std::string::npos)
      << r.output;
  // The first netmail had already been given number 40000. Its file is removed again, because the
  // packet stays in the inbound and would otherwise deliver that message twice on a later run.
  EXPECT_FALSE(fileExists(net("40000.msg")));
  EXPECT_EQ(netmailFiles().size(), 65534u);
  EXPECT_TRUE(fileExists(in("a.pkt")));
}

TEST_F(Toss, BaseWhoseCountsDisagree) {
  // Two headers of 187 bytes and two entries of 36 stand against a single index entry of 3 bytes.
  // The run has to stop before the packet's header is read, which is why the destination is empty
  // on the screen.
  writeFile(base("MSGHDR.BBS"), std::string(2 * 187, '\0'));
  writeFile(base("MSGIDX.BBS"), std::string(3, '\0'));
  writeFile(base("MSGTOIDX.BBS"), std::string(2 * 36, '\0'));
  PacketBuilder b({0, 3250, 7, 0});
  b.message(echomail("MY.ECHO", "Hi\r")).terminator();
  packet("a.pkt", b);

  mvtest::CommandResult r = point.merivond({"T"});
  EXPECT_EQ(r.exitCode, 88);
  EXPECT_NE(r.output.find("Processing: a.pkt   Destination: \n"
                          "Qbbs-Message-Base corrupted, rebuilt index-files\n"
                          "mvbase rebuild repairs the message base\n"),
            std::string::npos)
      << r.output;
  EXPECT_EQ(readFile(in("a.pkt")), b.bytes());
  // The tosser reports the disagreement but repairs nothing: counters and index stay as they were,
  // and so does the packet.
  EXPECT_EQ(readFile(base("MSGINFO.BBS")), std::string(406, '\0'));
  EXPECT_EQ(readFile(base("MSGIDX.BBS")).size(), 3u);
}

TEST_F(Toss, BaseWithoutFreeMessageNumbers) {
  std::string info(406, '\0');
  // The word at byte 2 is the highest message number, here 65535. The next would not fit 16 bits
  // and would wrap round to 0.
  info[2] = info[3] = '\xFF';
  writeFile(base("MSGINFO.BBS"), info);
  PacketBuilder b({0, 3250, 7, 0});
  b.message(echomail("MY.ECHO", "Hi\r")).terminator();
  packet("a.pkt", b);

  mvtest::CommandResult r = point.merivond({"T"});
  EXPECT_EQ(r.exitCode, 88);
  EXPECT_NE(r.output.find("\nQbbs-Message-Base full: message number 65535 reached\n"
                          "mvbase pack numbers the messages from 1 again and makes room\n"),
            std::string::npos)
      << r.output;
  EXPECT_TRUE(fileExists(in("a.pkt")));
  // The refused message leaves neither a header nor text behind, so the base files still agree
  // with each other.
  EXPECT_EQ(readFile(base("MSGHDR.BBS")), "");
  EXPECT_EQ(readFile(base("MSGTXT.BBS")), "");
}

// Packets are stored in groups, but a failure in one packet takes back that
// packet only: those before it in the group stay stored.
TEST_F(Toss, AFailureInAPacketKeepsThePacketsBeforeIt) {
  std::string info(406, '\0');
  info[2] = '\xFE';  // the highest number is 65534: one message fits
  info[3] = '\xFF';
  writeFile(base("MSGINFO.BBS"), info);
  PacketBuilder a({0, 3250, 7, 0});
  a.message(echomail("MY.ECHO", "First\r")).terminator();
  PacketBuilder b({0, 3250, 7, 0});
  b.message(echomail("MY.ECHO", "Second\r")).terminator();
  packet("a.pkt", a);
  packet("b.pkt", b);

  mvtest::CommandResult r = point.merivond({"T"});
  EXPECT_EQ(r.exitCode, 88);
  EXPECT_NE(r.output.find("Processing: a.pkt   Destination: 3250/7\n65535 MY.ECHO tossed\n"
                          "Processing: b.pkt   Destination: 3250/7\n\n"
                          "Qbbs-Message-Base full: message number 65535 reached\n"),
            std::string::npos)
      << r.output;
  EXPECT_FALSE(fileExists(in("a.pkt")));
  // The packet that failed is kept byte for byte for a later run, while the one before it is gone
  // because its message is stored for good.
  EXPECT_EQ(readFile(in("b.pkt")), b.bytes());
  std::vector<Stored> stored = storedMessages();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].number, 65535);
  EXPECT_EQ(stored[0].text, "First\r\n\r\n" + origin("3250/7"));
  // No journal may be left after the failed packet has been taken back.
  EXPECT_FALSE(fileExists(base("merivond-toss.jnl")));
}

TEST_F(Toss, TooLittleDiskSpace) {
  // Mounted before anything is written to the inbound, since a mount hides what the directory
  // held.
  SmallFileSystem small(point.inbound(), "size=1m");
  if (!small.mounted()) GTEST_SKIP() << "needs root to mount a small tmpfs";
  const std::string noise(400 * 1024, 'z');
  // A packet of 100 KB fits three times into what is free.
  PacketBuilder fits({0, 3250, 7, 0});
  fits.message(netmail(noise.substr(0, 100 * 1024))).terminator();
  packet("small.pkt", fits);
  ASSERT_EQ(point.merivond({"T"}).exitCode, 0);

  // A bundle of 400 KB, then a packet of 400 KB: each stops the run untouched.
  writeFile(in("big.dat"), noise);
  ASSERT_EQ(
      mvtest::runCommand(point.inbound(), {"/usr/bin/zip", "-q", "-0", "0000FFFF.MO0", "big.dat"}).exitCode,
      0);
  // Out of the way before the run, so that of these files just the bundle takes up space.
  std::filesystem::remove(in("big.dat"));
  const std::string bundled = readFile(in("0000FFFF.MO0"));
  mvtest::CommandResult r = point.merivond({"T"});
  EXPECT_EQ(r.exitCode, 88);
  EXPECT_TRUE(endsWith(r.output, "Prozessing ALL *.pkt Files\n\nInsuffizient diskspace\n")) << r.output;
  EXPECT_EQ(readFile(in("0000FFFF.MO0")), bundled);
  std::filesystem::remove(in("0000FFFF.MO0"));

  PacketBuilder big({0, 3250, 7, 0});
  big.message(netmail(noise)).terminator();
  packet("big.pkt", big);
  r = point.merivond({"T"});
  EXPECT_EQ(r.exitCode, 88);
  // The empty destination shows that the space is checked before the packet's header is read.
  // Three times 400 KB is more than the whole 1 MB.
  EXPECT_NE(r.output.find("Processing: big.pkt   Destination: \nInsuffizient diskspace\n"), std::string::npos)
      << r.output;
  EXPECT_EQ(readFile(in("big.pkt")), big.bytes());
  EXPECT_EQ(lastRunLog().back(), "halted on runtime-error");
  std::filesystem::remove(in("big.pkt"));
}

TEST_F(Toss, NetmailThatCannotBeStored) {
  PacketBuilder b({0, 3250, 7, 0});
  b.message(netmail(std::string(200 * 1024, 'n'))).terminator();
  const struct {
    const char* options;
    std::string message;
  } rows[] = {
      // Too small for the text: the torn file is removed.
      {"size=64k", "\nNetmail-file write error on " + net("1.msg.mvtmp") + ": No space left on device\n"},
      // No file can be created at all.
      {"nr_inodes=1", "\nCan not create netmail file " + net("1.msg.mvtmp") + ": No space left on device\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.options);
    // Declared inside the loop so that each row works with a mount of its own and its own limit.
    SmallFileSystem small(point.netmail(), row.options);
    if (!small.mounted()) GTEST_SKIP() << "needs root to mount a small tmpfs";
    packet("a.pkt", b);
    mvtest::CommandResult r = point.merivond({"T"});
    EXPECT_EQ(r.exitCode, 88);
    EXPECT_NE(r.output.find(row.message), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("tossed"), std::string::npos) << r.output;
    EXPECT_EQ(netmailFiles(), std::vector<std::string>{});
    EXPECT_EQ(readFile(in("a.pkt")), b.bytes());
  }
}

}  // namespace
