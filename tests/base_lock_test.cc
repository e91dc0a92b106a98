// The base is shared with a message reader that locks byte 407 of MSGINFO.BBS
// with a classic record lock while it saves, as the readers of Hudson bases do:
// the test takes that lock itself. The toss waits for it, gives way to it
// between packets when it asks, and neither overwrites nor takes back a
// message the reader saved.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/base_builder.h"
#include "tests/support/packet_builder.h"
#include "tests/support/point.h"
#include "tests/support/writer_append.h"

namespace {

using mvtest::BackgroundCommand;
using mvtest::CommandResult;
using mvtest::PacketBuilder;
using mvtest::PointDir;
using mvtest::readFile;
using mvtest::TempDir;
using mvtest::writeFile;
using std::chrono::milliseconds;

// A message that a reader saves in MY.ECHO, not marked for export.
mvtest::BaseMessage readerMessage(const std::string& subject, const std::string& text) {
  return {.attributes = 0, .text = text, .whoFrom = "Anna Point", .subject = subject};
}

// A reader's hold on the base: a classic write lock on byte 407.
class ReaderLock {
 public:
  explicit ReaderLock(const std::string& info) : fd_(open(info.c_str(), O_RDWR)) { EXPECT_GE(fd_, 0); }
  ~ReaderLock() {
    if (fd_ >= 0) close(fd_);
  }
  bool tryLock() { return control(F_SETLK, F_WRLCK) == 0; }
  void unlock() { control(F_SETLK, F_UNLCK); }
  // Whether another process holds the byte.
  bool heldElsewhere() {
    struct flock lock = byte(F_WRLCK);
    return fcntl(fd_, F_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
  }

 private:
  static struct flock byte(short type) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = 407;
    lock.l_len = 1;
    return lock;
  }
  int control(int command, short type) {
    struct flock lock = byte(type);
    return fcntl(fd_, command, &lock);
  }
  int fd_;
};

// Echomail with the ids, then `netmail` netmail messages: each of those is a
// few file operations, so that a step in the middle of the toss's operations
// lies in the middle of this packet.
std::string packetOf(const std::vector<std::string>& ids, int netmail = 0) {
  PacketBuilder b({0, 3250, 7, 0});
  for (const std::string& id : ids) b.message(mvtest::echomail("MY.ECHO", "Id " + id + "\r"));
  for (int n = 0; n < netmail; ++n) b.message(mvtest::netmail("netmail " + std::to_string(n) + "\r"));
  return b.terminator().bytes();
}

// The ids of the base's texts in the order of their messages, and how often.
std::vector<std::string> idsInOrder(const PointDir& point) {
  std::string text = readFile(point.msgbase() + "/MSGTXT.BBS");
  std::vector<std::string> ids;
  for (size_t at = text.find("Id "); at != std::string::npos; at = text.find("Id ", at + 1))
    ids.push_back(text.substr(at + 3, text.find('\r', at) - at - 3));
  return ids;
}

class HudsonLock : public ::testing::Test {
 protected:
  void SetUp() override {
    point.createMessageBase();
    point.writeRecord();
  }
  std::string info() const { return point.msgbase() + "/MSGINFO.BBS"; }
  std::string in(const std::string& name) const { return point.inbound() + "/" + name; }

  PointDir point;
};

TEST_F(HudsonLock, TheTossWaitsForAReaderWhoSavesAndGivesUpHavingChangedNothing) {
  writeFile(in("a.pkt"), packetOf({"a1"}));
  ReaderLock reader(info());
  ASSERT_TRUE(reader.tryLock());

  // A reader that lets go in time: the toss waits, then stores.
  BackgroundCommand toss(point.root(), {MV_MERIVOND, "T"}, {"MERIVOND_LOCK_WAIT=60"});
  std::this_thread::sleep_for(milliseconds(1500));
  EXPECT_EQ(readFile(in("a.pkt")), packetOf({"a1"}));
  EXPECT_EQ(readFile(point.msgbase() + "/MSGHDR.BBS"), "");
  reader.unlock();
  CommandResult r = toss.wait();
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("Waiting for a reader to finish writing the message base\n"), std::string::npos)
      << r.output;
  EXPECT_EQ(idsInOrder(point), std::vector<std::string>{"a1"});

  // One that does not: the toss gives up, the packet waits.
  writeFile(in("b.pkt"), packetOf({"b1"}));
  ASSERT_TRUE(reader.tryLock());
  r = point.merivond({"T"}, {"MERIVOND_LOCK_WAIT=1"});
  EXPECT_EQ(r.exitCode, 88) << r.output;
  EXPECT_NE(r.output.find("Another program still holds the lock of " + info()), std::string::npos)
      << r.output;
  EXPECT_EQ(readFile(in("b.pkt")), packetOf({"b1"}));
  EXPECT_EQ(idsInOrder(point), std::vector<std::string>{"a1"});
}

// Every other program that changes or reads the base waits for the reader
// too, and goes on once it lets go.
TEST_F(HudsonLock, PostsScansAndReadersOfMvbaseWaitForAReaderWhoSaves) {
  const std::string text = "Id posted\n";
  const struct {
    const char* what;
    std::vector<std::string> argv;
    int exitCode;
  } rows[] = {
      {"post", {MV_MVBASE, "post", "--area", "MY.ECHO", "--to", "All", "--subject", "Hi"}, 0},
      {"list", {MV_MVBASE, "list"}, 0},
      {"scan", {MV_MERIVOND, "S"}, 0},
  };
  ReaderLock reader(info());
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    ASSERT_TRUE(reader.tryLock());
    std::string before = readFile(point.msgbase() + "/MSGHDR.BBS");
    BackgroundCommand waiting(point.root(), row.argv, {"MERIVOND_LOCK_WAIT=60"}, &text);
    std::this_thread::sleep_for(milliseconds(1500));
    EXPECT_EQ(readFile(point.msgbase() + "/MSGHDR.BBS"), before)
        << "nothing changed while the reader holds it";
    reader.unlock();
    CommandResult r = waiting.wait();
    EXPECT_EQ(r.exitCode, row.exitCode) << r.output;
    EXPECT_NE(r.output.find("Waiting for a reader to finish writing the message base\n"), std::string::npos)
        << r.output;
  }
  EXPECT_EQ(idsInOrder(point), std::vector<std::string>{"posted"});
  // The scan exported the post and cleared its mark.
  EXPECT_EQ(readFile(point.msgbase() + "/MSGHDR.BBS")[24] & 0x20, 0);
}

// A reader that asks for the lock (it touches mbunlock.now) while a packet is
// tossed gets it before the next packet; its message keeps its place, and
// the next packet is stored after it.
TEST_F(HudsonLock, AReaderWhoAsksSavesBetweenPacketsAndLosesNothing) {
  const std::vector<std::pair<std::string, std::string>> packets = {{"a.pkt", packetOf({"a1", "a2"}, 30)},
                                                                    {"b.pkt", packetOf({"b1"})}};
  // Held in the middle of the first packet, where the toss holds the lock.
  long none = mvtest::tossOperations({});
  long first = mvtest::tossOperations({packets[0]});
  for (const auto& [name, bytes] : packets) writeFile(in(name), bytes);
  TempDir control;
  BackgroundCommand toss =
      mvtest::heldRun(point, {"T"}, none + (first - none) / 2, control, {"MERIVOND_LOCK_WAIT=60"});
  ASSERT_TRUE(mvtest::waitForFile(control.file("paused")));
  ReaderLock reader(info());
  ASSERT_TRUE(reader.heldElsewhere()) << "the toss is held while it holds the lock";
  ASSERT_FALSE(mvtest::fileExists(in("b.pkt.mvtoss"))) << "the toss is held in the first packet";
  ASSERT_FALSE(reader.tryLock());
  writeFile(point.msgbase() + "/mbunlock.now", "");
  writeFile(control.file("resume"), "");

  bool got = false;
  for (int i = 0; i < 1000 && !(got = reader.tryLock()); ++i) std::this_thread::sleep_for(milliseconds(5));
  ASSERT_TRUE(got) << "the toss never gave way";
  mvtest::appendThroughBaseWriter(point, {readerMessage("Mine", "Id reader\r")});
  reader.unlock();

  CommandResult r = toss.wait();
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(idsInOrder(point), (std::vector<std::string>{"a1", "a2", "reader", "b1"}));
  EXPECT_EQ(point.mvbase({"check"}).exitCode, 0);
}

// A toss killed after a reader saved between its packets: the next toss takes
// the unfinished packet back, and the reader's message stays.
TEST_F(HudsonLock, TheRollBackAfterAKillKeepsTheReadersMessage) {
  std::vector<std::string> many;
  for (int k = 0; k < 300; ++k) many.push_back("b" + std::to_string(k));
  const std::vector<std::pair<std::string, std::string>> packets = {{"a.pkt", packetOf({"a1"})},
                                                                    {"b.pkt", packetOf(many, 60)}};
  // Killed in the middle of the second packet.
  long first = mvtest::tossOperations({packets[0]});
  long both = mvtest::tossOperations(packets);
  for (const auto& [name, bytes] : packets) writeFile(in(name), bytes);
  // The reader's request stands from the start (it is newer than any lock the
  // toss takes in the next seconds), so the toss gives way after the first packet.
  writeFile(point.msgbase() + "/mbunlock.now", "");
  std::filesystem::last_write_time(point.msgbase() + "/mbunlock.now",
                                   std::filesystem::file_time_type::clock::now() + std::chrono::seconds(20));
  BackgroundCommand toss(
      point.root(), {MV_MERIVOND_FAULTS, "T"},
      {"MV_FAULT_AT=" + std::to_string(first + (both - first) / 2), "MV_FAULT_ACTION=kill"});
  ReaderLock reader(info());
  while (mvtest::fileExists(in("a.pkt")) || mvtest::fileExists(in("a.pkt.mvtoss")))
    std::this_thread::sleep_for(milliseconds(1));
  bool got = false;
  for (int i = 0; i < 1000 && !(got = reader.tryLock()); ++i) std::this_thread::sleep_for(milliseconds(2));
  ASSERT_TRUE(got) << "the toss never gave way";
  mvtest::appendThroughBaseWriter(point, {readerMessage("Mine", "Id reader\r")});
  reader.unlock();
  EXPECT_EQ(toss.wait().exitCode, -1) << "killed";

  CommandResult r = point.merivond({"T"});
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("Unfinished toss of b.pkt taken back, b.pkt is tossed again\n"), std::string::npos)
      << r.output;
  std::vector<std::string> expected{"a1", "reader"};
  expected.insert(expected.end(), many.begin(), many.end());
  EXPECT_EQ(idsInOrder(point), expected);
  EXPECT_EQ(point.mvbase({"check"}).exitCode, 0);
}

// A reader's save that a power cut took away after the toss had recorded the
// sizes it made (an older Merivond recorded them before they were on the
// disk): the next toss does not stop on the files being shorter than its
// journal says; it makes the base whole from its headers and goes on.
TEST_F(HudsonLock, WritesLostInAPowerCutNeverStallThePoint) {
  const struct {
    const char* what;
    bool headerLost;  // the reader's header went too, or only its text
  } rows[] = {{"the whole save lost", true}, {"only its text lost", false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    PointDir point;
    point.writeRecord();
    mvtest::BaseBuilder saved;
    saved.add(readerMessage("One", "Id r1\r"));
    saved.add(readerMessage("Two", "Id r2\r" + std::string(600, 'x') + "\r"));
    saved.write(point.msgbase());
    const std::string base = point.msgbase();
    long none = mvtest::tossOperations({});
    // Held among the packet's netmail, before the base files grow.
    long one = mvtest::tossOperations({{"a.pkt", packetOf({"a1"}, 30)}});
    writeFile(point.inbound() + "/a.pkt", packetOf({"a1"}, 30));
    TempDir control;
    {
      BackgroundCommand toss = mvtest::heldRun(point, {"T"}, none + (one - none) / 2, control);
      ASSERT_TRUE(mvtest::waitForFile(control.file("paused")));
      ASSERT_TRUE(mvtest::fileExists(base + "/merivond-toss.jnl")) << "held inside the packet";
      toss.kill();
    }
    // The power cut: the second save never reached the disk.
    auto cut = [&base](const char* name, size_t by) {
      std::filesystem::resize_file(base + "/" + name, std::filesystem::file_size(base + "/" + name) - by);
    };
    cut("MSGTXT.BBS", 3 * 256);
    if (row.headerLost) {
      cut("MSGHDR.BBS", 187);
      cut("MSGIDX.BBS", 3);
      cut("MSGTOIDX.BBS", 36);
    }

    CommandResult r = point.merivond({"T"});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(
        r.output.find("Unfinished toss of a.pkt taken back, a.pkt is tossed again; writes were lost in a "
                      "power cut ("),
        std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find(row.headerLost ? "0 messages whose text was lost were marked deleted"
                                           : "1 message whose text was lost was marked deleted"),
              std::string::npos)
        << r.output;
    CommandResult check = point.mvbase({"check"});
    EXPECT_EQ(check.exitCode, 0) << check.output;
    std::string list = point.mvbase({"list"}).output;
    EXPECT_NE(list.find("One"), std::string::npos) << list;
    // Its text gone, the second save is no message any more.
    EXPECT_EQ(list.find("Two") == std::string::npos, row.headerLost) << list;
    if (!row.headerLost) {
      EXPECT_NE(list.find("Two  [deleted]"), std::string::npos) << list;
    }
    std::map<std::string, int> counts;
    for (const std::string& id : idsInOrder(point)) ++counts[id];
    EXPECT_EQ(counts.count("a1"), 1u);
    EXPECT_EQ(counts["a1"], 1);
  }
}

}  // namespace
