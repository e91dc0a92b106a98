/*
 * Checks the message base files byte by byte. The record tests compare encoded and decoded
 * structures with byte strings built by hand. The MessageBase tests then write a base in a
 * temporary directory in the order openBase, beginText, appendText, finishText, storeMessage,
 * closeBase, and read the raw files back after closing, because stored messages may sit in a
 * buffer until then. The ScanBase tests read such files through windows and clear export marks in
 * place. Sizes recur throughout: 187 bytes a header, 256 a text block, 3 an index entry, 36 a
 * to-index entry and 406 the info record.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "common/base_writer.h"
#include "common/scan_base.h"
#include "tests/support/base_builder.h"
#include "tests/support/packet_builder.h"
#include "tests/support/point.h"
#include "tests/support/point_record.h"
#include "tests/support/writer_append.h"

namespace {

using mv::BaseFileNames;
using mv::BaseFull;
using mv::BaseOpenStatus;
using mv::MessageBase;
using mv::MessageHeader;
using mv::TextBlock;
using mvtest::pstring;
using mvtest::putBytes;
using mvtest::putWord;
using mvtest::readFile;
using mvtest::wordAt;
using mvtest::writeFile;

// The text of block n as the base reads it back.
std::string blockText(MessageBase& mb, uint32_t n) {
  // The check is an EXPECT because the ASSERT macros of GoogleTest return without a value and so
  // can not stand in a function that returns a string. After a failed read the caller still gets
  // whatever the block holds.
  TextBlock block;
  EXPECT_TRUE(mb.readTextBlock(n, block));
  return std::string(block.text());
}

// Lays the 187 bytes out by offset: ten words at 0 to 19, then single bytes and the word at 22,
// then the texts. A text field takes its length byte plus its capacity, so the date at 33 with
// capacity 8 ends at 41 and the next field begins at 42; the last one at 114 takes 73 bytes and
// ends at 187.
std::string headerImage() {
  std::string b(187, '\0');
  const uint16_t words[] = {4711, 12, 13, 3, 100, 2, 250, 12, 3250, 7};
  for (size_t i = 0; i < 10; ++i) putWord(b, 2 * i, words[i]);
  b[20] = 2;
  b[21] = 3;
  putWord(b, 22, 55);
  b[24] = 0x61;
  b[25] = 0x81;
  b[26] = static_cast<char>(200);
  putBytes(b, 27, pstring("21:14", 5));
  putBytes(b, 33, pstring("03-05-91", 8));
  putBytes(b, 42, pstring("All", 35));
  putBytes(b, 78, pstring(std::string(35, 'F'), 35));
  putBytes(b, 114, pstring("Subject line", 72));
  return b;
}

// Holds the same values as headerImage(), field for field, so a change to one needs the same
// change in the other. The sender has exactly 35 characters and fills its field, which leaves no
// padding to hide an offset that is one byte out.
MessageHeader sampleHeader() {
  MessageHeader h;
  h.messageNumber = 4711;
  h.previousReply = 12;
  h.nextReply = 13;
  h.timesRead = 3;
  h.startBlock = 100;
  h.blockCount = 2;
  h.destNet = 250;
  h.destNode = 12;
  h.origNet = 3250;
  h.origNode = 7;
  h.destZone = 2;
  h.origZone = 3;
  h.cost = 55;
  h.messageAttributes = 0x61;
  h.netAttributes = 0x81;
  h.board = 200;
  h.postTime = "21:14";
  h.postDate = "03-05-91";
  h.whoTo = "All";
  h.whoFrom = std::string(35, 'F');
  h.subject = "Subject line";
  return h;
}

// Encoding and decoding are each compared with the fixed image and not merely with each other,
// since the same wrong offset in both would pass a round trip.
TEST(MessageBaseRecords, HeaderMatchesItsByteImage) {
  EXPECT_EQ(mvtest::encodedBytes(sampleHeader()), headerImage());
  EXPECT_EQ(mvtest::decodedBytes<MessageHeader>(headerImage()), sampleHeader());
}

// Writing cuts 40 characters to 35 and 80 to 72, with the length byte giving the cut size. Reading
// must not believe a length byte larger than its field, or the text would run on into the next
// fields.
TEST(MessageBaseRecords, OverlongTextsAreCutAndDamagedLengthBytesClamped) {
  MessageHeader h;
  h.whoTo = std::string(40, 'T');
  h.subject = std::string(80, 'S');
  std::string b = mvtest::encodedBytes(h);
  EXPECT_EQ(b.substr(42, 36), pstring(std::string(35, 'T'), 35));
  EXPECT_EQ(b.substr(114, 73), pstring(std::string(72, 'S'), 72));

  b[42] = static_cast<char>(200);  // length byte beyond the capacity
  // The time field at 27 holds five characters, so a length of 9 has to come back as 5. Only the
  // size is checked, as the header was encoded without a time.
  b[27] = static_cast<char>(9);
  MessageHeader back = mvtest::decodedBytes<MessageHeader>(b);
  EXPECT_EQ(back.whoTo, std::string(35, 'T'));
  EXPECT_EQ(back.postTime.size(), 5u);
}

TEST(MessageBaseRecords, IndexEntriesInfoAndLastRead) {
  // Words are stored low byte first, so 0x1234 becomes 34 12 and the board follows as the third
  // byte.
  EXPECT_EQ(mvtest::encodedBytes(mv::MessageIndexEntry{0x1234, 7}), std::string("\x34\x12\x07", 3));
  EXPECT_EQ(mvtest::decodedBytes<mv::MessageIndexEntry>(std::string("\x34\x12\x07", 3)),
            (mv::MessageIndexEntry{0x1234, 7}));
  EXPECT_EQ(mvtest::encodedBytes(mv::ToIndexEntry{"Joe Smith"}), pstring("Joe Smith", 35));

  // Three words and 200 board counts make 406 bytes. The count of board b lies at 6 + 2 * (b - 1),
  // which gives 18 for board 7 and 404 for board 200, and its place in boardCounts is b - 1.
  std::string info(406, '\0');
  putWord(info, 0, 1);
  putWord(info, 2, 900);
  putWord(info, 4, 850);
  putWord(info, 18, 33);  // board 7
  putWord(info, 404, 9);  // board 200
  mv::MessageInfo m = mvtest::decodedBytes<mv::MessageInfo>(info);
  EXPECT_EQ(m.lowMessage, 1);
  EXPECT_EQ(m.highMessage, 900);
  EXPECT_EQ(m.totalMessages, 850);
  EXPECT_EQ(m.boardCounts[6], 33);
  EXPECT_EQ(m.boardCounts[199], 9);
  EXPECT_EQ(mvtest::encodedBytes(m), info);

  mv::LastReadRecord lastRead;
  lastRead.lastRead.fill(1);
  std::string ones;
  // The length 2 is given because the literal holds a NUL, at which a string made from the bare
  // pointer would end after one byte.
  for (int i = 0; i < 200; ++i) ones += std::string("\x01\x00", 2);
  EXPECT_EQ(mvtest::encodedBytes(lastRead), ones);
  EXPECT_EQ(mvtest::decodedBytes<mv::LastReadRecord>(ones), lastRead);
}

TEST(MessageBaseRecords, TextBlockFillsUnusedCharactersWithNul) {
  TextBlock block;
  // Every character is set before the length is cut to 3, so stale characters behind the length
  // would show up in the encoded block if the encoder copied them. One length byte, three
  // characters and 252 NULs make the 256.
  block.characters.fill('x');
  block.length = 3;
  std::string b = mvtest::encodedBytes(block);
  EXPECT_EQ(b, std::string("\x03xxx") + std::string(252, '\0'));
  EXPECT_EQ(mvtest::decodedBytes<TextBlock>(b).text(), "xxx");
}

// An empty base in a temporary directory, as the setup program creates it.
struct BaseDir {
  // Has to stay declared before names, whose initializer calls dir.file(); members are initialized
  // in the order of their declaration.
  mvtest::TempDir dir;
  BaseFileNames names{dir.file("MSGHDR.BBS"),   dir.file("MSGTXT.BBS"),  dir.file("MSGIDX.BBS"),
                      dir.file("MSGTOIDX.BBS"), dir.file("MSGINFO.BBS"), dir.file("ECHOMAIL.BBS")};
  BaseDir() { mvtest::writeEmptyBase(dir.path()); }
  // Gives the whole contents of five files in a fixed order, so that two snapshots can be compared
  // with ==. ECHOMAIL.BBS is not among them.
  std::vector<std::string> snapshot() const {
    std::vector<std::string> files;
    for (const std::string* f : {&names.header, &names.text, &names.index, &names.toIndex, &names.info})
      files.push_back(readFile(*f));
    return files;
  }
  std::string text() const { return readFile(names.text); }
  // Reads the file anew on each call, so it shows what is on disk and not what a MessageBase still
  // buffers. A torn last block comes back shorter than 256 bytes, and a start beyond the end of
  // the file makes substr throw.
  std::string block(uint32_t n) const { return text().substr(n * 256, 256); }
};

// Leaves the message number, start block and block count alone, because storeMessage fills them
// into the header it is given.
MessageHeader tossedHeader(uint8_t board, const std::string& whoTo = "All") {
  MessageHeader h;
  h.board = board;
  h.whoTo = whoTo;
  h.whoFrom = "Joe";
  h.subject = "Hi";
  h.postDate = "03-05-91";
  h.postTime = "21:14";
  return h;
}

// Stores one message whose text is `text` (no line end added).
uint16_t store(MessageBase& base, const std::string& text, uint8_t board = 1) {
  // The text has to be complete before its header is stored, since the header records where the
  // text begins and how many blocks it takes. The number returned is the one storeMessage put into
  // h.
  base.beginText();
  EXPECT_TRUE(base.appendText(text, false));
  EXPECT_TRUE(base.finishText());
  MessageHeader h = tossedHeader(board);
  EXPECT_TRUE(base.storeMessage(h));
  return h.messageNumber;
}

// In a new base the blocks count from 0 but the message numbers from 1. The header is passed by
// reference and comes back filled in, which lets the encoded h serve as the expected header file
// further down.
TEST(MessageBase, FirstMessageOfANewBase) {
  BaseDir base;
  MessageBase mb;
  ASSERT_EQ(mb.openBase(base.names), BaseOpenStatus::kOpened);
  mb.beginText();
  ASSERT_TRUE(mb.appendText("Hello", true));
  ASSERT_TRUE(mb.finishText());
  EXPECT_EQ(mb.startBlock(), 0);
  EXPECT_EQ(mb.blockCount(), 1);
  MessageHeader h = tossedHeader(7, "Joe Smith");
  ASSERT_TRUE(mb.storeMessage(h));
  EXPECT_EQ(h.messageNumber, 1);
  EXPECT_EQ(h.startBlock, 0);
  EXPECT_EQ(h.blockCount, 1);
  ASSERT_TRUE(mb.closeBase());

  // The line end asked for with true is CR LF, so five letters become seven characters: one length
  // byte, seven characters and 248 NULs fill the block.
  EXPECT_EQ(base.text(), std::string("\x07Hello\r\n") + std::string(248, '\0'));
  EXPECT_EQ(readFile(base.names.header), mvtest::encodedBytes(h));
  EXPECT_EQ(readFile(base.names.index), std::string("\x01\x00\x07", 3));
  EXPECT_EQ(readFile(base.names.toIndex), pstring("Joe Smith", 35));
  std::string info = readFile(base.names.info);
  ASSERT_EQ(info.size(), 406u);
  EXPECT_EQ(wordAt(info, 0), 0);  // lowMessage untouched
  EXPECT_EQ(wordAt(info, 2), 1);
  EXPECT_EQ(wordAt(info, 4), 1);
  EXPECT_EQ(wordAt(info, 18), 1);  // board 7
  // Bytes 6 to 17 are the counts of boards 1 to 6 and those from 20 on belong to boards 8 to 200,
  // so no other board's count may have moved.
  EXPECT_EQ(info.substr(6, 12) + info.substr(20), std::string(12 + 386, '\0'));
}

// A block carries 255 characters behind its length byte. Text of 255 characters must therefore
// fill one block without opening an empty second one, while 256 characters need two. Each message
// starts in a block of its own, which puts the three at blocks 0, 1 and 3.
TEST(MessageBase, TextPackingAtBlockBoundaries) {
  BaseDir base;
  MessageBase mb;
  ASSERT_EQ(mb.openBase(base.names), BaseOpenStatus::kOpened);
  const std::string a255(255, 'a');
  const std::string b256 = std::string(255, 'b') + "B";
  const std::string line254(254, 'c');

  mb.beginText();
  ASSERT_TRUE(mb.appendText(a255, false));
  ASSERT_TRUE(mb.finishText());
  EXPECT_EQ(mb.blockCount(), 1);
  MessageHeader h = tossedHeader(1);
  ASSERT_TRUE(mb.storeMessage(h));

  mb.beginText();
  ASSERT_TRUE(mb.appendText(b256, false));
  ASSERT_TRUE(mb.finishText());
  EXPECT_EQ(mb.startBlock(), 1);
  EXPECT_EQ(mb.blockCount(), 2);
  ASSERT_TRUE(mb.storeMessage(h));

  mb.beginText();
  ASSERT_TRUE(mb.appendText(line254, true));  // CR is the 255th character, LF opens the next block
  ASSERT_TRUE(mb.finishText());
  EXPECT_EQ(mb.startBlock(), 3);
  EXPECT_EQ(mb.blockCount(), 2);
  ASSERT_TRUE(mb.storeMessage(h));

  mb.beginText();
  ASSERT_TRUE(mb.finishText());  // nothing appended: no block
  EXPECT_EQ(mb.blockCount(), 0);
  ASSERT_TRUE(mb.closeBase());

  EXPECT_EQ(base.text().size(), 5u * 256);
  EXPECT_EQ(base.block(0), "\xFF" + a255);
  EXPECT_EQ(base.block(1), "\xFF" + std::string(255, 'b'));
  // The literal is split after \x01 because B is a hexadecimal digit and would otherwise be read
  // as part of the escape.
  EXPECT_EQ(base.block(2), std::string("\x01"
                                       "B") +
                               std::string(254, '\0'));
  EXPECT_EQ(base.block(3), "\xFF" + line254 + "\r");
  EXPECT_EQ(base.block(4), std::string("\x01\n") + std::string(254, '\0'));
}

// Header, index and to-index files hold one record for each message. If their counts differ,
// record k of one no longer belongs to record k of another, so opening refuses the base.
TEST(MessageBase, CountsThatDisagreeRefuseTheBaseAndLeaveItUntouched) {
  BaseDir base;
  {
    // The inner scopes destroy each MessageBase before the files are read again, so anything a
    // destructor wrote would be seen as well.
    MessageBase mb;
    ASSERT_EQ(mb.openBase(base.names), BaseOpenStatus::kOpened);
    store(mb, "one\r\n", 3);
    store(mb, "two\r\n", 3);
    ASSERT_TRUE(mb.closeBase());
  }
  std::string index = readFile(base.names.index);
  writeFile(base.names.index, index.substr(0, 3));  // one record short
  std::vector<std::string> before = base.snapshot();
  {
    MessageBase mb;
    EXPECT_EQ(mb.openBase(base.names), BaseOpenStatus::kCountsDisagree);
    EXPECT_FALSE(mb.isOpen());
  }
  EXPECT_EQ(base.snapshot(), before);

  writeFile(base.names.index, index);
  // With the index restored, one extra record of 36 bytes gives three to-index entries against two
  // headers, the opposite case of a file that is too long.
  writeFile(base.names.toIndex, readFile(base.names.toIndex) + std::string(36, 'x'));
  MessageBase mb;
  EXPECT_EQ(mb.openBase(base.names), BaseOpenStatus::kCountsDisagree);

  unlink(base.names.info.c_str());
  // Cutting the to-index back to 72 bytes, two entries, makes the counts agree again. The removed
  // info file is then the only reason left to refuse, and it gives a different status.
  writeFile(base.names.toIndex, readFile(base.names.toIndex).substr(0, 72));
  EXPECT_EQ(mb.openBase(base.names), BaseOpenStatus::kCannotOpen);
}

// Every file holds one whole record and part of a second. Rounded down, the counts are 1 each and
// agree, so the base opens. The new message must start at the record boundary and not at the end
// of the file, or each later record would be shifted by the torn bytes.
TEST(MessageBase, TornLastRecordsAreCountedDownAndOverwritten) {
  BaseDir base;
  writeFile(base.names.header, std::string(187 + 50, 'h'));
  writeFile(base.names.index, std::string(3 + 2, 'i'));
  writeFile(base.names.toIndex, std::string(36 + 20, 't'));
  writeFile(base.names.text, std::string(256 + 100, 'x'));
  MessageBase mb;
  ASSERT_EQ(mb.openBase(base.names), BaseOpenStatus::kOpened);
  EXPECT_EQ(mb.headerCount(), 1u);
  store(mb, "text");
  ASSERT_TRUE(mb.closeBase());
  std::string header = readFile(base.names.header);
  ASSERT_EQ(header.size(), 2u * 187);
  MessageHeader h = mvtest::decodedBytes<MessageHeader>(header.substr(187));
  EXPECT_EQ(h.startBlock, 1);
  EXPECT_EQ(readFile(base.names.index).size(), 6u);
  EXPECT_EQ(readFile(base.names.toIndex).size(), 72u);
  EXPECT_EQ(base.block(1), std::string("\x04text") + std::string(251, '\0'));
}

TEST(MessageBase, CopyReadsBlocksStillBufferedAndAlreadyWritten) {
  BaseDir base;
  MessageBase mb;
  ASSERT_EQ(mb.openBase(base.names), BaseOpenStatus::kOpened);
  store(mb, "short\r\n");  // block 0, still in the buffer
  EXPECT_EQ(blockText(mb, 0), "short\r\n");

  // 300 blocks: more than the write buffer holds, so part is on disk already
  // while the copy reads it and its own blocks go into the buffer.
  std::string big;
  // The loop overshoots and resize cuts the text to 76500 characters, so it fills exactly 300
  // blocks and the copy starts at block 301.
  for (int i = 0; big.size() < 300 * 255; ++i) big += "line " + std::to_string(i) + "\r\n";
  big.resize(300 * 255);
  store(mb, big);  // blocks 1 .. 300

  mb.beginText();
  ASSERT_TRUE(mb.appendText("AREA: X", true));
  // The line in front of the copy takes nine characters with its line end. Each block of 255
  // characters read back is thus appended across a block boundary, and the copy needs 301 blocks
  // instead of 300.
  for (uint32_t n = 1; n <= 300; ++n) ASSERT_TRUE(mb.appendText(blockText(mb, n), false));
  ASSERT_TRUE(mb.finishText());
  MessageHeader copy = tossedHeader(5);
  ASSERT_TRUE(mb.storeMessage(copy));
  EXPECT_EQ(copy.messageNumber, 3);
  EXPECT_EQ(copy.startBlock, 301);
  ASSERT_TRUE(mb.closeBase());

  std::string text = base.text();
  std::string stored;
  // Joins the characters of the copy's blocks by their length bytes. The cast to uint8_t matters
  // where char is signed: a full block's length byte 0xFF would become -1 and substr would take
  // the rest of the file.
  for (uint32_t n = copy.startBlock; n < copy.startBlock + copy.blockCount; ++n)
    stored.append(text.substr(n * 256 + 1, static_cast<uint8_t>(text[n * 256])));
  EXPECT_EQ(stored, "AREA: X\r\n" + big);
}

TEST(MessageBase, ManyMessagesKeepTheThreeFilesInStep) {
  BaseDir base;
  {
    MessageBase mb;
    ASSERT_EQ(mb.openBase(base.names), BaseOpenStatus::kOpened);
    for (int i = 0; i < 1000; ++i) store(mb, "m" + std::to_string(i), static_cast<uint8_t>(1 + i % 200));
    ASSERT_TRUE(mb.closeBase());
  }
  MessageBase mb;
  // A second MessageBase opens the files, so the counts checked here come from disk and not from
  // the memory of the one that wrote them.
  ASSERT_EQ(mb.openBase(base.names), BaseOpenStatus::kOpened);
  EXPECT_EQ(mb.headerCount(), 1000u);
  EXPECT_EQ(mb.info().highMessage, 1000);
  // A thousand messages spread in turn over boards 1 to 200 leave five on each.
  EXPECT_EQ(mb.info().boardCounts[0], 5);
  std::string headers = readFile(base.names.header);
  std::string index = readFile(base.names.index);
  // Each text fits in one block, so record k has number k + 1 and starts at block k. For k = 999
  // that is number 1000 on board 1 + 999 % 200 = 200.
  for (int k : {0, 127, 128, 999}) {
    MessageHeader h = mvtest::decodedBytes<MessageHeader>(headers.substr(k * 187, 187));
    EXPECT_EQ(h.messageNumber, k + 1);
    EXPECT_EQ(h.startBlock, k);
    EXPECT_EQ(mvtest::decodedBytes<mv::MessageIndexEntry>(index.substr(k * 3, 3)),
              (mv::MessageIndexEntry{static_cast<uint16_t>(k + 1), static_cast<uint8_t>(1 + k % 200)}));
    EXPECT_EQ(blockText(mb, k), "m" + std::to_string(k));
  }
}

// The writer against the record layouts written out independently: the same
// messages give the same five files, stored into a new base and appended to it.
TEST(MessageBase, StoresWhatTheRecordLayoutsSay) {
  // The cases cover texts and names longer than their fields, an empty text, a text of exactly one
  // block, and boards 0 and 201, which lie just outside the 200 board counts.
  const std::vector<mvtest::BaseMessage> stored = {
      {.board = 1, .attributes = 0, .text = "Short\r"},
      {.board = 200,
       .attributes = 0x21,
       .text = std::string(600, 'x'),
       .whoTo = std::string(40, 't'),
       .subject = std::string(80, 's'),
       .previousReply = 7,
       .nextReply = 9,
       .timesRead = 4,
       .netAttributes = 0x12},
      {.board = 0, .text = ""},
      {.board = 201, .text = std::string(255, 'y')},
  };
  const std::vector<mvtest::BaseMessage> appended = {
      {.board = 3, .text = std::string(256, 'z'), .whoFrom = "Anna Point", .postDate = "12-21-26"}};
  mvtest::PointDir point;
  point.createMessageBase();
  mvtest::TempDir expected;
  mvtest::BaseBuilder builder;
  // The first round compares a base that was new, the second the same base after it was opened
  // again and added to. Both sides must get the same messages in the same order, since numbers and
  // start blocks depend on it.
  for (const auto* messages : {&stored, &appended}) {
    mvtest::appendThroughBaseWriter(point, *messages);
    for (const mvtest::BaseMessage& m : *messages) builder.add(m);
    builder.append(expected.path());
    for (const char* name : {"MSGHDR.BBS", "MSGTXT.BBS", "MSGIDX.BBS", "MSGTOIDX.BBS", "MSGINFO.BBS"})
      EXPECT_EQ(readFile(point.msgbase() + "/" + name), readFile(expected.file(name))) << name;
  }
}

TEST(MessageBase, LeavingWithoutCloseWritesNothingMore) {
  BaseDir base;
  std::vector<std::string> before = base.snapshot();
  {
    // The message is small enough to stay in the buffer, and the end of the scope destroys the
    // base without closeBase. A destructor that flushed would put records on disk after a failed
    // packet was to be taken back.
    MessageBase mb;
    ASSERT_EQ(mb.openBase(base.names), BaseOpenStatus::kOpened);
    store(mb, "taken back", 2);
  }  // a failed packet unwinds without closeBase; its journal takes back the rest
  EXPECT_EQ(base.snapshot(), before);
}

// The cut keeps file lengths in bytes, torn ends included: 187 + 5 gives 192 and the text stays at
// 300, not rounded to 256. It still holds these values after a message was stored and the base
// closed. An info file of the wrong size does not stop the opening and is kept in the cut as it
// was.
TEST(MessageBase, TheCutIsWhatTheFilesHeldAtOpening) {
  BaseDir base;
  writeFile(base.names.header, std::string(187 + 5, 'h'));
  writeFile(base.names.index, std::string(3, 'i'));
  writeFile(base.names.toIndex, std::string(36, 't'));
  writeFile(base.names.text, std::string(300, 'x'));
  writeFile(base.names.info, "short");
  MessageBase mb;
  ASSERT_EQ(mb.openBase(base.names), BaseOpenStatus::kOpened);
  store(mb, "more");
  ASSERT_TRUE(mb.closeBase());
  EXPECT_EQ(mb.cut(), (mv::BaseCut{192, 300, 3, 36, "short"}));
  EXPECT_EQ(readFile(base.names.info).size(), 406u);  // written whole on closing
}

// Message numbers are 16 bits wide. With 65534 as the highest number one more message fits; the
// next would wrap to 0. The info record may claim more messages than there are headers, since
// opening does not refuse that.
TEST(MessageBase, NumberLimitRefusesWithoutLosingStoredMessages) {
  BaseDir base;
  std::string info(406, '\0');
  putWord(info, 2, 65534);
  putWord(info, 4, 65534);
  writeFile(base.names.info, info);
  MessageBase mb;
  ASSERT_EQ(mb.openBase(base.names), BaseOpenStatus::kOpened);
  EXPECT_EQ(store(mb, "last one"), 65535);

  mb.beginText();
  ASSERT_TRUE(mb.appendText("refused", true));
  ASSERT_TRUE(mb.finishText());
  MessageHeader h = tossedHeader(1);
  // The text went in without complaint, because the number limit shows only when the header is
  // stored. From then on the base is full and appendText refuses too.
  EXPECT_FALSE(mb.storeMessage(h));
  EXPECT_EQ(mb.full(), BaseFull::kMessageNumbers);
  EXPECT_FALSE(mb.appendText("more", false));
  EXPECT_EQ(mv::baseFullMessage(mb.full()), "Qbbs-Message-Base full: message number 65535 reached");
  // Closing must still succeed after a refusal, as it is what brings the message stored before the
  // limit to disk.
  ASSERT_TRUE(mb.closeBase());

  EXPECT_EQ(readFile(base.names.header).size(), 187u);
  EXPECT_EQ(base.text().size(), 256u);  // the refused message's block is gone
  EXPECT_EQ(wordAt(readFile(base.names.info), 2), 65535);
  EXPECT_EQ(wordAt(readFile(base.names.info), 4), 65535);
}

TEST(MessageBase, BlockLimitCutsTheTextFileBackToWhereTheMessageBegan) {
  BaseDir base;
  // 65536 - 301 blocks in use: one short message fits, then a message of 300
  // blocks would need block 65536; part of it is on disk when that shows.
  const uint32_t used = 65536 - 301;
  // Extends the empty text file with zeros to 65235 blocks without writing them one by one. The
  // header files stay empty, as text blocks are not compared with the record counts.
  ASSERT_EQ(truncate(base.names.text.c_str(), static_cast<off_t>(used) * 256), 0);
  MessageBase mb;
  ASSERT_EQ(mb.openBase(base.names), BaseOpenStatus::kOpened);
  store(mb, "fits");
  mb.beginText();
  std::string piece(255, 'p');
  // Each piece of 255 characters takes one whole block. The refused piece is counted as well,
  // hence 301 for 300 blocks stored, and the bound of 400 ends the loop if no refusal ever comes.
  bool ok = true;
  int pieces = 0;
  while (ok && pieces < 400) ok = mb.appendText(piece, false), ++pieces;
  EXPECT_FALSE(ok);
  EXPECT_EQ(pieces, 301);  // blocks 65236 .. 65535 went in, the 301st had no number
  EXPECT_EQ(mb.full(), BaseFull::kTextBlocks);
  MessageHeader h = tossedHeader(1);
  EXPECT_FALSE(mb.storeMessage(h));
  ASSERT_TRUE(mb.closeBase());

  // Only the block of the short message remains behind the 65235 that were there: the refused
  // message's blocks are gone, including those that had already reached the disk.
  EXPECT_EQ(mvtest::readFile(base.names.text).size(), (used + 1) * 256u);
  EXPECT_EQ(base.block(used).substr(0, 5),
            "\x04"
            "fits");
  EXPECT_EQ(readFile(base.names.header).size(), 187u);
  EXPECT_EQ(wordAt(readFile(base.names.info), 2), 1);
}

TEST(ScanBase, ReadsHeadersAcrossWindowsAndChangesNothing) {
  BaseDir base;
  // Two full windows and part of a third, so that reading in order crosses two window borders and
  // ends in a window that is not full.
  const uint32_t n = 2 * mv::ScanBase::kWindowHeaders + 100;
  {
    MessageBase mb;
    ASSERT_EQ(mb.openBase(base.names), BaseOpenStatus::kOpened);
    for (uint32_t i = 0; i < n; ++i) store(mb, "t" + std::to_string(i));
    ASSERT_TRUE(mb.closeBase());
  }
  std::vector<std::string> before = base.snapshot();
  mv::ScanBase scan;
  ASSERT_TRUE(scan.open(base.names));
  ASSERT_EQ(scan.headerCount(), n);
  for (uint32_t k = 0; k < n; ++k) ASSERT_EQ(scan.readHeader(k).messageNumber, k + 1);
  EXPECT_EQ(scan.readHeader(5).messageNumber, 6);  // back to an earlier window
  // Reading past the end gives zeros and is no error, so status() stays empty. A caller has to
  // compare with headerCount() to tell a missing record from a real one.
  EXPECT_EQ(scan.readHeader(n).messageNumber, 0);  // past the end: zeros
  EXPECT_EQ(scan.readTextBlock(n - 1).text(), "t" + std::to_string(n - 1));
  EXPECT_EQ(scan.readTextBlock(n).length, 0);  // past the end
  EXPECT_TRUE(scan.status().message().empty());
  scan.close();
  EXPECT_EQ(base.snapshot(), before);

  // One missing file, here the text, is enough for open to fail.
  BaseFileNames missing = base.names;
  missing.text = base.dir.file("nothing");
  EXPECT_FALSE(scan.open(missing));
}

// A header file of n records numbered 1..n, every one marked outgoing (0x60).
std::string markedHeaders(uint32_t n) {
  mvtest::BaseBuilder base;
  for (uint32_t k = 0; k < n; ++k) base.add({.board = 1, .text = "", .whoFrom = "Joe", .subject = "Hi"});
  return base.headers();
}

TEST(ScanBase, ExportMarksGoOnlyWhereTheirNumberStillStands) {
  constexpr uint32_t kWindow = mv::ScanBase::kWindowHeaders;
  const uint32_t n = 3 * kWindow + 10;
  BaseDir base;
  std::string expected = markedHeaders(n);
  writeFile(base.names.header, expected);
  std::vector<mv::ExportMark> marks;
  // Sparse and dense runs, both sides of a window's length, the last header.
  for (uint32_t k : {0u, 3u, kWindow - 1, kWindow, kWindow + 1, 2 * kWindow + 5, n - 1}) {
    marks.push_back({k, static_cast<uint16_t>(k + 1)});
    // Byte 24 of a header holds the message attributes. Clearing the bit 0x20 in 0x60 leaves 0x40,
    // and no other byte of the record may change.
    expected[k * 187 + 24] = 0x40;
  }
  // Record 10 carries number 11, so a mark for number 99 does not fit it and must be passed over.
  // As expected is not touched here, a cleared bit in that record would fail the comparison.
  marks.insert(marks.begin() + 2, {10, 99});               // another message stands there now
  marks.push_back({n + 3, static_cast<uint16_t>(n + 4)});  // past the end
  // An empty message means success: marks that no longer fit or lie past the end are skipped
  // without an error.
  EXPECT_EQ(mv::clearExportMarks(base.names.header, marks).message(), "");
  EXPECT_EQ(readFile(base.names.header), expected);
  // Clearing again, as a run that died in the middle does, changes nothing.
  EXPECT_EQ(mv::clearExportMarks(base.names.header, marks).message(), "");
  EXPECT_EQ(readFile(base.names.header), expected);
  EXPECT_EQ(mv::clearExportMarks(base.dir.file("gone"), marks).message().substr(0, 12), "Can not open");
}

TEST(ScanBase, TextBlocksThroughTheMappingAndPastTheEnd) {
  // More blocks than one mapping window holds, and a torn last block.
  const uint32_t blocks = 3 * mv::ScanBase::kTextWindow / 256 + 7;
  std::string text;
  for (uint32_t b = 0; b < blocks; ++b) {
    // The text names its block and varies in length and letter, so a read from the wrong offset or
    // window can not match by chance.
    std::string chars = "b" + std::to_string(b) + std::string(b % 200, static_cast<char>('a' + b % 26));
    text += static_cast<char>(chars.size()) + chars + std::string(255 - chars.size(), '\0');
  }
  text += "\x04torn";
  BaseDir base;
  writeFile(base.names.text, text);
  // The torn block has 5 bytes and must read as if filled up with NULs, and the block after it as
  // all NULs. The 512 zeros added cover both, so each range below can be cut from this string.
  std::string padded = text + std::string(2 * 256, '\0');  // what reads past the end give
  mv::ScanBase scan;
  ASSERT_TRUE(scan.open(base.names));
  const uint32_t windowBlocks = mv::ScanBase::kTextWindow / 256;
  // The order matters: a range across the border of the first window, then back to block 1, then a
  // read of kTextReadBlocks blocks in a later window, so that the mapping has to move both ways.
  // The last four reach or pass the end of the file.
  const std::pair<uint32_t, uint32_t> ranges[] = {
      {0, 3},          {windowBlocks - 2, 5},
      {1, 1},          {2 * windowBlocks + 17, mv::ScanBase::kTextReadBlocks},
      {blocks - 3, 3}, {blocks - 1, 2},
      {blocks, 1},     {blocks + 1, 1}};
  for (auto [first, count] : ranges) {
    const uint8_t* got = scan.readTextBlocks(first, count);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(got), count * 256),
              padded.substr(first * 256, count * 256))
        << first << " " << count;
  }
  EXPECT_EQ(scan.readTextBlock(blocks).text(), "torn");
  // The five characters are the b and a block number of four digits, so a change of kTextWindow
  // that alters the number of digits needs another length here.
  EXPECT_EQ(scan.readTextBlock(blocks - 1).text().substr(0, 5), "b" + std::to_string(blocks - 1));
  scan.close();
}

}  // namespace
