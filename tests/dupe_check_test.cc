// The dupe check: the ring of MSGIDs on its own, and whole tosses of the real
// merivond with the check turned on or off in the point's merivond.conf.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "common/base_records.h"
#include "common/dupe_ring.h"
#include "tests/support/packet_builder.h"
#include "tests/support/point.h"

namespace {

using mvtest::echomail;
using mvtest::PacketBuilder;
using mvtest::PointDir;
using mvtest::readFile;
using mvtest::TempDir;
using mvtest::TestMessage;
using mvtest::writeFile;

// --- the ring ------------------------------------------------------------------

TEST(DupeRing, MsgidOfALine) {
  const std::pair<std::string, std::string> rows[] = {
      {"\x01MSGID: 2:250/12 1a2b3c4d", "2:250/12 1a2b3c4d"},
      {"\x01MSGID:   2:250/12 1a2b3c4d   ", "2:250/12 1a2b3c4d"},
      {"\x01MSGID:2:250/12 1", "2:250/12 1"},
      {"\x01MSGID:   ", ""},
      {"\x01REPLY: 2:250/12 1", ""},
      {"MSGID: 2:250/12 1", ""},  // no kludge line
      {"\x01msgid: 2:250/12 1", ""},
  };
  for (const auto& [line, msgid] : rows) EXPECT_EQ(mv::msgidOfLine(line), msgid) << line.substr(1);
}

TEST(DupeRing, KeysTellAreaAndMsgidApart) {
  EXPECT_EQ(mv::dupeKey("MY.ECHO", "2:250/12 1"), mv::dupeKey("MY.ECHO", "2:250/12 1"));
  EXPECT_NE(mv::dupeKey("MY.ECHO", "2:250/12 1"), mv::dupeKey("OTHER.ECHO", "2:250/12 1"));
  EXPECT_NE(mv::dupeKey("MY.ECHO", "2:250/12 1"), mv::dupeKey("MY.ECHO", "2:250/12 2"));
  EXPECT_NE(mv::dupeKey("AB", "C"), mv::dupeKey("A", "BC"));
}

// A ring of two keys: the oldest leaves as a new one comes, and comes back
// when the new one is taken back.
TEST(DupeRing, TheLastNKeysCountAndATakenBackKeyGivesItsPlaceBack) {
  TempDir dir;
  mv::DupeRing ring(dir.file(mv::kDupeRingName), 2);
  ASSERT_TRUE(ring.load().ok());
  ASSERT_TRUE(ring.prepare().ok());
  EXPECT_EQ(readFile(ring.path()), std::string("MVDUPES\0\1\0\0\0\0\0\0\0", 16));
  for (uint64_t key : {1, 2, 3}) ring.add(key);
  EXPECT_FALSE(ring.contains(1));
  EXPECT_TRUE(ring.contains(2));
  EXPECT_TRUE(ring.contains(3));
  size_t mark = ring.mark();
  ring.add(4);
  EXPECT_FALSE(ring.contains(2));
  ring.rollBack(mark);
  EXPECT_TRUE(ring.contains(2));
  EXPECT_FALSE(ring.contains(4));
  ASSERT_TRUE(ring.store().ok());
  EXPECT_EQ(ring.fileLength(), 16 + 3 * 8);
  EXPECT_EQ(static_cast<int64_t>(readFile(ring.path()).size()), ring.fileLength());

  // Read again, with two more keys: five are more than twice two, and the
  // next group's start leaves the last two.
  mv::DupeRing again(ring.path(), 2);
  ASSERT_TRUE(again.load().ok());
  EXPECT_TRUE(again.contains(3));
  EXPECT_FALSE(again.contains(1));
  again.add(5);
  again.add(6);
  ASSERT_TRUE(again.store().ok());
  ASSERT_TRUE(again.prepare().ok());
  std::string bytes = readFile(ring.path());
  ASSERT_EQ(bytes.size(), 16u + 2 * 8);
  EXPECT_EQ(bytes[16], 5);
  EXPECT_EQ(bytes[24], 6);
  EXPECT_TRUE(again.contains(5));
  EXPECT_FALSE(again.contains(3));
}

TEST(DupeRing, AKeyCutShortIsDroppedAndAForeignFileRefused) {
  TempDir dir;
  const std::string path = dir.file(mv::kDupeRingName);
  writeFile(path, std::string("MVDUPES\0\1\0\0\0\0\0\0\0", 16) + std::string("\7\0\0\0\0\0\0\0\7\0", 10));
  mv::DupeRing ring(path, 10);
  ASSERT_TRUE(ring.load().ok());
  EXPECT_TRUE(ring.contains(7));
  ASSERT_TRUE(ring.prepare().ok());
  EXPECT_EQ(readFile(path).size(), 24u);

  writeFile(path, "not a ring at all, but long enough");
  EXPECT_EQ(ring.load().message(),
            "The dupe ring " + path + " is damaged: it has no dupe ring header of format 1");
}

// --- whole tosses ------------------------------------------------------------------

// A stored message: its board, attributes and text as MSGHDR.BBS and
// MSGTXT.BBS give them.
struct Stored {
  uint8_t board;
  uint8_t attributes;
  std::string text;
};

std::vector<Stored> storedIn(const PointDir& point) {
  std::string headers = readFile(point.msgbase() + "/MSGHDR.BBS");
  std::string blocks = readFile(point.msgbase() + "/MSGTXT.BBS");
  std::vector<Stored> out;
  for (size_t at = 0; at + mv::MessageHeader::kSize <= headers.size(); at += mv::MessageHeader::kSize) {
    mv::MessageHeader h = mvtest::decodedBytes<mv::MessageHeader>(headers.substr(at));
    Stored s{h.board, h.messageAttributes, ""};
    for (size_t b = h.startBlock; b < size_t{h.startBlock} + h.blockCount; ++b)
      s.text += blocks.substr(b * 256 + 1, static_cast<uint8_t>(blocks[b * 256]));
    out.push_back(s);
  }
  return out;
}

// How often each "Body ..." line stands in the base.
std::map<std::string, int> bodiesIn(const PointDir& point) {
  std::map<std::string, int> counts;
  for (const Stored& s : storedIn(point))
    for (size_t at = s.text.find("Body "); at != std::string::npos; at = s.text.find("Body ", at + 1))
      ++counts[s.text.substr(at, s.text.find('\r', at) - at)];
  return counts;
}

void makePoint(PointDir& point, const char* settings) {
  point.createMessageBase();
  point.record.Areas[2] = {"OTHER.ECHO", 0};
  point.writeRecord();
  if (!settings) return;
  writeFile(point.path("merivond.conf"), settings);
  ASSERT_EQ(chmod(point.path("merivond.conf").c_str(), 0600), 0);
}

std::string ringPath(const PointDir& point) { return point.msgbase() + "/merivond-dupes.dat"; }

// An echomail message with a MSGID kludge (none when `serial` is empty).
TestMessage withMsgid(const std::string& tag, const std::string& serial, const std::string& body) {
  return echomail(tag, (serial.empty() ? "" : "\x01MSGID: 3250/7 " + serial + "\r") + body + "\r");
}

TEST(DupeToss, TheSameBundleTossedTwiceGivesEachMessageOnceWithTheCheckOnAndTwiceWithItOff) {
  PacketBuilder b({0, 3250, 7, 0});
  b.message(withMsgid("MY.ECHO", "00000001", "Body mine"))
      .message(withMsgid("OTHER.ECHO", "00000001", "Body other"))  // another area: no dupe
      .message(withMsgid("MY.ECHO", "", "Body without msgid"))
      .message(mvtest::netmail("\x01MSGID: 3250/7 00000009\rBody netmail\r"))
      .terminator();
  TempDir staging;
  writeFile(staging.file("1a.pkt"), b.bytes());
  ASSERT_EQ(mvtest::runCommand(staging.path(), {"/usr/bin/zip", "-q", "-j", staging.file("bundle.zip"),
                                                staging.file("1a.pkt")})
                .exitCode,
            0);
  const std::string bundle = readFile(staging.file("bundle.zip"));

  const struct {
    const char* conf;  // nullptr: no merivond.conf
    int copies;        // of each message with a MSGID
  } rows[] = {{"dupes = on\n", 1}, {"dupes = off\n", 2}, {nullptr, 2}};
  std::map<std::string, std::string> baseWithCheckOff;
  std::string outputWithCheckOff;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.conf ? row.conf : "no merivond.conf");
    PointDir point;
    makePoint(point, row.conf);
    std::string output;
    for (int toss = 0; toss < 2; ++toss) {
      writeFile(point.inbound() + "/0000FFFF.MO0", bundle);
      mvtest::CommandResult r = point.merivond({"T"});
      ASSERT_EQ(r.exitCode, 0) << r.output;
      // The point's own directory named alike for every point.
      for (size_t at = r.output.find(point.root()); at != std::string::npos; at = r.output.find(point.root()))
        r.output.replace(at, point.root().size(), "POINT");
      output += r.output;
    }
    EXPECT_EQ(bodiesIn(point),
              (std::map<std::string, int>{
                  {"Body mine", row.copies}, {"Body other", row.copies}, {"Body without msgid", 2}}));
    EXPECT_EQ(mvtest::directoryContents(point.netmail()).size(), 2u);  // netmail is never checked
    std::string log = readFile(point.logFile());
    const std::string line = "Dupe in MY.ECHO dropped: MSGID 3250/7 00000001";
    if (row.copies == 1) {
      EXPECT_NE(output.find(line + "\n"), std::string::npos) << output;
      EXPECT_NE(output.find("Dupe in OTHER.ECHO dropped: MSGID 3250/7 00000001\n"), std::string::npos);
      EXPECT_NE(log.find(line + "\r\n"), std::string::npos) << log;
      EXPECT_EQ(readFile(ringPath(point)).size(), 16u + 2 * 8);
      continue;
    }
    EXPECT_EQ(output.find("Dupe"), std::string::npos) << output;
    EXPECT_EQ(log.find("Dupe"), std::string::npos) << log;
    // The check off is the toss without it, byte for byte.
    std::map<std::string, std::string> base = mvtest::directoryContents(point.msgbase());
    base.erase("merivond.lck");
    EXPECT_EQ(base.count("merivond-dupes.dat"), 0u);
    if (!row.conf) {
      EXPECT_EQ(base, baseWithCheckOff);
      EXPECT_EQ(output, outputWithCheckOff);
    }
    baseWithCheckOff = base;
    outputWithCheckOff = output;
  }
}

// Dupes of messages of the same packet and of the group's packet before, in a
// known area and in the default area (whose texts begin with their area line),
// the tag written otherwise and the MSGID with other blanks.
TEST(DupeToss, ADupeOfTheSamePacketOrGroupIsDroppedAsWell) {
  PointDir point;
  makePoint(point, "dupes = on\n");
  PacketBuilder a({0, 3250, 7, 0});
  a.message(withMsgid("MY.ECHO", "00000001", "Body 1"))
      .message(echomail(" my.echo", "\x01MSGID:   3250/7 00000001  \rBody 1 again\r"))
      .message(withMsgid("UNKNOWN", "00000002", "Body 2"))
      .message(echomail("UNKNOWN", "\x01PID: Editor\r\x01MSGID: 3250/7 00000002\rBody 2 again\r"))
      .terminator();
  PacketBuilder b({0, 3250, 7, 0});
  b.message(withMsgid("MY.ECHO", "00000001", "Body 1 in the next packet"))
      .message(withMsgid("MY.ECHO", "00000003", "Body 3"))
      .terminator();
  writeFile(point.inbound() + "/1a.pkt", a.bytes());
  writeFile(point.inbound() + "/2b.pkt", b.bytes());
  mvtest::CommandResult r = point.merivond({"T"});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(bodiesIn(point), (std::map<std::string, int>{{"Body 1", 1}, {"Body 2", 1}, {"Body 3", 1}}));
  EXPECT_NE(r.output.find("1 MY.ECHO tossed\n"
                          "Dupe in MY.ECHO dropped: MSGID 3250/7 00000001\n"
                          "2 BAD.MAIL tossed\n"
                          "Dupe in UNKNOWN dropped: MSGID 3250/7 00000002\n"),
            std::string::npos)
      << r.output;
  EXPECT_NE(r.output.find("Dupe in MY.ECHO dropped: MSGID 3250/7 00000001\n3 MY.ECHO tossed\n"),
            std::string::npos)
      << r.output;
  std::string log = readFile(point.logFile());
  EXPECT_NE(log.find("arc: 0 pkt: 2 echo: 3 net: 0 user: 0"), std::string::npos) << log;
}

// With a dupe board the dupe is stored there, not marked for export even with
// /IO; the next toss finds it a dupe still.
TEST(DupeToss, DupesGoToTheDupeBoardWhenOneIsNamed) {
  PointDir point;
  makePoint(point, "dupes = on\ndupe board = 9\n");
  for (int toss = 0; toss < 2; ++toss) {
    writeFile(point.inbound() + "/1a.pkt", PacketBuilder({0, 3250, 7, 0})
                                               .message(withMsgid("MY.ECHO", "00000001", "Body 1"))
                                               .terminator()
                                               .bytes());
    mvtest::CommandResult r = point.merivond({"T", "/io"});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find(toss == 0 ? "1 MY.ECHO tossed\n" : "2 MY.ECHO dupe\n"), std::string::npos)
        << r.output;
  }
  std::vector<Stored> stored = storedIn(point);
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[0].board, 2);
  EXPECT_EQ(stored[0].attributes, 0x60);
  EXPECT_EQ(stored[1].board, 9);
  EXPECT_EQ(stored[1].attributes, 0);
  EXPECT_EQ(stored[1].text, stored[0].text);
  EXPECT_EQ(readFile(point.logFile()).find("Dupe"), std::string::npos);
}

// A ring of two MSGIDs: an older one is let in again once two newer ones came,
// and the file is cut back to the newest two once it holds more than four.
TEST(DupeToss, AnMsgidOlderThanTheRingIsNoDupe) {
  PointDir point;
  makePoint(point, "dupes = on\ndupe ring = 2\n");
  auto toss = [&point](const std::vector<std::string>& serials) {
    PacketBuilder b({0, 3250, 7, 0});
    for (const std::string& serial : serials) b.message(withMsgid("MY.ECHO", serial, "Body " + serial));
    writeFile(point.inbound() + "/1a.pkt", b.terminator().bytes());
    mvtest::CommandResult r = point.merivond({"T"});
    EXPECT_EQ(r.exitCode, 0) << r.output;
  };
  toss({"A", "B", "C"});
  toss({"A", "C"});  // the ring holds B and C: A comes in again, C is a dupe
  EXPECT_EQ(bodiesIn(point), (std::map<std::string, int>{{"Body A", 2}, {"Body B", 1}, {"Body C", 1}}));
  EXPECT_EQ(readFile(ringPath(point)).size(), 16u + 4 * 8);
  toss({"D", "E", "F"});
  toss({"F", "E"});  // the seven keys are cut to E and F first
  EXPECT_EQ(readFile(ringPath(point)).size(), 16u + 2 * 8);
  EXPECT_EQ(bodiesIn(point)["Body E"], 1);
  EXPECT_EQ(bodiesIn(point)["Body F"], 1);
  toss({"D"});
  EXPECT_EQ(bodiesIn(point)["Body D"], 2);
  EXPECT_EQ(readFile(ringPath(point)).size(), 16u + 3 * 8);
}

// What the toss cannot use stops it before any packet: the packets stay.
TEST(DupeToss, ASettingsFileOrRingThatCannotBeUsedStopsTheToss) {
  const struct {
    const char* what;
    const char* settings;
    unsigned mode;
    const char* ring;  // nullptr: none
    std::string message;
  } rows[] = {
      {"settings others may read", "dupes = on\n", 0644, nullptr, "merivond.conf"},
      {"bad line", "dupes = maybe\n", 0600, nullptr, "line 1: dupes must be on or off"},
      {"foreign ring", "dupes = on\n", 0600, "something else entirely",
       "/merivond-dupes.dat is damaged: it has no dupe ring header of format 1"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    PointDir point;
    makePoint(point, row.settings);
    ASSERT_EQ(chmod(point.path("merivond.conf").c_str(), row.mode), 0);
    if (row.ring) writeFile(ringPath(point), row.ring);
    const std::string packet =
        PacketBuilder({0, 3250, 7, 0}).message(withMsgid("MY.ECHO", "1", "Body 1")).terminator().bytes();
    writeFile(point.inbound() + "/1a.pkt", packet);
    mvtest::CommandResult r = point.merivond({"T"});
    EXPECT_EQ(r.exitCode, 88) << r.output;
    EXPECT_NE(r.output.find(row.message), std::string::npos) << r.output;
    EXPECT_EQ(readFile(point.inbound() + "/1a.pkt"), packet);
    EXPECT_EQ(readFile(point.msgbase() + "/MSGHDR.BBS"), "");
  }
}

}  // namespace
