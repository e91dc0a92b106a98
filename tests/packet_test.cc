/*
 * Checks packet headers and message heads byte by byte against images built by hand, then reads
 * whole packet files back. Writing goes from an address entry through makePacketHeader to encoded
 * bytes. Reading goes from PacketBuilder through a temporary file to PacketReader, which fills the
 * header on opening and then hands out words, message heads and text strictly in file order. A
 * test therefore takes the type word, the message header and the text in that order, or later
 * reads land in the wrong field. Bytes past the end read as zero, so atEnd and pastEnd are what
 * tell a cut file from a finished one.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "common/packet.h"
#include "common/packet_reader.h"
#include "platform/disk_space.h"
#include "platform/files.h"
#include "tests/support/packet_builder.h"
#include "tests/support/point.h"

namespace {

using mv::PacketHeader;
using mv::PacketOpenStatus;
using mv::PacketReader;
using mvtest::PacketBuilder;
using mvtest::putWord;
using mvtest::readFile;
using mvtest::TestMessage;
using mvtest::writeFile;

// Months count from 1 here, while the packet header counts them from 0: March goes in as 3 and is
// expected as 2 in the header.
mv::DateTime date(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
  mv::DateTime d;
  d.year = year;
  d.month = month;
  d.day = day;
  d.hour = hour;
  d.minute = minute;
  d.second = second;
  return d;
}

// Addresses are listed as zone, net, node, point. Here the point's own number is the node, 7 in
// net 3250, and the zone stays 0.
mv::AddressEntry entry2d() {
  mv::AddressEntry e;
  e.OriginText = "3250/7";
  e.Origin = {0, 3250, 7, 0};
  e.Boss = {0, 250, 12, 0};
  return e;
}

// The origin shares net 250 and node 12 with the boss and differs only in point 7, so both node
// words in the header are 12 and the point needs a field of its own.
mv::AddressEntry entry4d() {
  mv::AddressEntry e;
  e.OriginText = "2:250/12.7";
  e.Origin = {2, 250, 12, 7};
  e.Boss = {2, 250, 12, 0};
  e.FourD = true;
  return e;
}

// The header fields common to both examples: date 1991-03-05, time 21:14:09.
std::string commonImage(uint16_t origNode, uint16_t destNode, uint16_t origNet, uint16_t destNet,
                        uint16_t baud) {
  // Starting from 58 NUL bytes means that a header byte not set below is expected to be zero, so a
  // stray value in an unused field fails the comparison too.
  std::string b(58, '\0');
  putWord(b, 0, origNode);
  putWord(b, 2, destNode);
  putWord(b, 4, 1991);
  putWord(b, 6, 2);
  putWord(b, 8, 5);
  putWord(b, 10, 21);
  putWord(b, 12, 14);
  putWord(b, 14, 9);
  putWord(b, 16, baud);
  putWord(b, 18, 2);
  putWord(b, 20, origNet);
  putWord(b, 22, destNet);
  b[24] = '\x82';
  b[25] = '\x86';
  return b;
}

TEST(PacketHeader, PlainHeaderOfA2dEntry) {
  // The day comes from the first date and the time from the second. The second one carries
  // 2000-01-01 so that a header taking its year, month or day from the wrong argument would not
  // match 1991-03-05.
  PacketHeader h = mv::makePacketHeader(entry2d(), date(1991, 3, 5), date(2000, 1, 1, 21, 14, 9));
  std::string expected = commonImage(7, 12, 3250, 250, 2);
  EXPECT_EQ(mvtest::encodedBytes(h), expected);
  EXPECT_EQ(mvtest::encodedBytes(h).substr(26), std::string(32, '\0'));
  EXPECT_EQ(mvtest::decodedBytes<PacketHeader>(expected).password, std::string(8, '\0'));
}

TEST(PacketHeader, TypeTwoPlusFieldsOfA4dEntry) {
  PacketHeader h = mv::makePacketHeader(entry4d(), date(1991, 3, 5), date(2000, 1, 1, 21, 14, 9));
  std::string expected = commonImage(12, 12, 250, 250, 4);
  // Both zones are written twice, at 34 and 36 and again at 46 and 48. The origin's point 7 is at
  // 50, and the boss's point at 52 stays 0.
  putWord(expected, 34, 2);
  putWord(expected, 36, 2);
  // The capability word is stored in both byte orders: 0x0001 puts its 1 in byte 44, while the
  // swapped copy 0x0100 in the word at 40 puts it in byte 41.
  expected[41] = 1;
  expected[44] = 1;
  putWord(expected, 46, 2);
  putWord(expected, 48, 2);
  putWord(expected, 50, 7);
  EXPECT_EQ(mvtest::encodedBytes(h), expected);
  EXPECT_EQ(h.capabilityWord, 0x0001);
  EXPECT_EQ(h.capabilityCopy, 0x0100);

  PacketHeader back = mvtest::decodedBytes<PacketHeader>(expected);
  h.password = std::string(8, '\0');  // decode keeps all eight bytes
  EXPECT_EQ(back, h);
}

TEST(PacketHeader, ProductCodeAndPasswords) {
  // The password field is exactly eight bytes: shorter passwords are padded with NULs, and ten
  // characters lose the last two without an error. The padded row gives its length explicitly
  // because a string made from a plain literal would stop at the first NUL.
  const struct {
    bool fourD;
    const char* password;
    std::string bytes;
  } rows[] = {
      {false, "", std::string(8, '\0')},
      {true, "SECRET", std::string("SECRET\0\0", 8)},
      {false, "ABCDEFGH", "ABCDEFGH"},
      {true, "ABCDEFGHIJ", "ABCDEFGH"},
  };
  for (const auto& row : rows) {
    mv::AddressEntry e = row.fourD ? entry4d() : entry2d();
    e.Ts = true;
    e.PacketPassword = row.password;
    std::string b = mvtest::encodedBytes(mv::makePacketHeader(e, date(1991, 3, 5), date(1991, 3, 5)));
    // The casts keep bytes of 0x80 and above from turning negative where char is signed. Ts
    // changes byte 24 alone, from 0x82 to 0x1A, for both kinds of entry.
    EXPECT_EQ(static_cast<uint8_t>(b[24]), 0x1A) << row.password;
    EXPECT_EQ(static_cast<uint8_t>(b[25]), 0x86) << row.password;
    EXPECT_EQ(b.substr(26, 8), row.bytes) << row.password;
  }
}

TEST(PacketHeader, FileNames) {
  // A name is the route's digit, the day as one base-36 digit and the time as hhmmss. Day 10
  // becomes A, day 12 becomes C and day 31 becomes V, so route 3 on the 12th at 09:05:07 gives
  // 3C090507.PKT.
  EXPECT_EQ(mv::packetFileName(0, date(1991, 3, 1), date(1991, 3, 1, 0, 0, 0)), "01000000.PKT");
  EXPECT_EQ(mv::packetFileName(3, date(1991, 3, 12), date(1991, 3, 12, 9, 5, 7)), "3C090507.PKT");
  EXPECT_EQ(mv::packetFileName(9, date(1991, 3, 10), date(1991, 3, 10, 23, 59, 59)), "9A235959.PKT");
  EXPECT_EQ(mv::packetFileName(1, date(1991, 3, 31), date(1991, 3, 31, 12, 0, 0)), "1V120000.PKT");
  PacketHeader h = mv::makePacketHeader(entry2d(), date(1991, 3, 1), date(1991, 3, 1, 0, 0, 0));
  EXPECT_EQ(h.hour + h.minute + h.second, 0);
  EXPECT_EQ(h.day, 1);
  EXPECT_EQ(h.month, 2);
}

TEST(PackedMessage, FixedPartIsWordsAndCutStrings) {
  mv::PackedMessage m;
  m.origNode = 7;
  m.destNode = 12;
  m.origNet = 3250;
  m.destNet = 250;
  m.dateTime = "05 Mar 91  21:14:00";
  m.toUserName = "All";
  // Names keep at most 35 characters and the subject 71, each followed by its NUL, so the 40 and
  // 72 characters given here both lose their tails.
  m.fromUserName = std::string(40, 'F');
  m.subject = std::string(72, 'S');  // the most a base header holds
  std::string expected(14, '\0');
  putWord(expected, 0, 2);
  putWord(expected, 2, 7);
  putWord(expected, 4, 12);
  putWord(expected, 6, 3250);
  putWord(expected, 8, 250);
  expected += std::string("05 Mar 91  21:14:00") + '\0' + "All" + '\0' + std::string(35, 'F') + '\0' +
              std::string(71, 'S') + '\0';
  EXPECT_EQ(m.encode(), expected);

  // A NUL inside a string ends it there: the reader must find the next field
  // right behind it.
  m.dateTime = std::string("05 Mar 91\0  21:14:00", 20);
  m.toUserName = std::string("Al\0l", 4);
  m.fromUserName = std::string("Joe\0Point", 9);
  m.subject = std::string("\0Hi", 3);
  // The 14 bytes of words are unchanged. The strings shrink to 18 bytes, the last of them the lone
  // NUL of a subject that starts with one.
  EXPECT_EQ(m.encode(), expected.substr(0, 14) + std::string("05 Mar 91\0Al\0Joe\0\0", 18));
}

// A packet file in a temporary directory, opened by a reader.
struct OpenedPacket {
  // The directory must be declared before the path, whose initializer uses it. The reader comes
  // after both and is therefore destroyed before the directory.
  mvtest::TempDir dir;
  std::string path = dir.file("test.pkt");
  PacketReader reader;
  PacketHeader header;
  explicit OpenedPacket(const std::string& bytes, PacketOpenStatus expected = PacketOpenStatus::kOpened) {
    writeFile(path, bytes);
    // A fatal assertion cannot be used in a constructor because it returns a value, so a failed
    // open is recorded and the test goes on.
    EXPECT_EQ(reader.openPacket(path, header), expected);
  }
};

TEST(PacketReader, ReadsHeaderMessagesAndTheTerminator) {
  PacketBuilder b({2, 250, 12, 7}, "secret");
  TestMessage first = mvtest::echomail("MY.ECHO", "Hello\r\n");
  first.attribute = 0x0101;
  first.cost = 9;
  b.message(first).message(mvtest::netmail("")).terminator();
  OpenedPacket p(b.bytes());
  EXPECT_EQ(p.header.destNode, 12);
  EXPECT_EQ(p.header.destNet, 250);
  EXPECT_EQ(p.header.destZone4d, 2);
  EXPECT_EQ(p.header.destPoint, 7);
  EXPECT_EQ(p.header.password, std::string("secret\0\0", 8));

  // The caller takes the type word itself, and readMessageHeader starts behind it. After the
  // header the reader stands at the text, whose AREA line is ordinary text to it.
  EXPECT_EQ(p.reader.readWord(), 2);
  mv::PackedMessage m = p.reader.readMessageHeader();
  EXPECT_EQ(m.origNode, first.origNode);
  EXPECT_EQ(m.destNode, first.destNode);
  EXPECT_EQ(m.origNet, first.origNet);
  EXPECT_EQ(m.destNet, first.destNet);
  EXPECT_EQ(m.attribute, 0x0101);
  EXPECT_EQ(m.cost, 9);
  EXPECT_EQ(m.dateTime, first.dateTime);
  EXPECT_EQ(m.toUserName, first.toUserName);
  EXPECT_EQ(m.fromUserName, first.fromUserName);
  EXPECT_EQ(m.subject, first.subject);
  EXPECT_EQ(p.reader.readString(), "AREA:MY.ECHO\rHello\r\n");

  EXPECT_EQ(p.reader.readWord(), 2);
  m = p.reader.readMessageHeader();
  EXPECT_EQ(m.toUserName, "Point Sysop");
  EXPECT_EQ(p.reader.readByte(), 0);  // empty text
  EXPECT_FALSE(p.reader.atEnd());
  EXPECT_EQ(p.reader.readWord(), 0);  // the terminator, four zero bytes from the builder
  EXPECT_EQ(p.reader.readWord(), 0);
  // Having read the last byte is not the same as having read too far: atEnd turns true here, while
  // pastEnd stays false until a read finds nothing left.
  EXPECT_TRUE(p.reader.atEnd());
  EXPECT_FALSE(p.reader.pastEnd());
  p.reader.closePacket();
  EXPECT_EQ(readFile(p.path), b.bytes());  // read, never written
}

TEST(PacketReader, StringsAreCutToTheirCapacities) {
  PacketBuilder b({0, 250, 12, 0});
  TestMessage m;
  m.dateTime = std::string(30, 'D');
  m.toUserName = std::string(50, 'T');
  m.fromUserName = std::string(36, 'F');
  m.subject = std::string(100, 'S');
  m.text = std::string(300, 'x');
  b.message(m).message(mvtest::netmail("next")).terminator();
  OpenedPacket p(b.bytes());
  EXPECT_EQ(p.reader.readWord(), 2);
  mv::PackedMessage read = p.reader.readMessageHeader();
  // What exceeds a capacity is skipped up to the NUL, so the next field still starts in the right
  // place. The sender's 36 characters fit exactly and come back whole.
  EXPECT_EQ(read.dateTime, std::string(20, 'D'));
  EXPECT_EQ(read.toUserName, std::string(36, 'T'));
  EXPECT_EQ(read.fromUserName, std::string(36, 'F'));
  EXPECT_EQ(read.subject, std::string(72, 'S'));
  EXPECT_EQ(p.reader.readString(), std::string(255, 'x'));  // the rest is dropped, up to the NUL
  EXPECT_EQ(p.reader.readWord(), 2);
  p.reader.readMessageHeader();
  EXPECT_EQ(p.reader.readString(), "next");
}

TEST(PacketReader, LongTextsCrossTheBufferBoundary) {
  std::string text;
  // The running alphabet makes a byte lost or repeated at a buffer refill visible, which a text of
  // one repeated letter would show only by its length.
  for (int i = 0; text.size() < 20000; ++i) text += static_cast<char>('a' + i % 26);
  PacketBuilder b({0, 250, 12, 0});
  b.message(mvtest::netmail(text)).message(mvtest::netmail("after")).terminator();
  OpenedPacket p(b.bytes());
  EXPECT_EQ(p.reader.readWord(), 2);
  p.reader.readMessageHeader();
  // The text is taken byte by byte up to its NUL because readString would keep only 255 characters
  // of it.
  std::string read;
  while (uint8_t c = p.reader.readByte()) read += static_cast<char>(c);
  EXPECT_EQ(read, text);
  EXPECT_EQ(p.reader.readWord(), 2);
  p.reader.readMessageHeader();
  EXPECT_EQ(p.reader.readString(), "after");
  EXPECT_EQ(p.reader.readWord(), 0);
}

TEST(PacketReader, TruncatedPacketsYieldZerosPastTheEndAndSaySo) {
  PacketBuilder b({2, 250, 12, 7}, "PW");
  b.message(mvtest::echomail("MY.ECHO", "Some text\r")).terminator();
  const mvtest::MessageOffsets& o = b.offsets()[0];
  const struct {
    const char* where;
    size_t length;
    bool cutShort;  // the file ends inside the message
  } cuts[] = {{"header", 30, false},           {"header only", 58, false}, {"type word", o.start + 1, true},
              {"string", o.subject + 2, true}, {"text", o.text + 8, true}, {"no terminator", o.end, false}};
  for (const auto& cut : cuts) {
    SCOPED_TRACE(cut.where);
    OpenedPacket p(b.truncatedAt(cut.length),
                   cut.length < 58 ? PacketOpenStatus::kShortHeader : PacketOpenStatus::kOpened);
    EXPECT_EQ(mv::fileSize(p.path), static_cast<int64_t>(cut.length));
    EXPECT_EQ(p.reader.atEnd(), cut.length <= o.start);
    uint16_t type = p.reader.readWord();
    if (cut.length <= o.start) {
      EXPECT_EQ(type, 0);
      if (cut.length < 58) {  // the zone and point at 48 and 52 were cut off
        // A short header is still decoded: the net at 22 lies within the 30 bytes kept, and fields
        // beyond them come out as zero.
        EXPECT_EQ(p.header.destNet, 250);
        EXPECT_EQ(p.header.destZone4d, 0);
        EXPECT_EQ(p.header.destPoint, 0);
      }
    } else {
      // This holds even when only the first byte of the type word is left: the low byte 2 is there
      // and the missing high byte reads as 0.
      EXPECT_EQ(type, 2);
      p.reader.readMessageHeader();
      std::string text = p.reader.readString();
      // The expected length leaves out the closing NUL. A cut before the text makes both minimums
      // equal and gives an empty string, and a cut eight bytes into it gives "AREA:MY.".
      EXPECT_EQ(text,
                b.bytes().substr(o.text, std::min(cut.length, o.end - 1) - std::min(cut.length, o.text)));
      EXPECT_EQ(p.reader.pastEnd(), cut.cutShort);
      EXPECT_TRUE(p.reader.atEnd());
    }
    // Reading on must stay harmless however long it lasts. The fatal assertion stops at the first
    // wrong byte instead of reporting thousands.
    for (int i = 0; i < 5000; ++i) ASSERT_EQ(p.reader.readByte(), 0);
    EXPECT_TRUE(p.reader.pastEnd());
    // A file that ends early is no read error, so the status stays empty and only pastEnd reports
    // it.
    EXPECT_TRUE(p.reader.status().message().empty());
  }
}

TEST(PacketReader, OpenFailures) {
  mvtest::TempDir dir;
  PacketReader reader;
  PacketHeader header;
  EXPECT_EQ(reader.openPacket(dir.file("missing.pkt"), header), PacketOpenStatus::kCannotOpen);
  mvtest::makeDirectory(dir.file("dir.pkt"));
  EXPECT_EQ(reader.openPacket(dir.file("dir.pkt"), header), PacketOpenStatus::kCannotOpen);
  // A link is refused, never followed: it could lead anywhere.
  writeFile(dir.file("target"), PacketBuilder({0, 250, 12, 0}).terminator().bytes());
  ASSERT_EQ(symlink(dir.file("target").c_str(), dir.file("link.pkt").c_str()), 0);
  EXPECT_EQ(reader.openPacket(dir.file("link.pkt"), header), PacketOpenStatus::kRefused);
  EXPECT_EQ(reader.status().message(), "it is a symbolic link");

  // A sparse packet larger than a third of the free space is refused. The
  // packet's directory is where the space counts. As large as all the free
  // space, so that what other programs free meanwhile changes nothing.
  std::string huge = dir.file("huge.pkt");
  // The file has to exist before truncate can stretch it, and stretching gives it a size without
  // filling the disk.
  writeFile(huge, "");
  off_t size = static_cast<off_t>(mv::freeSpaceOf(dir.path()));
  if (truncate(huge.c_str(), size) != 0) GTEST_SKIP() << "no sparse file of that size here";
  EXPECT_EQ(reader.openPacket(huge, header), PacketOpenStatus::kInsufficientSpace);
  EXPECT_EQ(mv::fileSize(huge), size);
}

}  // namespace
