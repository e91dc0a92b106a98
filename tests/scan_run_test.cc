// The scan run end to end: the real merivond in a temporary point directory, the
// message base written record by record, zip as the packing program and unzip to
// look into the bundles. Runs that care about the weekday run under faketime,
// starting on Monday 2026-12-21.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <regex>
#include <thread>

#include "common/packet.h"
#include "common/scan_base.h"
#include "common/stored_message.h"
#include "tests/support/base_builder.h"
#include "tests/support/packet_builder.h"
#include "tests/support/point.h"
#include "tests/support/point_record.h"

namespace {

using mvtest::CommandResult;
using mvtest::fileExists;
using mvtest::readFile;
using mvtest::word;
using mvtest::writeFile;

constexpr const char* kMonday = "2026-12-21 10:00:00";
constexpr const char* kBundle = "0BB8FFFB";  // 3250/7 via 250/12
constexpr const char* kFlowFile = "00FA000C.dlo";

// A packed message as the scan must write it, put together byte by byte.
std::string packedMessage(uint16_t origNode, uint16_t destNode, uint16_t origNet, uint16_t destNet,
                          const std::string& date, const std::string& to, const std::string& from,
                          const std::string& subject, const std::string& text) {
  std::string bytes =
      word(2) + word(origNode) + word(destNode) + word(origNet) + word(destNet) + word(0) + word(0);
  for (const std::string& s : {date, to, from, subject}) bytes += s + '\0';
  return bytes + text + '\0';
}

// By default a local outgoing message in MY.ECHO (board 2, route 0).
using Message = mvtest::BaseMessage;

class ScanRun : public ::testing::Test {
 protected:
  void SetUp() override {
    point.createMessageBase();
    // The programs see the current time of the machine unless a test fakes it.
    environment = mvtest::kSanitizerOptions;
  }

  std::string base(const char* name) const { return point.msgbase() + "/" + name; }

  // Appends a message to the base; its number is its position + 1. Every
  // header has bytes that the scan must leave alone: read 3 times, network
  // attributes 0x5A.
  uint16_t add(Message m) {
    m.timesRead = 3;
    m.netAttributes = 0x5A;
    uint16_t number = builder.add(m);
    builder.append(point.msgbase());
    return number;
  }

  std::string headerBytes(uint16_t number) const {
    return readFile(base("MSGHDR.BBS"))
        .substr((number - 1) * mv::MessageHeader::kSize, mv::MessageHeader::kSize);
  }

  // merivond S at the given local time (faketime lets the clock run on from it),
  // or at the machine's time when `when` is empty.
  CommandResult scan(const std::string& when = kMonday, const std::vector<std::string>& options = {}) {
    std::vector<std::string> argv{MV_MERIVOND, "S"};
    argv.insert(argv.end(), options.begin(), options.end());
    return mvtest::runCommand(point.root(), argv,
                              when.empty() ? environment : mvtest::withFakeClock(environment, "@" + when));
  }

  std::string logText() const { return readFile(point.logFile()); }
  std::string lastLogLine() const {
    std::string log = logText();
    size_t end = log.rfind("\r\n");
    size_t start = log.rfind("\r\n", end - 1);
    return log.substr(start + 2 + 12, end - start - 2 - 12);  // without "# hh.mm.ss  "
  }

  std::vector<std::string> outboundFiles() const { return filesIn(point.outbound()); }
  static std::vector<std::string> filesIn(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  // The packets inside a bundle, as `unzip -l` lists them.
  std::vector<std::string> bundleEntries(const std::string& bundle) const {
    CommandResult r = mvtest::runCommand(point.root(), {"/usr/bin/unzip", "-l", bundle});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    std::vector<std::string> names;
    std::regex entry("\\s([0-9][0-9A-V][0-9]{6}\\.PKT)\n");
    for (auto it = std::sregex_iterator(r.output.begin(), r.output.end(), entry);
         it != std::sregex_iterator(); ++it)
      names.push_back((*it)[1]);
    return names;
  }
  std::string packetBytes(const std::string& bundle, const std::string& packet) const {
    CommandResult r = mvtest::runCommand(point.root(), {"/usr/bin/unzip", "-p", bundle, packet});
    EXPECT_EQ(r.exitCode, 0);
    return r.output;
  }
  // The packed messages of the only packet of a bundle (header and terminator off).
  std::string onlyPacketBody(const std::string& bundle) const {
    std::vector<std::string> entries = bundleEntries(bundle);
    EXPECT_EQ(entries.size(), 1u);
    if (entries.size() != 1) return "";
    std::string packet = packetBytes(bundle, entries[0]);
    EXPECT_GE(packet.size(), 62u);
    EXPECT_EQ(packet.substr(packet.size() - 4), std::string(4, '\0'));
    return packet.substr(58, packet.size() - 62);
  }
  std::string outbound(const std::string& name) const { return point.outbound() + "/" + name; }

  mvtest::PointDir point;
  mvtest::BaseBuilder builder;  // what add has put into the base
  std::vector<std::string> environment;
};

// --- the header walk ----------------------------------------------------------

TEST_F(ScanRun, EmptyBaseExportsNothingAndDeletesTheFlagFile) {
  writeFile(base("ECHOMAIL.BBS"), "");
  CommandResult r = scan();
  EXPECT_EQ(r.exitCode, 1) << r.output;
  EXPECT_EQ(r.output, mvtest::tosserBanner() + "Scanning Messagebase\nNothing to Export\n");
  EXPECT_EQ(lastLogLine(), "pkt: 0 exp: 0 ioe: 0 route?: 0 area?: 0");
  EXPECT_FALSE(fileExists(base("ECHOMAIL.BBS")));
  EXPECT_TRUE(outboundFiles().empty());
}

TEST_F(ScanRun, AttributeCasesScreenLinesAndCounters) {
  auto message = [](uint8_t board, uint8_t attributes) {
    Message m;
    m.board = board;
    m.attributes = attributes;
    return m;
  };
  add(message(2, 0x20));    // 1: outgoing, not local
  add(message(2, 0x61));    // 2: deleted
  add(message(3, 0x60));    // 3: board without a tag
  add(message(0, 0x60));    // 4: no such board
  add(message(250, 0x60));  // 5: no such board
  add(message(1, 0x60));    // 6: BAD.MAIL has no route
  add(message(2, 0x68));    // 7: exported, bit 0x08 kept
  add(message(2, 0x40));    // 8: local, not outgoing
  std::vector<std::string> before;
  for (uint16_t n = 1; n <= 8; ++n) before.push_back(headerBytes(n));

  CommandResult r = scan();
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("Scanning Messagebase\n"
                          "1  MY.ECHO outgoing Bit turned off\n"
                          "3 undefined area found: 3\n"
                          "4 undefined area found: 0\n"
                          "5 undefined area found: 250\n"
                          "6 BAD.MAIL no export-routing\n"
                          "7  MY.ECHO  forwarded\n"),
            std::string::npos)
      << r.output;
  EXPECT_NE(r.output.find("\n1 messages exported\n"), std::string::npos) << r.output;
  EXPECT_NE(logText().find("pkt: 1 exp: 1 ioe: 1 route?: 1 area?: 3\r\n"), std::string::npos);

  // Only the attribute byte of 1 and 7 changed; everything else stays byte for byte.
  for (uint16_t n = 1; n <= 8; ++n) {
    std::string expected = before[n - 1];
    if (n == 1) expected[24] = 0x00;
    if (n == 7) expected[24] = 0x48;
    EXPECT_EQ(headerBytes(n), expected) << "message " << n;
  }
  EXPECT_EQ(bundleEntries(outbound(std::string(kBundle) + ".MO1")).size(), 1u);

  // The marks that stayed are reported again; nothing is left to export.
  r = scan("2026-12-21 11:00:00");
  EXPECT_EQ(r.exitCode, 1) << r.output;
  EXPECT_NE(r.output.find("Scanning Messagebase\n3 undefined area found: 3\n4 undefined area found: 0\n"
                          "5 undefined area found: 250\n6 BAD.MAIL no export-routing\nNothing to Export\n"),
            std::string::npos)
      << r.output;
  EXPECT_EQ(lastLogLine(), "pkt: 0 exp: 0 ioe: 0 route?: 1 area?: 3");
}

TEST_F(ScanRun, EmptyMessageLosesItsMarkAndItsPacketStaysUnbundled) {
  add({.text = "", .blocks = {{0, 0}}});
  CommandResult r = scan();
  EXPECT_EQ(r.exitCode, 1) << r.output;
  EXPECT_NE(r.output.find("Scanning Messagebase\n1 Empty Message Error, no forwarding\nNothing to Export\n"),
            std::string::npos)
      << r.output;
  EXPECT_NE(logText().find("  Msg #1 empty, huh ??\r\n"), std::string::npos);
  EXPECT_EQ(lastLogLine(), "pkt: 1 exp: 0 ioe: 0 route?: 0 area?: 0");
  EXPECT_EQ(headerBytes(1)[24], 0x40);
  std::vector<std::string> files = outboundFiles();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_TRUE(std::regex_match(files[0], std::regex("0L1000[0-9]{2}\\.PKT"))) << files[0];
  EXPECT_EQ(mvtest::readFile(outbound(files[0])).size(), 62u);
}

TEST_F(ScanRun, MessagesWhoseTextCannotBeReadWholeKeepTheirMarks) {
  // MSGTXT.BBS holds blocks 0..3: 2 points wholly past its end, 4 partly.
  add({.text = "One\r * Origin: here\r"});
  add({.text = "Two\r * Origin: here\r", .blocks = {{50, 2}}});
  add({.text = "Three\r * Origin: here\r"});
  add({.text = "Four\r * Origin: here\r", .blocks = {{3, 3}}});
  const std::string kept = " not exported, still marked outgoing: its text blocks ";
  const std::string lines[] = {
      "Msg #2 board 2 MY.ECHO" + kept + "50 to 51 lie past the end of " + base("MSGTXT.BBS") + " (4 blocks)",
      "Msg #4 board 2 MY.ECHO" + kept + "3 to 5 lie past the end of " + base("MSGTXT.BBS") + " (4 blocks)"};

  CommandResult r = scan();
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("Scanning Messagebase\n1  MY.ECHO  forwarded\n" + lines[0] +
                          "\n3  MY.ECHO  forwarded\n" + lines[1] + "\n"),
            std::string::npos)
      << r.output;
  for (const std::string& line : lines) EXPECT_NE(logText().find("  " + line + "\r\n"), std::string::npos);
  EXPECT_EQ(lastLogLine(), "pkt: 1 exp: 2 ioe: 0 route?: 0 area?: 0");
  EXPECT_EQ(headerBytes(1)[24], 0x40);
  EXPECT_EQ(headerBytes(2)[24], 0x60);
  EXPECT_EQ(headerBytes(3)[24], 0x40);
  EXPECT_EQ(headerBytes(4)[24], 0x60);
  const std::string closing = "SEEN-BY: 250/12 3250/7\r\n\x01PATH: 3250/7\r\n";
  auto packed = [&closing](const std::string& text) {
    return packedMessage(7, 12, 3250, 250, "05 Mar 91  21:14:00", "All", "Joe Point", "Greetings",
                         "AREA:MY.ECHO\r\n" + text + "\r\n * Origin: here\r\n" + closing);
  };
  EXPECT_EQ(onlyPacketBody(outbound(std::string(kBundle) + ".MO1")), packed("One") + packed("Three"));

  // Reported again by every scan until the base is mended; nothing goes out.
  r = scan("2026-12-21 11:00:00");
  EXPECT_EQ(r.exitCode, 1) << r.output;
  EXPECT_NE(r.output.find("Scanning Messagebase\n" + lines[0] + "\n" + lines[1] + "\nNothing to Export\n"),
            std::string::npos)
      << r.output;
  EXPECT_EQ(outboundFiles(), (std::vector<std::string>{std::string(kBundle) + ".MO1"}));
}

TEST_F(ScanRun, AMessageWhoseTextReadFailsLeavesNothingInThePacket) {
  // A file of the kernel's whose reads fail: MSGTXT.BBS that the disk cannot
  // read. It claims a size of a page, so the message's one block lies inside.
  const char* failing = "/sys/class/net/lo/speed";
  char byte;
  int fd = ::open(failing, O_RDONLY);
  bool fails = fd >= 0 && ::pread(fd, &byte, 1, 0) < 0;
  std::string reason = std::strerror(errno);
  if (fd >= 0) ::close(fd);
  std::error_code error;
  uintmax_t size = std::filesystem::file_size(failing, error);
  if (!fails || error || size < 256)
    GTEST_SKIP() << failing << " is no file of a block or more whose reads fail on this system";
  add(Message());
  std::filesystem::remove(base("MSGTXT.BBS"));
  std::filesystem::create_symlink(failing, base("MSGTXT.BBS"));

  CommandResult r = scan();
  EXPECT_EQ(r.exitCode, 1) << r.output;
  EXPECT_NE(r.output.find("Scanning Messagebase\nMsg #1 board 2 MY.ECHO not exported, still marked outgoing: "
                          "Read error on " +
                          base("MSGTXT.BBS") + ": " + reason + "\nNothing to Export\n"),
            std::string::npos)
      << r.output;
  EXPECT_EQ(headerBytes(1)[24], 0x60);
  // The packet made for it holds its header and terminator only.
  std::vector<std::string> files = outboundFiles();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(mvtest::readFile(outbound(files[0])).size(), 62u);
}

TEST_F(ScanRun, EachRouteGetsItsPacketAndBundle) {
  mvtest::makeFourDPoint(point.record.Aka[5]);
  point.record.Areas[2] = {"OTHER.ECHO", 5};
  point.writeRecord();
  Message m;
  add(m);
  m.board = 3;
  add(m);
  CommandResult r = scan();
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(logText().find("pkt: 2 exp: 2 ioe: 0 route?: 0 area?: 0\r\n"), std::string::npos);
  std::vector<std::string> first = bundleEntries(outbound(std::string(kBundle) + ".MO1"));
  std::vector<std::string> fifth = bundleEntries(outbound("FFFF0007.MO1"));
  ASSERT_EQ(first.size(), 1u);
  ASSERT_EQ(fifth.size(), 1u);
  EXPECT_EQ(first[0][0], '0');
  EXPECT_EQ(fifth[0][0], '5');
  EXPECT_EQ(outboundFiles(), (std::vector<std::string>{std::string(kBundle) + ".MO1", "FFFF0007.MO1"}));
}

// --- the packed messages --------------------------------------------------------

TEST_F(ScanRun, FourDMessageWithItsOwnOriginLine) {
  mvtest::makeFourDPoint(point.record.Aka[0]);
  point.record.Aka[0].PacketPassword = "SECRET";
  point.writeRecord();
  Message m;
  m.text = "Hi all\r--- Editor 1.0\r * Origin: A point (2:250/12.7)\r";
  add(m);
  CommandResult r = scan();
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("\n1  MY.ECHO  forwarded\n"), std::string::npos) << r.output;

  std::string bundle = outbound("FFFF0007.MO1");
  std::vector<std::string> entries = bundleEntries(bundle);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_TRUE(std::regex_match(entries[0], std::regex("0L1000[0-9]{2}\\.PKT"))) << entries[0];
  std::string packet = packetBytes(bundle, entries[0]);
  ASSERT_GE(packet.size(), 58u);
  mv::PacketHeader h = mv::PacketHeader::decode(reinterpret_cast<const uint8_t*>(packet.data()));
  EXPECT_EQ(h.origNode, 12);
  EXPECT_EQ(h.origNet, 250);
  EXPECT_EQ(h.destNode, 12);
  EXPECT_EQ(h.origPoint, 7);
  EXPECT_EQ(h.origZone4d, 2);
  EXPECT_EQ(h.baud, 4);
  EXPECT_EQ(std::string(h.password.c_str()), "SECRET");
  EXPECT_EQ(h.year, 2026);
  EXPECT_EQ(h.month, 11);
  EXPECT_EQ(h.day, 21);
  EXPECT_EQ(h.hour, 10);
  EXPECT_EQ(entries[0], "0L1000" + std::string(h.second < 10 ? "0" : "") + std::to_string(h.second) + ".PKT");

  std::string expected =
      packedMessage(12, 12, 250, 250, "05 Mar 91  21:14:00", "All", "Joe Point", "Greetings",
                    "AREA:MY.ECHO\r\nHi all\r\n--- Editor 1.0\r\n * Origin: A point (2:250/12.7)\r\n"
                    "SEEN-BY: 250/12\r\n\x01PATH: 250/12.7\r\n");
  EXPECT_EQ(packet.substr(58), expected + std::string(4, '\0'));
}

TEST_F(ScanRun, TwoDMessageWithoutOriginLineGetsOne) {
  Message m;
  m.text = "Hi\r\n--- Editor\r\n";  // line feeds in the base are dropped
  add(m);
  CommandResult r = scan();
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("\n1  MY.ECHO  forwarded, added Originline\n"), std::string::npos) << r.output;
  EXPECT_NE(logText().find("  Msg #1 without Origin line\r\n"), std::string::npos);
  EXPECT_EQ(onlyPacketBody(outbound(std::string(kBundle) + ".MO1")),
            packedMessage(7, 12, 3250, 250, "05 Mar 91  21:14:00", "All", "Joe Point", "Greetings",
                          "AREA:MY.ECHO\r\nHi\r\n--- Editor\r\n * Origin: added by Merivond at 3250/7\r\n"
                          "SEEN-BY: 250/12 3250/7\r\n\x01PATH: 3250/7\r\n"));
}

TEST_F(ScanRun, TearLinesAreReplacedOnlyWithRetear) {
  point.record.Tearlines[0] = {"--- Editor", "--- Writer"};
  point.record.Tearlines[1] = {"---", "--- Dashes"};
  point.writeRecord();
  const std::string text = " * Origin: x\r--- Editor 1.0\rsay --- Editor\r--- Other\r";
  const struct {
    std::vector<std::string> options;
    std::string lines;
  } rows[] = {
      {{}, " * Origin: x\r\n--- Editor 1.0\r\nsay --- Editor\r\n--- Other\r\n"},
      {{"/re"}, " * Origin: x\r\n--- Writer 1.0\r\nsay --- Editor\r\n--- Dashes Other\r\n"},
  };
  int hour = 10;
  for (const auto& row : rows) {
    std::filesystem::remove_all(point.outbound());
    mvtest::makeDirectory(point.outbound());
    Message m;
    m.text = text;
    add(m);
    CommandResult r = scan("2026-12-21 " + std::to_string(hour++) + ":00:00", row.options);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(
        onlyPacketBody(outbound(std::string(kBundle) + ".MO1")),
        packedMessage(7, 12, 3250, 250, "05 Mar 91  21:14:00", "All", "Joe Point", "Greetings",
                      "AREA:MY.ECHO\r\n" + row.lines + "SEEN-BY: 250/12 3250/7\r\n\x01PATH: 3250/7\r\n"));
  }
}

TEST_F(ScanRun, TextCopyAcrossBlocksPiecesAndEnds) {
  const std::string longOrigin = " * Origin: " + std::string(300, 'o');
  const std::string across = std::string(254, 'a') + "\r\n" + "b\r";  // CR ends block 1, LF starts block 2
  const struct {
    std::string stored;
    std::string written;
  } rows[] = {
      // An origin line longer than a piece is not recognised: a second one is added.
      {longOrigin + "\r", longOrigin + "\r\n * Origin: added by Merivond at 3250/7\r\n"},
      // A last line without CR is ended and filtered like any other; what the
      // scan adds follows on lines of its own, also after a last line that
      // filled whole pieces.
      {"Hi\r * Origin: tail", "Hi\r\n * Origin: tail\r\n"},
      {"Hi\r--- Editor", "Hi\r\n--- Editor\r\n * Origin: added by Merivond at 3250/7\r\n"},
      {std::string(400, 'x'), std::string(400, 'x') + "\r\n * Origin: added by Merivond at 3250/7\r\n"},
      // A NUL ends the text.
      {std::string("Hi\r * Origin: z\r") + '\0' + "lost\r", "Hi\r\n * Origin: z\r\n"},
      {across + " * Origin: y\r", std::string(254, 'a') + "\r\nb\r\n * Origin: y\r\n"},
  };
  int hour = 10;
  for (const auto& row : rows) {
    std::filesystem::remove_all(point.outbound());
    mvtest::makeDirectory(point.outbound());
    Message m;
    m.text = row.stored;
    add(m);
    CommandResult r = scan("2026-12-21 " + std::to_string(hour++) + ":00:00");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(
        onlyPacketBody(outbound(std::string(kBundle) + ".MO1")),
        packedMessage(7, 12, 3250, 250, "05 Mar 91  21:14:00", "All", "Joe Point", "Greetings",
                      "AREA:MY.ECHO\r\n" + row.written + "SEEN-BY: 250/12 3250/7\r\n\x01PATH: 3250/7\r\n"))
        << row.stored.substr(0, 40);
  }
}

TEST_F(ScanRun, MessagesOfOneRouteShareAPacketEachWithItsAreaLine) {
  point.record.Areas[2] = {"OTHER.ECHO", 0};
  point.writeRecord();
  Message m;
  m.subject = std::string(72, 's');
  m.whoTo = std::string(35, 't');
  add(m);
  m = Message();
  m.board = 3;
  m.postDate = "13-07-04";  // no such month: the run's month stands in
  m.postTime = "09:05";
  m.whoFrom = std::string("Joe\0Point", 9);  // the packet's string ends at the NUL
  add(m);
  CommandResult r = scan();
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(logText().find("pkt: 1 exp: 2 "), std::string::npos);
  const std::string closing = "SEEN-BY: 250/12 3250/7\r\n\x01PATH: 3250/7\r\n";
  EXPECT_EQ(onlyPacketBody(outbound(std::string(kBundle) + ".MO1")),
            packedMessage(7, 12, 3250, 250, "05 Mar 91  21:14:00", std::string(35, 't'), "Joe Point",
                          std::string(71, 's'), "AREA:MY.ECHO\r\nHello\r\n * Origin: here\r\n" + closing) +
                packedMessage(7, 12, 3250, 250, "07 Dec 04  09:05:00", "All", "Joe", "Greetings",
                              "AREA:OTHER.ECHO\r\nHello\r\n * Origin: here\r\n" + closing));
}

// --- bundles and the mailer -------------------------------------------------------

TEST_F(ScanRun, FileAttachMailFlowThroughTheWeek) {
  const std::string mo1 = outbound(std::string(kBundle) + ".MO1");
  const std::string mo2 = outbound(std::string(kBundle) + ".MO2");
  add(Message());
  CommandResult r = scan();
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("\nCreate: " + point.netmail() + "/1.msg\n"), std::string::npos) << r.output;
  EXPECT_EQ(bundleEntries(mo1).size(), 1u);

  // The file-attach message, byte for byte.
  std::string attach = readFile(point.netmail() + "/1.msg");
  ASSERT_EQ(attach.size(), 190u + 18u);
  mv::StoredMessage header = mv::StoredMessage::decode(reinterpret_cast<const uint8_t*>(attach.data()));
  mv::StoredMessage expected;
  expected.fromUserName = "ARCmail";
  expected.toUserName = "SysOp";
  expected.subject = mo1;
  EXPECT_TRUE(
      std::regex_match(attach.substr(144, 20), std::regex(std::string("21 Dec 26  10\\.00\\.0[0-9]") + '\0')))
      << attach.substr(144, 20);
  expected.dateTime = header.dateTime;
  expected.destNode = 12;
  expected.origNode = 7;
  expected.origNet = 3250;
  expected.destNet = 250;
  expected.attribute = 0x0191;
  EXPECT_EQ(header, expected);
  EXPECT_EQ(attach.substr(190), std::string("\x01"
                                            "FLAGS DIR, KFS\r\n") +
                                    '\0');

  // Later on Monday, the bundle still waiting: the mailer may be sending it
  // and deletes it afterwards, so the packet goes into a bundle of its own.
  const std::string mo3 = outbound(std::string(kBundle) + ".MO3");
  add(Message());
  r = scan("2026-12-21 11:00:00");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("\nCreate: " + point.netmail() + "/2.msg\n"), std::string::npos) << r.output;
  EXPECT_EQ(bundleEntries(mo1).size(), 1u);
  EXPECT_EQ(bundleEntries(mo2).size(), 1u);
  EXPECT_EQ(
      mv::StoredMessage::decode(reinterpret_cast<const uint8_t*>(readFile(point.netmail() + "/2.msg").data()))
          .subject,
      mo2);

  // The mailer sent the first and deleted its message: the next number after
  // it that no waiting bundle has.
  std::filesystem::remove(point.netmail() + "/1.msg");
  add(Message());
  r = scan("2026-12-21 12:00:00");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("\nDeleting sent Archiv: " + mo1 + "\n"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("\nCreate: " + point.netmail() + "/1.msg\n"), std::string::npos) << r.output;
  EXPECT_FALSE(fileExists(mo1));
  EXPECT_EQ(bundleEntries(mo3).size(), 1u);

  // Tuesday, Monday's bundles still waiting: a Tuesday bundle starts beside them.
  add(Message());
  r = scan("2026-12-22 10:00:00");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("\nCreate: " + point.netmail() + "/3.msg\n"), std::string::npos) << r.output;
  EXPECT_EQ(bundleEntries(mo2).size(), 1u);
  EXPECT_EQ(bundleEntries(outbound(std::string(kBundle) + ".TU1")).size(), 1u);
  EXPECT_EQ(outboundFiles(),
            (std::vector<std::string>{std::string(kBundle) + ".MO2", std::string(kBundle) + ".MO3",
                                      std::string(kBundle) + ".TU1"}));
}

TEST_F(ScanRun, FlowFileMailFlow) {
  point.record.Binkley = true;
  point.writeRecord();
  const std::string mo1 = outbound(std::string(kBundle) + ".MO1");
  const std::string mo2 = outbound(std::string(kBundle) + ".MO2");
  writeFile(outbound(std::string(kBundle) + ".TU3"), "old");  // no flow file: sent
  add(Message());
  CommandResult r = scan();
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("\nDeleting sent Archiv: " + outbound(std::string(kBundle) + ".TU3") + "\n"),
            std::string::npos)
      << r.output;
  EXPECT_EQ(readFile(outbound(kFlowFile)), mo1 + "\r\n");
  EXPECT_EQ(bundleEntries(mo1).size(), 1u);
  EXPECT_TRUE(filesIn(point.netmail()).empty());

  add(Message());
  r = scan("2026-12-21 11:00:00");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(readFile(outbound(kFlowFile)), mo1 + "\r\n");
  EXPECT_EQ(bundleEntries(mo1).size(), 2u);

  // The mailer sent the bundle and took its line out.
  writeFile(outbound(kFlowFile), "~" + mo1 + "\r\n");
  add(Message());
  r = scan("2026-12-21 12:00:00");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("\nDeleting sent Archiv: " + mo1 + "\n"), std::string::npos) << r.output;
  EXPECT_EQ(readFile(outbound(kFlowFile)), "~" + mo1 + "\r\n" + mo2 + "\r\n");
  EXPECT_EQ(bundleEntries(mo2).size(), 1u);
}

// --- the mailer's busy flag --------------------------------------------------------

class BusyFlagScan : public ScanRun {
 protected:
  void SetUp() override {
    ScanRun::SetUp();
    point.record.Binkley = true;
    point.writeRecord();
    add(Message());
  }
  std::string flag() const { return outbound("00fa000c.bsy"); }
  std::string mo1() const { return outbound(std::string(kBundle) + ".MO1"); }
  // The scan at the machine's time (the waits are real), with the busy wait set.
  mvtest::BackgroundCommand startScan(int waitSeconds, std::vector<std::string> env = {}) {
    env.insert(env.end(), environment.begin(), environment.end());
    env.push_back("MERIVOND_BUSY_WAIT=" + std::to_string(waitSeconds));
    return mvtest::BackgroundCommand(point.root(), {MV_MERIVOND, "S"},
                                     mvtest::withFakeClock(env, std::string("@") + kMonday));
  }
};

TEST_F(BusyFlagScan, TheScanWaitsForTheMailerAndHoldsTheFlagItself) {
  writeFile(flag(), std::to_string(getpid()) + "\n");  // a mailer that is alive
  mvtest::BackgroundCommand run = startScan(60);
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  EXPECT_FALSE(fileExists(mo1()));
  EXPECT_FALSE(fileExists(outbound(kFlowFile)));
  std::filesystem::remove(flag());
  CommandResult r = run.wait();
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("Waiting for the mailer's busy flag " + flag() + "\n"), std::string::npos)
      << r.output;
  EXPECT_EQ(readFile(outbound(kFlowFile)), mo1() + "\r\n");
  EXPECT_EQ(bundleEntries(mo1()).size(), 1u);
  EXPECT_FALSE(fileExists(flag())) << "the scan's own flag is gone again";
}

TEST_F(BusyFlagScan, ABossBusyPastTheWaitGetsItsPacketWithTheNextScan) {
  writeFile(flag(), " " + std::to_string(getpid()) + "\n");
  CommandResult r = startScan(1).wait();
  ASSERT_EQ(r.exitCode, 0) << r.output;
  const std::string busy = "The mailer is busy with 250/12, its packet waits for the next scan";
  EXPECT_NE(r.output.find(busy + "\n"), std::string::npos) << r.output;
  EXPECT_NE(logText().find(busy + "\r\n"), std::string::npos);
  EXPECT_FALSE(fileExists(mo1()));
  EXPECT_FALSE(fileExists(outbound(kFlowFile)));
  EXPECT_EQ(readFile(flag()), " " + std::to_string(getpid()) + "\n");
  EXPECT_EQ(headerBytes(1)[24], 0x40);  // exported: the packet holds it

  // Free again: the next scan bundles the waiting packet with its own.
  std::filesystem::remove(flag());
  add(Message());
  r = scan("2026-12-21 10:05:00");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(bundleEntries(mo1()).size(), 2u);
  EXPECT_EQ(readFile(outbound(kFlowFile)), mo1() + "\r\n");
  EXPECT_EQ(outboundFiles(), (std::vector<std::string>{kFlowFile, std::string(kBundle) + ".MO1"}));
  EXPECT_FALSE(fileExists(point.msgbase() + "/merivond-scan.jnl"));
}

TEST_F(BusyFlagScan, FlagsLeftBehindAreRemovedFreshOnesWithoutAProcessAreNot) {
  // The id of a process that has ended.
  CommandResult gone = mvtest::runCommand(point.root(), {"/bin/sh", "-c", "echo $$"});
  std::string deadPid = gone.output.substr(0, gone.output.find('\n'));
  const std::string alive = std::to_string(getpid()) + "\n";
  // The scan's clock, and with it the times of files it looks at, starts on
  // Monday at 10:00: the machine started at 9:00 of that clock.
  std::tm start{};
  strptime(kMonday, "%Y-%m-%d %H:%M:%S", &start);
  start.tm_isdst = -1;
  const std::string bootedAnHourAgo = "MERIVOND_BOOT_TIME=" + std::to_string(std::mktime(&start) - 3600);
  const struct {
    const char* what;
    std::string contents;
    int hoursOld;
    std::string bootTime;  // MERIVOND_BOOT_TIME, or the machine's
    bool removed;
  } rows[] = {
      {"process gone", deadPid + "\n", 0, "", true},
      {"no process id, untouched for 13 hours", "", 13, "", true},
      {"no process id, touched just now", "", 0, "", false},
      // After a restart the id names some other process, or none.
      {"from before the machine started, its id in use", alive, 2, bootedAnHourAgo, true},
      {"since the machine started, its id in use", alive, 0, bootedAnHourAgo, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    for (const std::string& name : outboundFiles()) std::filesystem::remove(outbound(name));
    if (&row != &rows[0]) add(Message());
    size_t logBefore = logText().size();
    writeFile(flag(), row.contents);
    std::filesystem::last_write_time(
        flag(), std::filesystem::file_time_type::clock::now() - std::chrono::hours(row.hoursOld));
    CommandResult r = startScan(1, row.bootTime.empty() ? std::vector<std::string>{}
                                                        : std::vector<std::string>{row.bootTime})
                          .wait();
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(fileExists(mo1()), row.removed) << r.output;
    EXPECT_EQ(logText().find("Removed busy flag " + flag(), logBefore) != std::string::npos, row.removed);
    EXPECT_EQ(fileExists(flag()), !row.removed);
  }
}

TEST_F(ScanRun, BundleNumbersAndNamesThatAreNoBundles) {
  point.record.Binkley = true;
  point.writeRecord();
  const std::string base = kBundle;
  for (const std::string& name : {base + ".MO9", base + ".MOX", base + ".XY1", base + ".mo5"})
    writeFile(outbound(name), "x");
  add(Message());
  CommandResult r = scan();
  ASSERT_EQ(r.exitCode, 0) << r.output;
  // .MO9 and .mo5 counted as sent Monday bundles (9 is followed by 1); the others stay.
  EXPECT_EQ(outboundFiles(),
            (std::vector<std::string>{kFlowFile, base + ".MO1", base + ".MOX", base + ".XY1"}));
  EXPECT_NE(r.output.find("Deleting sent Archiv: " + outbound(base + ".MO9")), std::string::npos);
  EXPECT_NE(r.output.find("Deleting sent Archiv: " + outbound(base + ".mo5")), std::string::npos);
}

TEST_F(ScanRun, OnlySmallFileAttachMessagesAreLookedAt) {
  const std::string mo1 = outbound(std::string(kBundle) + ".MO1");
  writeFile(mo1, "x");
  // Names the bundle, but 300 bytes long: never read, so the bundle counts as sent.
  mv::StoredMessage big;
  big.subject = mo1;
  uint8_t header[190];
  big.encode(header);
  writeFile(point.netmail() + "/1.msg",
            std::string(reinterpret_cast<char*>(header), 190) + std::string(110, '\0'));
  add(Message());
  CommandResult r = scan();
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("Deleting sent Archiv: " + mo1 + "\nCreate: " + point.netmail() + "/2.msg\n"),
            std::string::npos)
      << r.output;
  EXPECT_TRUE(fileExists(outbound(std::string(kBundle) + ".MO2")));
}

TEST_F(ScanRun, FileAttachOfAFourDPointCarriesFmpt) {
  mvtest::makeFourDPoint(point.record.Aka[0]);
  point.writeRecord();
  add(Message());
  CommandResult r = scan();
  ASSERT_EQ(r.exitCode, 0) << r.output;
  std::string attach = readFile(point.netmail() + "/1.msg");
  ASSERT_GT(attach.size(), 190u);
  mv::StoredMessage header = mv::StoredMessage::decode(reinterpret_cast<const uint8_t*>(attach.data()));
  EXPECT_EQ(header.subject, outbound("FFFF0007.MO1"));
  EXPECT_EQ(header.origZone, 2);
  EXPECT_EQ(header.destZone, 2);
  EXPECT_EQ(header.origPoint, 7);
  EXPECT_EQ(header.destPoint, 0);
  EXPECT_EQ(attach.substr(190), std::string("\x01"
                                            "FMPT 7\r\n\x01"
                                            "FLAGS DIR, KFS\r\n") +
                                    '\0');
}

TEST_F(ScanRun, WaitingBundleWithAPathLongerThanTheSubjectSurvives) {
  // An outbound directory of 62 characters: the bundle path has 75, the subject 72.
  std::string dir = point.root() + "/";
  dir += std::string(62 - dir.size(), 'o');
  mvtest::makeDirectory(dir);
  point.record.OutboundPath = dir;
  point.writeRecord();
  const std::string bundle = dir + "/" + kBundle + ".MO1";
  ASSERT_EQ(bundle.size(), 75u);
  add(Message());
  CommandResult r = scan();
  ASSERT_EQ(r.exitCode, 0) << r.output;
  std::string attach = readFile(point.netmail() + "/1.msg");
  EXPECT_EQ(attach.substr(72, 72), bundle.substr(0, 72));

  add(Message());
  r = scan("2026-12-21 11:00:00");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(r.output.find("Deleting sent Archiv"), std::string::npos) << r.output;
  EXPECT_EQ(bundleEntries(bundle).size(), 1u);
  EXPECT_EQ(bundleEntries(dir + "/" + kBundle + ".MO2").size(), 1u);
}

TEST_F(ScanRun, OutboundDirectoryWithADotInItsName) {
  std::string dir = point.root() + "/mail.out";
  mvtest::makeDirectory(dir);
  point.record.OutboundPath = dir;
  point.record.Binkley = true;
  point.writeRecord();
  add(Message());
  ASSERT_EQ(scan().exitCode, 0);
  add(Message());
  CommandResult r = scan("2026-12-21 11:00:00");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(filesIn(dir), (std::vector<std::string>{kFlowFile, std::string(kBundle) + ".MO1"}));
  EXPECT_EQ(bundleEntries(dir + "/" + kBundle + ".MO1").size(), 2u);
}

TEST_F(ScanRun, FailingPackerKeepsThePacketAndWritesNoMoreToTheClosedLog) {
  point.record.Packer = "/bin/false";
  point.writeRecord();
  add(Message());
  CommandResult r = scan();
  EXPECT_EQ(r.exitCode, 88);
  EXPECT_TRUE(r.output.ends_with("\n\nArchiv-utility returns error-code\n")) << r.output;
  EXPECT_EQ(lastLogLine(), "pkt: 1 exp: 1 ioe: 0 route?: 0 area?: 0");
  EXPECT_EQ(logText().find("halted on runtime-error"), std::string::npos);
  std::vector<std::string> files = outboundFiles();
  ASSERT_EQ(files.size(), 1u);  // the packet
  EXPECT_TRUE(files[0].ends_with(".PKT"));
  // A bundle is announced once it is made.
  EXPECT_TRUE(filesIn(point.netmail()).empty());
}

TEST_F(ScanRun, BackToBackScansKeepBothPacketsInTheBundle) {
  point.record.Binkley = true;
  point.writeRecord();
  // Real clock: both scans may start within one second.
  add(Message());
  ASSERT_EQ(scan("").exitCode, 0);
  add(Message());
  CommandResult r = scan("");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  std::vector<std::string> files = outboundFiles();
  ASSERT_EQ(files.size(), 2u);  // the flow file and the bundle
  std::vector<std::string> entries = bundleEntries(outbound(files[1]));
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_NE(entries[0], entries[1]);
}

// --- a base larger than the scan's header window -------------------------------

class LargeScan : public ScanRun {
 protected:
  // 3 windows' worth of headers; every third is outgoing, by turns in MY.ECHO
  // (route 0) and OTHER.ECHO (route 5), every 50th has only the outgoing bit.
  // Each text is three blocks and names its message: "Message #n".
  void SetUp() override {
    ScanRun::SetUp();
    mvtest::makeFourDPoint(point.record.Aka[5]);
    point.record.Areas[2] = {"OTHER.ECHO", 5};
    point.writeRecord();
    const uint32_t n = 3 * mv::ScanBase::kWindowHeaders + 100;
    const std::string line = "Some words of the message, one line after another.\r\n";
    const std::string origin = " * Origin: here\r\n";
    for (uint32_t k = 0; k < n; ++k) {
      std::string body = "Message #" + std::to_string(k + 1) + "\r\n";
      while (body.size() + line.size() + origin.size() <= 3 * 255) body += line;
      body += origin;
      body.resize(3 * 255, ' ');
      bool bitOnly = k % 50 == 1;
      bool outgoing = k % 3 == 0 && !bitOnly;
      uint8_t board = outgoing && k % 2 ? 3 : 2;
      if (bitOnly) ++bitOnlyCount;
      if (outgoing) (board == 2 ? route0 : route5).push_back(k + 1);
      builder.add({board,
                   static_cast<uint8_t>(bitOnly    ? 0x20
                                        : outgoing ? 0x60
                                                   : 0x40),
                   body, "All", "Joe Point", "Number " + std::to_string(k + 1)});
    }
    builder.write(point.msgbase());
    headers = builder.headers();
  }

  // The numbers of the messages in packet bytes, in their order.
  static std::vector<uint32_t> messagesIn(const std::string& bytes) {
    std::vector<uint32_t> numbers;
    for (size_t at = bytes.find("Message #"); at != std::string::npos; at = bytes.find("Message #", at + 1))
      numbers.push_back(static_cast<uint32_t>(std::stoul(bytes.substr(at + 9, 6))));
    return numbers;
  }

  std::string headers;                   // MSGHDR.BBS as written
  std::vector<uint32_t> route0, route5;  // the outgoing messages of each route
  size_t bitOnlyCount = 0;               // headers with the outgoing bit only
};

TEST_F(LargeScan, EveryMarkedMessageGoesOutOnceAndOnlyMarksChange) {
  CommandResult r = scan();
  ASSERT_EQ(r.exitCode, 0) << r.output.substr(r.output.size() - 300);
  EXPECT_EQ(lastLogLine(), "pkt: 2 exp: " + std::to_string(route0.size() + route5.size()) +
                               " ioe: " + std::to_string(bitOnlyCount) + " route?: 0 area?: 0");
  std::string first = onlyPacketBody(outbound(std::string(kBundle) + ".MO1"));
  std::string fifth = onlyPacketBody(outbound("FFFF0007.MO1"));
  EXPECT_EQ(messagesIn(first), route0);
  EXPECT_EQ(messagesIn(fifth), route5);

  std::string expected = headers;
  for (size_t at = 24; at < expected.size(); at += 187) expected[at] &= ~0x20;
  EXPECT_EQ(readFile(base("MSGHDR.BBS")), expected);
}

TEST_F(LargeScan, AScanCutShortChangesNoMarkAndTheNextSendsEachMessageOnce) {
  // A file size limit of half the header file stops the scan in the middle of
  // its walk: the packets grow past it. The write error ends the run before any
  // mark has gone.
  std::string limit = "--fsize=" + std::to_string(headers.size() / 2);
  CommandResult r = mvtest::runCommand(
      point.root(), {"/usr/bin/prlimit", limit, "--core=0", MV_MERIVOND, "S"}, environment);
  ASSERT_EQ(r.exitCode, 88) << r.output.substr(r.output.size() - 300);
  EXPECT_NE(r.output.find(".PKT.mvtmp: File too large\n"), std::string::npos)
      << r.output.substr(r.output.size() - 300);
  EXPECT_EQ(readFile(base("MSGHDR.BBS")), headers);
  for (const std::string& name : outboundFiles()) EXPECT_TRUE(name.ends_with(".mvtmp")) << name;

  // The next scan drops the unfinished packets and sends every message once.
  r = scan();
  ASSERT_EQ(r.exitCode, 0) << r.output.substr(r.output.size() - 300);
  EXPECT_EQ(messagesIn(onlyPacketBody(outbound(std::string(kBundle) + ".MO1"))), route0);
  EXPECT_EQ(messagesIn(onlyPacketBody(outbound("FFFF0007.MO1"))), route5);
  for (const std::string& name : outboundFiles()) EXPECT_FALSE(name.ends_with(".mvtmp")) << name;
  std::string expected = headers;
  for (size_t at = 24; at < expected.size(); at += 187) expected[at] &= ~0x20;
  EXPECT_EQ(readFile(base("MSGHDR.BBS")), expected);
}

}  // namespace
