// check and rebuild on a sound base and on each kind of damage: check names
// the damage and exits 1, rebuild repairs it losing no readable message, and
// afterwards check is clean and merivond tosses again.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>

#include "common/journal_file.h"
#include "delivery/scan_journal.h"
#include "tests/support/base_builder.h"
#include "tests/support/packet_builder.h"
#include "tests/support/point.h"

namespace {

using mvtest::CommandResult;
using mvtest::readFile;
using mvtest::writeFile;

// Each test starts with five messages numbered 1 to 5 in the point's base: 1, 3 and 5 in board 2,
// 2 and 4 in board 1. Tests damage the files on disk and then run mvbase on them. The helpers are
// public because the damage functions of the table below reach them through a reference to this
// base class, where protected access would not compile.
class MvbaseCheck : public ::testing::Test {
 public:
  // Also called again by tests that start over.
  void SetUp() override {
    // A fresh builder, since a second SetUp would otherwise add five more messages to those of the
    // first.
    base = mvtest::BaseBuilder();
    // The 300 filler characters make a text too long for one 256-byte block, so each message takes
    // two: message n starts at block 2 * (n - 1), and five messages give the 10 blocks that check
    // reports.
    for (int n = 1; n <= 5; ++n)
      add(static_cast<uint8_t>(n % 2 + 1), "Writer " + std::to_string(n), "Subject " + std::to_string(n),
          "Text of message " + std::to_string(n) + "\r\n" + std::string(300, 'x') + "\r\n");
    base.write(point.msgbase());
  }
  // Adds to `base` a message that is not marked for export.
  void add(uint8_t board, const std::string& whoFrom, const std::string& subject, const std::string& text) {
    base.add({.board = board, .attributes = 0, .text = text, .whoFrom = whoFrom, .subject = subject});
  }
  std::string file(const std::string& name) const { return point.msgbase() + "/" + name; }
  // Changes bytes of a base file in place.
  void patch(const std::string& name, size_t offset, const std::string& bytes) const {
    std::string contents = readFile(file(name));
    contents.replace(offset, bytes.size(), bytes);
    writeFile(file(name), contents);
  }
  void patchWord(const std::string& name, size_t offset, uint16_t value) const {
    // Low byte first, as the base stores its words: 9 becomes 09 00. The braces build the string
    // from two characters, so that a zero byte counts as well.
    patch(name, offset, std::string{static_cast<char>(value & 0xFF), static_cast<char>(value >> 8)});
  }
  // The first text line of message n as mvbase read shows it, or the exit code.
  std::string firstLine(int n) const {
    CommandResult r = point.mvbase({"read", std::to_string(n)});
    if (r.exitCode != 0) return "exit " + std::to_string(r.exitCode);
    size_t body = r.output.find("\n\n") + 2;
    return r.output.substr(body, r.output.find('\n', body) - body);
  }
  mvtest::BaseBuilder base;
  mvtest::PointDir point;
};

// Deleting and receiving leave entries in the index files that differ from the header on purpose,
// and check must accept them. The counts in MSGINFO.BBS are lowered along with the deletion, since
// a wrong count is damage of its own.
TEST_F(MvbaseCheck, SoundBaseWithTheDeletedAndReceivedConventions) {
  CommandResult r = point.mvbase({"check"});
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(r.output, "The message base is sound: 5 of 5 headers not deleted, 10 text blocks\n");
  // Message 2 deleted as a BBS deletes it, message 3 received by its addressee.
  patch("MSGHDR.BBS", 187 + 24, "\x01");
  // An index entry has 3 bytes, so that of message 2 (record 1) starts at 3; 0xFFFF takes the
  // place of its number and the third byte stays.
  patchWord("MSGIDX.BBS", 3, 0xFFFF);
  // An addressee entry has 36 bytes and starts with a length byte: 0x0b is the 11 of "* Deleted
  // *", 12 bytes together.
  patch("MSGTOIDX.BBS", 36, std::string("\x0b* Deleted *", 12));
  patch("MSGHDR.BBS", 2 * 187 + 24, "\x10");
  patch("MSGTOIDX.BBS", 2 * 36, std::string("\x0c* Received *", 13));
  patchWord("MSGINFO.BBS", 4, 4);
  // The board counts are words from offset 6 on, that of board b at 6 + 2 * (b - 1).
  patchWord("MSGINFO.BBS", 6 + 2 * 0, 1);  // board 1 held messages 2 and 4
  r = point.mvbase({"check"});
  EXPECT_EQ(r.exitCode, 0) << r.output;
}

// No number left: the toss stops, but the base is sound and pack renumbers
// it, so that "mvbase check && mvbase pack" makes room.
TEST_F(MvbaseCheck, NoNumberLeftIsNamedAndPackMakesRoom) {
  // The word at offset 2 is the highest message number. Far above the real 5 it is no damage,
  // unlike a value below the headers' highest, which is a row of the table further down.
  patchWord("MSGINFO.BBS", 2, 0xFFFF);
  mvtest::PacketBuilder packet({0, 3250, 7, 0});
  packet.message(mvtest::echomail("MY.ECHO", "Waits for a number\r")).terminator();
  writeFile(point.inbound() + "/0000abcd.pkt", packet.bytes());
  CommandResult toss = point.merivond({"T"});
  // The toss must fail here and leave the packet waiting, because the last toss of this test takes
  // the same one.
  ASSERT_EQ(toss.exitCode, 88) << toss.output;
  ASSERT_NE(toss.output.find("Qbbs-Message-Base full"), std::string::npos) << toss.output;

  CommandResult check = point.mvbase({"check"});
  // This is a notice, not damage: exit 0 is what lets the && below go on to pack.
  EXPECT_EQ(check.exitCode, 0) << check.output;
  EXPECT_EQ(check.output,
            "MSGINFO.BBS: highest message number 65535, no number is left for a new message: merivond T "
            "stops with \"Qbbs-Message-Base full\" until mvbase pack renumbers the messages from 1\n"
            "The message base is sound: 5 of 5 headers not deleted, 10 text blocks\n");
  CommandResult both = mvtest::runCommand(
      point.root(),
      {"/bin/sh", "-c", std::string(MV_MVBASE) + " check >/dev/null && " + MV_MVBASE + " pack"});
  EXPECT_EQ(both.exitCode, 0) << both.output;
  EXPECT_NE(both.output.find("Packed: 5 messages kept"), std::string::npos) << both.output;
  check = point.mvbase({"check"});
  EXPECT_EQ(check.output, "The message base is sound: 5 of 5 headers not deleted, 10 text blocks\n");
  toss = point.merivond({"T"});
  EXPECT_EQ(toss.exitCode, 0) << toss.output;
  // Pack has renumbered the five messages from 1 to 5, so the waiting one gets 6.
  EXPECT_NE(toss.output.find("6 MY.ECHO tossed"), std::string::npos) << toss.output;
}

// A board outside 1..200 belongs to no area, and nothing can tell which it
// should be: check names such messages, rebuild and pack keep them.
TEST_F(MvbaseCheck, MessagesOutsideTheBoardsAreNamedAndKept) {
  // 0 and 201 lie just outside either end of the range. The two become messages 6 and 7, in
  // records 5 and 6, as records count from 0.
  add(0, "Zero", "Nowhere", "In board 0\r\n");
  add(201, "Past", "Beyond", "In board 201\r\n");
  base.append(point.msgbase());
  const std::string named =
      "2 headers have a board outside 1..200, in no area (first: record 5, message 6, board 0): merivond S "
      "does not export such a message, mvbase list and read show it\n";
  CommandResult check = point.mvbase({"check"});
  EXPECT_EQ(check.exitCode, 0) << check.output;
  EXPECT_EQ(check.output, named + "The message base is sound: 7 of 7 headers not deleted, 12 text blocks\n");
  CommandResult rebuild = point.mvbase({"rebuild"});
  EXPECT_EQ(rebuild.exitCode, 0) << rebuild.output;
  EXPECT_EQ(rebuild.output.find("Still wrong"), std::string::npos) << rebuild.output;
  CommandResult pack = point.mvbase({"pack"});
  EXPECT_EQ(pack.exitCode, 0) << pack.output;
  EXPECT_EQ(firstLine(6), "In board 0");
  EXPECT_EQ(firstLine(7), "In board 201");
  // The same output as before rebuild and pack: the headers are still counted, and the first one
  // named still has its record, number and board.
  EXPECT_EQ(point.mvbase({"check"}).output, check.output);
}

// Each row starts from a new base, does one damage and goes through check, rebuild, check, read
// and toss. A further kind of damage needs a row here, and an exception in the loop over the
// messages if it costs a text.
TEST_F(MvbaseCheck, EachKindOfDamageIsFoundAndRebuilt) {
  const struct {
    const char* what;
    std::function<void(const MvbaseCheck&)> damage;
    std::string found;
    std::string repaired;  // a line of rebuild's report
  } rows[] = {
      {"an index entry short",
       [](const MvbaseCheck& t) { std::filesystem::resize_file(t.file("MSGIDX.BBS"), 12); },
       "The record counts disagree: MSGHDR.BBS holds 5 headers, MSGIDX.BBS 4 entries, MSGTOIDX.BBS 5 entries",
       "anew from the headers"},
      {"an index entry", [](const MvbaseCheck& t) { t.patchWord("MSGIDX.BBS", 6, 9); },
       "1 header has an MSGIDX.BBS entry that does not fit (first: record 2, message 3)", "anew"},
      {"an addressee entry", [](const MvbaseCheck& t) { t.patch("MSGTOIDX.BBS", 37, "X"); },
       "1 header has an MSGTOIDX.BBS entry that does not fit (first: record 1, message 2)", "anew"},
      {"the total", [](const MvbaseCheck& t) { t.patchWord("MSGINFO.BBS", 4, 6); },
       "MSGINFO.BBS: 6 messages in all, the headers 5 (not deleted)", "anew"},
      {"a board count", [](const MvbaseCheck& t) { t.patchWord("MSGINFO.BBS", 8, 7); },
       "MSGINFO.BBS: the message counts of 1 board differ from the headers; board 2: 7, the headers 3",
       "anew"},
      {"the highest number", [](const MvbaseCheck& t) { t.patchWord("MSGINFO.BBS", 2, 4); },
       "MSGINFO.BBS: highest message 4, but the headers go up to 5", "anew"},
      {"a number", [](const MvbaseCheck& t) { t.patchWord("MSGHDR.BBS", 2 * 187, 1); },
       "1 header has message numbers that do not increase (first: record 2, message 1 after 2)",
       "Raised the numbers of 1 header that did not increase"},
      {"text outside", [](const MvbaseCheck& t) { t.patchWord("MSGHDR.BBS", 3 * 187 + 8, 500); },
       "1 header has text outside MSGTXT.BBS (first: record 3, message 4: blocks 500 to 501 of 10)",
       "Marked deleted 1 header whose text lies outside MSGTXT.BBS"},
      {"shared blocks", [](const MvbaseCheck& t) { t.patchWord("MSGHDR.BBS", 187 + 8, 0); },
       "1 header has text blocks that another header has too (first: record 1, message 2, from block 0)",
       "Gave 1 header a copy"},
      {"a torn header",
       [](const MvbaseCheck& t) { writeFile(t.file("MSGHDR.BBS"), readFile(t.file("MSGHDR.BBS")) + "torn"); },
       "MSGHDR.BBS is torn: 4 bytes after its last whole record of 187",
       "Cut the torn tail of msghdr.bbs (4 bytes)"},
      {"a torn text",
       [](const MvbaseCheck& t) { writeFile(t.file("MSGTXT.BBS"), readFile(t.file("MSGTXT.BBS")) + "xy"); },
       "MSGTXT.BBS is torn: 2 bytes", "Cut the torn tail of msgtxt.bbs (2 bytes)"},
      {"a short MSGINFO.BBS",
       [](const MvbaseCheck& t) { std::filesystem::resize_file(t.file("MSGINFO.BBS"), 400); },
       "MSGINFO.BBS has 400 bytes, not 406", "anew"},
      {"a reader's empty set",
       [](const MvbaseCheck& t) {
         // These lie empty beside the upper-case files that hold the messages. Rebuild may remove
         // them because nothing is in them; a second spelling with data has its own test below.
         for (const char* name : {"msghdr.bbs", "msgtxt.bbs", "msgidx.bbs", "msgtoidx.bbs", "lastread.bbs"})
           writeFile(t.file(name), "");
         // 406 bytes are three words and the counts of 200 boards: 6 + 2 * 200.
         writeFile(t.file("msginfo.bbs"), std::string(406, '\0'));
       },
       "MSGHDR.BBS is there under 2 spellings: MSGHDR.BBS, msghdr.bbs",
       "Removed msghdr.bbs, an empty second spelling of MSGHDR.BBS"},
      {"a scan journal",
       [](const MvbaseCheck& t) {
         mv::JournalWriter writer;
         mv::ScanJournal journal;
         journal.headers = t.file("MSGHDR.BBS");
         journal.marks = {{0, 1}};
         ASSERT_TRUE(mv::writeScanJournal(writer, t.file("merivond-scan.jnl"), journal));
         ASSERT_TRUE(writer.close());
       },
       "A scan journal is left behind (merivond-scan.jnl)", "Renamed MSGHDR.BBS to msghdr.bbs"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    // Rebuild leaves lower-case names behind. If they stayed, the next SetUp would write
    // upper-case files beside them and the row would start with two spellings.
    for (const auto& e : std::filesystem::directory_iterator(point.msgbase()))
      std::filesystem::remove(e.path());
    SetUp();
    row.damage(*this);
    CommandResult check = point.mvbase({"check"});
    EXPECT_EQ(check.exitCode, 1) << check.output;
    EXPECT_NE(check.output.find(row.found), std::string::npos) << check.output;

    CommandResult rebuild = point.mvbase({"rebuild"});
    EXPECT_EQ(rebuild.exitCode, 0) << rebuild.output;
    EXPECT_NE(rebuild.output.find(row.repaired), std::string::npos) << rebuild.output;
    EXPECT_NE(rebuild.output.find("Renamed MSGHDR.BBS to msghdr.bbs"), std::string::npos) << rebuild.output;
    check = point.mvbase({"check"});
    EXPECT_EQ(check.exitCode, 0) << check.output;
    EXPECT_TRUE(mvtest::fileExists(file("msghdr.bbs")) && !mvtest::fileExists(file("MSGHDR.BBS")));
    // Every message that could be read still can, under its number.
    for (int n = 1; n <= 5; ++n) {
      std::string line = firstLine(n);
      // Two kinds of damage cost a text. In "text outside" message 4 no longer knows its start
      // block and is marked deleted. In "shared blocks" message 2 points at block 0, where message
      // 1 starts, and so gets a copy of that text. The row "a number" loses nothing: record 2,
      // numbered 1 after a 2, is raised to 3 and reads as message 3 again.
      if (std::string(row.what) == "text outside" && n == 4) EXPECT_NE(line, "Text of message 4");
      else if (std::string(row.what) == "shared blocks" && n == 2) EXPECT_EQ(line, "Text of message 1");
      else EXPECT_EQ(line, "Text of message " + std::to_string(n)) << n;
    }
    CommandResult toss = point.merivond({"T"});
    // No row puts a packet in the inbound, so 2 is the result of a toss with nothing to do, not
    // the 88 of one that stops.
    EXPECT_EQ(toss.exitCode, 2) << toss.output;
  }
}

// When both spellings hold data, rebuild must stop with 88 before it changes either of them.
TEST_F(MvbaseCheck, RebuildRemovesNoSpellingThatHoldsData) {
  writeFile(file("msghdr.bbs"), std::string(187, 'x'));
  std::map<std::string, std::string> before;
  for (const auto& e : std::filesystem::directory_iterator(point.msgbase()))
    before[e.path()] = readFile(e.path());
  CommandResult r = point.mvbase({"rebuild"});
  EXPECT_EQ(r.exitCode, 88) << r.output;
  EXPECT_NE(r.output.find("both MSGHDR.BBS and msghdr.bbs"), std::string::npos) << r.output;
  std::map<std::string, std::string> after;
  // Lock files are left out of the comparison, since a run may create them even when it refuses to
  // work.
  for (const auto& e : std::filesystem::directory_iterator(point.msgbase()))
    if (e.path().extension() != ".lck") after[e.path()] = readFile(e.path());
  before.erase(point.msgbase() + "/merivond.lck");
  // Names and bytes are compared together, so a file removed, renamed, added or changed fails
  // here.
  EXPECT_EQ(after, before);
}

TEST_F(MvbaseCheck, SoundBaseIsLeftAlone) {
  std::string headers = readFile(file("MSGHDR.BBS"));
  CommandResult r = point.mvbase({"rebuild"});
  EXPECT_EQ(r.exitCode, 0) << r.output;
  // The headers move to the lower-case name even on a sound base, but their bytes must be the
  // same.
  EXPECT_EQ(readFile(file("msghdr.bbs")), headers);
  EXPECT_EQ(r.output.find("anew"), std::string::npos) << r.output;
}

}  // namespace
