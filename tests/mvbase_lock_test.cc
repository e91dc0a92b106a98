// mvbase and the run lock: what a command shows is written once the lock is
// given back, a text being typed in holds no lock, and a lock file that the
// run may only read locks all the same. Each case has a toss or a pack run
// while mvbase is stuck where a user or a pager leaves it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "common/base_records.h"
#include "platform/file_lock.h"
#include "platform/process.h"
#include "tests/support/base_builder.h"
#include "tests/support/packet_builder.h"
#include "tests/support/point.h"

namespace {

using mvtest::commandLine;
using mvtest::CommandResult;
using mvtest::readFile;
using mvtest::writeFile;

constexpr auto kPatience = std::chrono::seconds(30);

// Puts one echomail message for MY.ECHO into the inbound.
void deliverPacket(const mvtest::PointDir& point, const std::string& text) {
  mvtest::PacketBuilder packet({0, 3250, 7, 0});
  packet.message(mvtest::echomail("MY.ECHO", text + "\r")).terminator();
  writeFile(point.inbound() + "/0000abcd.pkt", packet.bytes());
}

// Polls `ready` until it holds or the patience runs out.
template <typename Ready>
bool waitFor(Ready ready) {
  auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (!ready()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// A named pipe in a directory of its own.
class Fifo {
 public:
  Fifo() {
    if (mkfifo(path().c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
  }
  std::string path() const { return dir_.file("fifo"); }

 private:
  mvtest::TempDir dir_;
};

class MvbaseLock : public ::testing::Test {
 public:
  // 150 messages in MY.ECHO, the first with a text of 20 KB, and a netmail of
  // 20 KB: every reader's output is far larger than the pipe it goes into.
  void SetUp() override {
    mvtest::BaseBuilder base;
    for (int n = 1; n <= 150; ++n)
      base.add({.attributes = 0,
                .text = n == 1 ? longText() : "Short\r\n",
                .whoFrom = "Writer " + std::to_string(n),
                .subject = "Subject " + std::to_string(n)});
    base.write(point.msgbase());
    writeFile(point.root() + "/long.txt", longText());
    CommandResult posted = point.mvbase(
        {"netmail", "post", "--address", "2:250/12", "--to", "Sysop", "--subject", "Long", "long.txt"});
    ASSERT_EQ(posted.exitCode, 0) << posted.output;
  }
  static std::string longText() {
    std::string text;
    for (int line = 0; line < 250; ++line)
      text += "Line " + std::to_string(line) + std::string(70, '.') + "\r\n";
    return text;
  }
  // Marks the first header deleted, as a BBS does: the next pack renumbers.
  void deleteFirstMessage() const {
    std::string headers = readFile(point.msgbase() + "/MSGHDR.BBS");
    headers[24] = static_cast<char>(mv::MessageAttribute::Deleted);
    writeFile(point.msgbase() + "/MSGHDR.BBS", headers);
    std::string info = readFile(point.msgbase() + "/MSGINFO.BBS");
    mvtest::putWord(info, 4, static_cast<uint16_t>(mvtest::wordAt(info, 4) - 1));  // total
    mvtest::putWord(info, 8, static_cast<uint16_t>(mvtest::wordAt(info, 8) - 1));  // board 2
    writeFile(point.msgbase() + "/MSGINFO.BBS", info);
  }
  mvtest::PointDir point;
};

TEST_F(MvbaseLock, AReaderWhoseOutputIsNotReadKeepsNoTossWaiting) {
  const std::vector<std::string> readers[] = {{"list"}, {"read", "1"}, {"netmail", "read", "1"}};
  for (const std::vector<std::string>& reader : readers) {
    SCOPED_TRACE(reader[0] + (reader.size() > 1 ? " " + reader[1] : ""));
    CommandResult expected = point.mvbase(reader);
    ASSERT_EQ(expected.exitCode, 0) << expected.output;

    // A pager that shows one page and waits: the pipe holds one page, the
    // reader is stuck writing the rest.
    Fifo fifo;
    int pager = ::open(fifo.path().c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(pager, 0);
    int capacity = fcntl(pager, F_SETPIPE_SZ, 4096);
    ASSERT_GT(capacity, 0);
    ASSERT_GT(expected.output.size(), 2u * static_cast<size_t>(capacity));
    int pid = mv::startProgram({commandLine(MV_MVBASE, reader), {}, point.root(), "/dev/null", fifo.path()});
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(waitFor([&] {
      int waiting = 0;
      return ioctl(pager, FIONREAD, &waiting) == 0 && waiting >= capacity;
    })) << "the reader never filled the pipe";

    deliverPacket(point, "Tossed while " + reader[0] + " waits");
    CommandResult toss = point.merivond({"T"}, {"MERIVOND_LOCK_WAIT=2"});
    EXPECT_EQ(toss.exitCode, 0) << toss.output;
    EXPECT_NE(toss.output.find(" MY.ECHO tossed"), std::string::npos) << toss.output;

    // The pager reads on: the reader shows what the base held when it read it.
    fcntl(pager, F_SETFL, 0);
    std::string shown;
    char buffer[4096];
    for (ssize_t got; (got = ::read(pager, buffer, sizeof buffer)) > 0;) shown.append(buffer, got);
    ::close(pager);
    EXPECT_EQ(mv::waitProgram(pid).exitCode, 0);
    EXPECT_TRUE(shown == expected.output)
        << shown.size() << " bytes shown, " << expected.output.size() << " expected";
  }
  CommandResult check = point.mvbase({"check"});
  EXPECT_EQ(check.exitCode, 0) << check.output;
  EXPECT_NE(check.output.find("153 of 153 headers"), std::string::npos) << check.output;
}

TEST_F(MvbaseLock, ATextBeingTypedInHoldsNoLock) {
  const struct {
    std::vector<std::string> command;
    int exitCode;
    std::string said;
  } rows[] = {
      {{"netmail", "post", "--address", "2:250/12", "--to", "Sysop", "--subject", "Hi"},
       0,
       "Netmail 2.msg written to 2:250/12\n"},
      // The pack gave number 3 to the message that was 4: the answer to 3 is
      // not stored under a wrong reference.
      {{"post", "--area", "MY.ECHO", "--reply", "3"},
       88,
       "mvbase: message 3 changed while the text was read (the base was packed); nothing was written\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.command[0]);
    deleteFirstMessage();
    Fifo fifo;
    std::vector<std::string> command = row.command;
    command.push_back(fifo.path());
    mvtest::BackgroundCommand typing(point.root(), commandLine(MV_MVBASE, command));
    // The text file is opened: mvbase waits for the user's text.
    int keyboard = -1;
    ASSERT_TRUE(waitFor([&] {
      keyboard = ::open(fifo.path().c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      return keyboard >= 0;
    }));
    // pack gives up at once while another run holds the lock.
    CommandResult pack = point.mvbase({"pack"});
    EXPECT_EQ(pack.exitCode, 0) << pack.output;
    std::string packed = readFile(point.msgbase() + "/MSGHDR.BBS");

    std::string text = "Typed in meanwhile\n";
    ASSERT_EQ(::write(keyboard, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(keyboard);
    CommandResult r = typing.wait();
    EXPECT_EQ(r.exitCode, row.exitCode) << r.output;
    EXPECT_EQ(r.output, row.said);
    EXPECT_TRUE(readFile(point.msgbase() + "/MSGHDR.BBS") == packed) << "the headers changed";
  }
}

// The lock file of a base that root set up (mode 644 under root's umask) while
// the mailer's user runs the toss: root can open anything, so the programs run
// as nobody.
TEST_F(MvbaseLock, ALockFileTheRunMayOnlyReadStillLocks) {
  const std::string setpriv = "/usr/bin/setpriv";
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to give the point to another user";
  if (access(setpriv.c_str(), X_OK) != 0) GTEST_SKIP() << "needs " << setpriv << " to run as nobody";
  constexpr uid_t kNobody = 65534;
  const std::string lockFile = point.msgbase() + "/merivond.lck";
  deliverPacket(point, "Tossed by nobody");
  for (const auto& entry : std::filesystem::recursive_directory_iterator(point.root()))
    ASSERT_EQ(lchown(entry.path().c_str(), kNobody, kNobody), 0) << entry.path();
  ASSERT_EQ(chown(point.root().c_str(), kNobody, kNobody), 0);
  std::filesystem::remove(lockFile);
  writeFile(lockFile, "");
  ASSERT_EQ(chmod(lockFile.c_str(), 0644), 0);
  auto asNobody = [&](const std::vector<std::string>& argv) {
    std::vector<std::string> line{setpriv, "--reuid=65534", "--regid=65534", "--clear-groups"};
    line.insert(line.end(), argv.begin(), argv.end());
    return mvtest::runCommand(point.root(), line, {"MERIVOND_LOCK_WAIT=1"});
  };
  ASSERT_NE(asNobody({"/usr/bin/test", "-w", lockFile}).exitCode, 0) << "nobody can write the lock file";

  CommandResult toss = asNobody(commandLine(MV_MERIVOND, {"T"}));
  EXPECT_EQ(toss.exitCode, 0) << toss.output;
  EXPECT_NE(toss.output.find("151 MY.ECHO tossed"), std::string::npos) << toss.output;
  CommandResult read = asNobody(commandLine(MV_MVBASE, {"read", "151"}));
  EXPECT_EQ(read.exitCode, 0) << read.output;
  EXPECT_NE(read.output.find("\n\nTossed by nobody\n"), std::string::npos) << read.output;

  // Locked through the read-only descriptor: a run that holds the lock keeps
  // nobody's runs out, which give up having changed nothing.
  std::string headers = readFile(point.msgbase() + "/MSGHDR.BBS");
  deliverPacket(point, "Waits for the lock");
  mv::FileLock held;
  ASSERT_TRUE(held.open(lockFile));
  ASSERT_TRUE(held.tryLock(mv::FileLock::Kind::kExclusive));
  for (const std::vector<std::string>& argv :
       {commandLine(MV_MERIVOND, {"T"}), commandLine(MV_MVBASE, {"list"})}) {
    CommandResult r = asNobody(argv);
    EXPECT_EQ(r.exitCode, 88) << r.output;
    EXPECT_NE(r.output.find("Another Merivond run still holds " + lockFile), std::string::npos) << r.output;
  }
  EXPECT_TRUE(readFile(point.msgbase() + "/MSGHDR.BBS") == headers) << "the headers changed";
  EXPECT_EQ(readFile(lockFile), "");
}

}  // namespace
