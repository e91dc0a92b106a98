// A run that waits to write goes before the readers that come after it:
// readers that take the shared run lock one after another, always some of them
// inside, keep no toss waiting. The order of the locks is looked at directly
// with locks held by threads of the test (flock locks of separate opens
// conflict within a process as between processes), and as it matters with a
// real toss among reading processes.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>
#include <vector>

#include "common/run_lock.h"
#include "tests/support/packet_builder.h"
#include "tests/support/point.h"

namespace {

using mv::acquireRunLock;
using mv::FileLock;
using mv::RunLockOutcome;
using std::chrono::milliseconds;
using std::chrono::seconds;

RunLockOutcome::Status lockRun(FileLock& lock, const std::string& dir, FileLock::Kind kind, seconds wait) {
  return acquireRunLock(lock, dir, kind, wait, [] {}).status;
}

// Polls `ready` for up to ten seconds.
template <typename Ready>
bool eventually(Ready ready) {
  auto deadline = std::chrono::steady_clock::now() + seconds(10);
  while (!ready()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(milliseconds(5));
  }
  return true;
}

TEST(RunLockPreference, AWaitingWriterKeepsNewReadersOutUntilItHasHadItsTurn) {
  mvtest::TempDir base;
  FileLock inside;
  ASSERT_EQ(lockRun(inside, base.path(), FileLock::Kind::kShared, seconds(0)), RunLockOutcome::Status::kHeld);
  // Readers come in while only readers are there.
  FileLock second;
  ASSERT_EQ(lockRun(second, base.path(), FileLock::Kind::kShared, seconds(0)), RunLockOutcome::Status::kHeld);
  second.unlock();

  std::atomic<bool> waiting = false, held = false;
  std::thread writer([&] {
    FileLock lock;
    RunLockOutcome outcome = acquireRunLock(lock, base.path(), FileLock::Kind::kExclusive, seconds(20),
                                            [&waiting] { waiting = true; });
    held = outcome.status == RunLockOutcome::Status::kHeld;
    std::this_thread::sleep_for(milliseconds(200));
  });
  ASSERT_TRUE(eventually([&] { return waiting.load(); }));

  // A reader asking now waits, though only a reader holds the run lock; a
  // writer that does not wait only tries the run lock itself.
  FileLock late;
  EXPECT_EQ(lockRun(late, base.path(), FileLock::Kind::kShared, seconds(0)),
            RunLockOutcome::Status::kTimedOut);
  FileLock impatient;
  EXPECT_EQ(lockRun(impatient, base.path(), FileLock::Kind::kExclusive, seconds(0)),
            RunLockOutcome::Status::kTimedOut);
  EXPECT_FALSE(held);

  // The reader inside finishes: the writer goes first, then the waiting reader.
  auto start = std::chrono::steady_clock::now();
  inside.unlock();
  EXPECT_EQ(lockRun(late, base.path(), FileLock::Kind::kShared, seconds(20)), RunLockOutcome::Status::kHeld);
  EXPECT_TRUE(held) << "the reader got in before the writer";
  EXPECT_GE(std::chrono::steady_clock::now() - start, milliseconds(200)) << "the writer's turn was cut short";
  writer.join();
}

TEST(RunLockPreference, TheWaitIsForBothLocksTogether) {
  mvtest::TempDir base;
  FileLock reader;
  ASSERT_EQ(lockRun(reader, base.path(), FileLock::Kind::kShared, seconds(0)), RunLockOutcome::Status::kHeld);
  std::thread first([&] {
    FileLock lock;
    EXPECT_EQ(lockRun(lock, base.path(), FileLock::Kind::kExclusive, seconds(2)),
              RunLockOutcome::Status::kTimedOut);
  });
  std::this_thread::sleep_for(milliseconds(200));
  // A second writer waits behind the first for the writer lock, then for the
  // run lock, within its one wait of 3 seconds (not 1.8 and 3 more).
  auto start = std::chrono::steady_clock::now();
  FileLock lock;
  RunLockOutcome outcome = acquireRunLock(lock, base.path(), FileLock::Kind::kExclusive, seconds(3), [] {});
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(outcome.status, RunLockOutcome::Status::kTimedOut);
  EXPECT_EQ(outcome.message, "Another Merivond run still holds " + base.file("merivond.lck") +
                                 ", gave up waiting; nothing was done");
  EXPECT_GE(took, milliseconds(2900));
  EXPECT_LT(took, milliseconds(4000));
  first.join();
}

// Four processes read one after another, each holding the shared lock for
// 50 ms and taking it again at once, started apart so that some reader is
// always inside: without the writer lock the toss would never find the run
// lock free and give up after its wait of 20 seconds.
TEST(RunLockPreference, ATossAmongBusyReadersFinishesWithinSeconds) {
  mvtest::PointDir point;
  point.createMessageBase();
  point.writeRecord();
  mvtest::PacketBuilder packet({0, 3250, 7, 0});
  for (int n = 0; n < 20; ++n)
    packet.message(mvtest::echomail("MY.ECHO", "Read on " + std::to_string(n) + "\r"));
  mvtest::writeFile(point.inbound() + "/0000abcd.pkt", packet.terminator().bytes());

  const std::string stop = point.path("stop");
  std::vector<pid_t> readers;
  for (int n = 0; n < 4; ++n) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      std::this_thread::sleep_for(milliseconds(12 * n));
      FileLock lock;
      int rounds = 0;
      while (access(stop.c_str(), F_OK) != 0) {
        if (lockRun(lock, point.msgbase(), FileLock::Kind::kShared, seconds(30)) !=
            RunLockOutcome::Status::kHeld)
          _exit(2);
        std::this_thread::sleep_for(milliseconds(50));
        lock.unlock();
        ++rounds;
      }
      _exit(rounds > 0 ? 0 : 3);
    }
    readers.push_back(child);
  }
  std::this_thread::sleep_for(milliseconds(300));

  auto start = std::chrono::steady_clock::now();
  mvtest::CommandResult toss = point.merivond({"T"}, {"MERIVOND_LOCK_WAIT=20"});
  double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  mvtest::writeFile(stop, "");
  for (pid_t reader : readers) {
    int status = 0;
    ASSERT_EQ(waitpid(reader, &status, 0), reader);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a reader failed: " << status;
  }
  EXPECT_EQ(toss.exitCode, 0) << toss.output;
  EXPECT_NE(toss.output.find("20 MY.ECHO"), std::string::npos) << toss.output;
  EXPECT_LT(took, 5.0) << toss.output;
}

}  // namespace
