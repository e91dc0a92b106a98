// pack: what it drops and keeps, every reference carried over to the new
// numbers, and a kill at each of its file operations leaving a base that check
// accepts: the old one or the packed one, never a mixture.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "common/base_files.h"
#include "common/base_records.h"
#include "platform/clock.h"
#include "platform/file_lock.h"
#include "tests/support/base_builder.h"
#include "tests/support/packet_builder.h"
#include "tests/support/point.h"

namespace {

using mvtest::CommandResult;
using mvtest::readFile;
using mvtest::wordAt;
using mvtest::writeFile;

// Gives the local date as MM-DD-YY, the form of the "01-02-90" in the old messages, for example
// "03-09-25". SetUp dates the recent messages with it, so they stay within `--max-age 30` on
// whatever day the test runs.
std::string today() {
  mv::DateTime now = mv::localNow();
  char text[16];
  std::snprintf(text, sizeof text, "%02d-%02d-%02d", now.month, now.day, now.year % 100);
  return text;
}

// A message as the test reads it back from the files: its header and text.
struct ReadBack {
  mv::MessageHeader header;
  std::string text;
};

// Cuts MSGHDR.BBS into records of 187 bytes and gathers the text of each from MSGTXT.BBS, whose
// blocks have 256 bytes. It does this without mvbase, so a fault in how mvbase reads a base cannot
// hide one in how it packs.
std::vector<ReadBack> readBase(const std::string& dir) {
  mv::BaseFileNames names = mv::baseFileNames(dir);
  std::string headers = readFile(names.header), text = readFile(names.text);
  std::vector<ReadBack> messages;
  // The bound leaves out a last record that is cut short, so decode gets 187 full bytes.
  for (size_t at = 0; at + 187 <= headers.size(); at += 187) {
    ReadBack m{mv::MessageHeader::decode(reinterpret_cast<const uint8_t*>(headers.data() + at)), ""};
    // The first byte of a block counts the characters used in it, at most 255. A text of 602 bytes
    // thus fills three blocks with 255, 255 and 92, and the padding after the last 92 is not taken
    // over.
    for (uint32_t b = m.header.startBlock; b < uint32_t{m.header.startBlock} + m.header.blockCount; ++b)
      m.text += text.substr(b * 256 + 1, static_cast<unsigned char>(text[b * 256]));
    messages.push_back(m);
  }
  return messages;
}

// The base files' bytes by name.
std::map<std::string, std::string> baseBytes(const std::string& dir) {
  std::map<std::string, std::string> files;
  // A file that does not exist gets no entry instead of an empty one, so comparing two of these
  // maps also notices a file that was created or removed.
  for (const char* name : mv::kBaseFiles)
    if (std::string path = mv::baseFilePath(dir, name); mvtest::fileExists(path))
      files[name] = readFile(path);
  return files;
}

class MvbasePack : public ::testing::Test {
 public:
  // Messages 1..6: 1 old and answered by 3, 2 deleted, 3 answered by 5, 4 old
  // but waiting for export, 5 and 6 new; board 2 holds 1, 2, 3 and 5.
  void SetUp() override {
    // Waiting means both bits together. The message with them must outlive every limit given to
    // pack, since it has not been exported yet.
    const uint8_t waiting = mv::MessageAttribute::Local | mv::MessageAttribute::OutgoingEcho;
    const uint8_t deleted = mv::MessageAttribute::Deleted;
    std::string recent = today();
    mvtest::BaseBuilder base;
    for (const mvtest::BaseMessage& m : std::vector<mvtest::BaseMessage>{
             {.board = 2,
              .attributes = 0,
              .text = "One\r\n",
              .whoFrom = "Anna",
              .subject = "First",
              .postDate = "01-02-90",
              .nextReply = 3},
             {.board = 2,
             .attributes = deleted,
             .text = "Two\r\n",
             .whoFrom = "Bert",
             .subject = "Gone",
             .postDate = recent},
             {.board = 2,
             .attributes = 0,
             .text = std::string(600, 'c') + "\r\n",
             .whoFrom = "Carl",
             .subject = "Re: First",
             .postDate = recent,
             .previousReply = 1,
             .nextReply = 5},
             {.board = 1,
             .attributes = waiting,
             .text = "Four\r\n",
             .whoFrom = "Dora",
             .subject = "Mine",
             .postDate = "01-02-90"},
             {.board = 2,
             .attributes = 0,
             .text = "Five\r\n",
             .whoFrom = "Emil",
             .subject = "Re: Re: First",
             .postDate = recent,
             .previousReply = 3},
             {.board = 1,
             .attributes = 0,
             .text = "Six\r\n",
             .whoFrom = "Fred",
             .subject = "Last",
             .postDate = recent},
         })
      base.add(m);
    base.write(point.msgbase());
    // The counters of a BBS that deleted message 2.
    std::string info = readFile(point.msgbase() + "/MSGINFO.BBS");
    // Of the six headers five count as present. The words from offset 6 on count the messages by
    // board, so board 2 is at 8, where four headers less the deleted one leave 3.
    mvtest::putWord(info, 4, 5);
    mvtest::putWord(info, 8, 3);
    writeFile(point.msgbase() + "/MSGINFO.BBS", info);
    std::string lastRead(400, '\0');
    mvtest::putWord(lastRead, 0, 6);  // board 1: read up to 6
    mvtest::putWord(lastRead, 2, 3);  // board 2: up to 3
    mvtest::putWord(lastRead, 4, 1);  // board 3: up to 1
    writeFile(point.msgbase() + "/LASTREAD.BBS", lastRead);
    // The entry is a position counted from 0, so 3 means message 4. The length is given because
    // the string would otherwise end at the zero byte.
    writeFile(point.msgbase() + "/ECHOMAIL.BBS", std::string("\x03\x00", 2));  // message 4's position
  }
  mvtest::PointDir point;
};

// With a limit of 30 days, message 1 goes for its age and 2 because it is deleted. Message 4 is as
// old as 1 but waits for export. Old 3, 4, 5 and 6 become 1, 2, 3 and 4, and the checks below
// follow that mapping through every file that names a message.
TEST_F(MvbasePack, DropsDeletedAndOldKeepsWaitingAndCarriesEveryReference) {
  // Taken before the run, because pack replaces the files that the expected values come from.
  std::vector<ReadBack> before = readBase(point.msgbase());
  CommandResult r = point.mvbase({"pack", "--max-age", "30"});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(
      r.output.find("Packed: 4 messages kept, renumbered from 1; 2 dropped (1 deleted, 0 beyond --keep, "
                    "1 older than --max-age)"),
      std::string::npos)
      << r.output;
  std::vector<ReadBack> after = readBase(point.msgbase());
  ASSERT_EQ(after.size(), 4u);
  const size_t kept[] = {2, 3, 4, 5};  // old positions of the new messages 1..4
  for (size_t i = 0; i < after.size(); ++i) {
    // Starts from the old header and changes just the fields that a pack may alter, so a
    // difference in any other field fails. The start block and the reply links are copied from the
    // result and prove nothing here; they are checked on their own below.
    mv::MessageHeader expected = before[kept[i]].header;
    expected.messageNumber = static_cast<uint16_t>(i + 1);
    expected.startBlock = after[i].header.startBlock;
    expected.previousReply = after[i].header.previousReply;
    expected.nextReply = after[i].header.nextReply;
    EXPECT_EQ(after[i].header, expected) << i;
    EXPECT_EQ(after[i].text, before[kept[i]].text) << i;
  }
  EXPECT_EQ(after[0].header.startBlock, 0) << "the text is compacted";
  // The text of old 3 has 602 bytes and takes blocks 0 to 2, so the next one starts at block 3.
  // With one block for each of the other three messages the file has 6 blocks.
  EXPECT_EQ(after[1].header.startBlock, 3);
  // 3 answered the dropped 1 and is answered by 5: now 1, answered by 3.
  EXPECT_EQ(after[0].header.previousReply, 0);
  EXPECT_EQ(after[0].header.nextReply, 3);
  EXPECT_EQ(after[2].header.previousReply, 1);
  std::string dir = point.msgbase() + "/";
  EXPECT_EQ(readFile(dir + "MSGTXT.BBS").size(), 6 * 256u);
  // Three bytes for a message: the number, low byte first, then the board. The boards run 2, 1, 2,
  // 1.
  EXPECT_EQ(readFile(dir + "MSGIDX.BBS"), std::string("\1\0\2\2\0\1\3\0\2\4\0\1", 12));
  std::string info = readFile(dir + "MSGINFO.BBS");
  EXPECT_EQ(wordAt(info, 2), 4);
  EXPECT_EQ(wordAt(info, 4), 4);
  EXPECT_EQ(wordAt(info, 6), 2) << "board 1";
  EXPECT_EQ(wordAt(info, 8), 2) << "board 2";
  std::string lastRead = readFile(dir + "LASTREAD.BBS");
  // A last-read mark moves to the new number of the newest kept message at or below the old mark,
  // and to 0 if there is none.
  EXPECT_EQ(wordAt(lastRead, 0), 4) << "up to old 6: new 4";
  EXPECT_EQ(wordAt(lastRead, 2), 1) << "up to old 3: new 1";
  EXPECT_EQ(wordAt(lastRead, 4), 0) << "up to old 1, which is gone";
  EXPECT_EQ(readFile(dir + "ECHOMAIL.BBS"), std::string("\x01\x00", 2))
      << "message 4 now stands at position 1";
  EXPECT_EQ(point.mvbase({"check"}).exitCode, 0);
  // No packet was delivered, so the toss has nothing to do and ends with 2; a toss that stores a
  // message ends with 0.
  EXPECT_EQ(point.merivond({"T"}).exitCode, 2);
}

// A plain pack drops just the deleted message, however old the rest are. `--keep 1` leaves the
// newest of each board, Fred on 1 and Emil on 2, and `--keep 0` leaves none; Dora stays in both
// cases because that message waits for export.
TEST_F(MvbasePack, KeepTheNewestOfEachBoard) {
  const struct {
    std::vector<std::string> args;
    std::vector<std::string> senders;
  } rows[] = {
      {{"pack"}, {"Anna", "Carl", "Dora", "Emil", "Fred"}},
      {{"pack", "--keep", "1"}, {"Dora", "Emil", "Fred"}},
      {{"pack", "--keep", "0", "--max-age", "30"}, {"Dora"}},
  };
  for (const auto& row : rows) {
    // The framework runs SetUp once for the whole test, so each row empties the directory and
    // builds the six messages anew. Otherwise a row would pack what the row before had left.
    for (const auto& e : std::filesystem::directory_iterator(point.msgbase()))
      std::filesystem::remove(e.path());
    SetUp();
    CommandResult r = point.mvbase(row.args);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    std::vector<std::string> senders;
    for (const ReadBack& m : readBase(point.msgbase())) senders.push_back(m.header.whoFrom);
    EXPECT_EQ(senders, row.senders) << row.args.size();
  }
}

TEST_F(MvbasePack, RefusesWhileAnotherRunHoldsTheLockAndOnADamagedBase) {
  // A shared lock is enough to keep pack out, as pack needs the base for itself.
  mv::FileLock lock;
  ASSERT_TRUE(lock.open(point.msgbase() + "/merivond.lck"));
  ASSERT_TRUE(lock.tryLock(mv::FileLock::Kind::kShared));
  std::map<std::string, std::string> before = baseBytes(point.msgbase());
  CommandResult r = point.mvbase({"pack"});
  EXPECT_EQ(r.exitCode, 88) << r.output;
  EXPECT_NE(r.output.find("Another Merivond run still holds"), std::string::npos) << r.output;
  lock.unlock();
  // Leaves one index entry of three bytes for six headers. The lock is free by now, so this
  // refusal comes from the damage alone.
  std::filesystem::resize_file(point.msgbase() + "/MSGIDX.BBS", 3);
  r = point.mvbase({"pack"});
  EXPECT_EQ(r.exitCode, 88) << r.output;
  EXPECT_NE(r.output.find("mvbase rebuild repairs them"), std::string::npos) << r.output;
  // The snapshot gets the same cut as the file, so one comparison at the end shows that neither
  // refusal changed a byte.
  before["MSGIDX.BBS"].resize(3);
  EXPECT_EQ(baseBytes(point.msgbase()), before);
}

TEST_F(MvbasePack, AKillAtEachStepLeavesTheOldBaseOrThePackedOne) {
  const std::string dir = point.msgbase();
  std::map<std::string, std::string> old = baseBytes(dir);
  // The counting run carries the pack through, so the directory holds the packed base afterwards.
  // The old bytes must be saved before this line and the packed ones read after it.
  long steps = point.mvbaseFaultSteps({"pack", "--max-age", "30"});
  std::map<std::string, std::string> packed = baseBytes(dir);
  // Guards the loop: with a count near zero it would pass having tested next to nothing.
  ASSERT_GT(steps, 20);
  for (long n = 1; n <= steps; ++n) {
    SCOPED_TRACE("killed at step " + std::to_string(n));
    // Clears out whatever the previous kill left, unfinished files included, before the old base
    // is put back.
    for (const auto& e : std::filesystem::directory_iterator(dir)) std::filesystem::remove(e.path());
    for (const auto& [name, bytes] : old) writeFile(dir + "/" + name, bytes);
    CommandResult killed =
        point.mvbase({"pack", "--max-age", "30"},
                     {"MV_FAULT_AT=" + std::to_string(n), "MV_FAULT_ACTION=kill"}, nullptr, MV_MVBASE_FAULTS);
    // A run ended by the kill reports -1. Any other code would mean that the fault at this step
    // never struck.
    EXPECT_EQ(killed.exitCode, -1) << killed.output;
    // The tosser finishes what pack left as well as mvbase does.
    if (n % 4 == 0) {
      // Every fourth step the tosser is the first to meet the interrupted pack; at the others it
      // is the check below. Both must come before the bytes are compared, since a base is brought
      // to one of the two states by the next run that opens it.
      EXPECT_EQ(point.merivond({"T"}).exitCode, 2);
    }
    CommandResult check = point.mvbase({"check"});
    EXPECT_EQ(check.exitCode, 0) << check.output;
    std::map<std::string, std::string> now = baseBytes(dir);
    EXPECT_TRUE(now == old || now == packed);
    for (const auto& e : std::filesystem::directory_iterator(dir))
      EXPECT_FALSE(e.path().string().ends_with(".mvnew") || e.path().string().ends_with(".jnl")) << e.path();
  }
}

}  // namespace
