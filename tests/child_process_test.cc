// The contained start of the archivers (runArchiver): shell scripts written by
// each test, the real unzip, and the real merivond stand for the programs the
// toss and the scan run, and /proc shows which of their processes are left.
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "platform/process.h"
#include "tests/support/point.h"

namespace {

using mvtest::fileExists;
using mvtest::readFile;
using mvtest::TempDir;
using mvtest::writeFile;
using std::chrono::steady_clock;

std::string script(const TempDir& dir, const std::string& name, const std::string& body) {
  std::string path = dir.file(name);
  writeFile(path, "#!/bin/sh\n" + body);
  chmod(path.c_str(), 0755);
  return path;
}

// The processes, zombies included, whose process group is `group`.
std::vector<int> processesInGroup(int group) {
  std::vector<int> found;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string stat = readFile(entry.path().string() + "/stat");
    size_t end = stat.rfind(')');
    if (end == std::string::npos) continue;  // gone while we looked
    char state = 0;
    int parent = 0, processGroup = 0;
    if (std::sscanf(stat.c_str() + end + 1, " %c %d %d", &state, &parent, &processGroup) == 3 &&
        processGroup == group)
      found.push_back(std::stoi(name));
  }
  return found;
}

// Waits for the file a script writes its process id into (-1: none came).
int pidFrom(const std::string& path) {
  for (auto deadline = steady_clock::now() + std::chrono::seconds(30); steady_clock::now() < deadline;) {
    std::string text = readFile(path);
    if (!text.empty() && text.back() == '\n') return std::stoi(text);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return -1;
}

// What the probe script of HasNoTerminalAndReadsNothing wrote: its lines, then
// its blocked and ignored signal sets.
struct ProbeReport {
  std::string lines;
  unsigned long long blocked = 0, ignored = 0;
};

ProbeReport probeReport(const std::string& text) {
  ProbeReport report;
  size_t sets = text.find("SigBlk:");
  report.lines = text.substr(0, sets);
  if (sets != std::string::npos)
    std::sscanf(text.c_str() + sets, "SigBlk: %llx SigIgn: %llx", &report.blocked, &report.ignored);
  return report;
}

// MERIVOND_CHILD_LIMIT for the time of a test.
class ChildLimit {
 public:
  explicit ChildLimit(const char* seconds) { setenv("MERIVOND_CHILD_LIMIT", seconds, 1); }
  ~ChildLimit() { unsetenv("MERIVOND_CHILD_LIMIT"); }
};

TEST(ArchiverRun, RunsTheWordsInTheDirectoryAndReportsHowItEnded) {
  TempDir dir;
  mvtest::makeDirectory(dir.file("work"));
  std::string seen = dir.file("seen");
  const struct {
    const char* body;
    int exitCode;
    int signal;
  } rows[] = {{"exit 0", 0, 0}, {"exit 3", 3, 0}, {"kill -TERM $$", -1, SIGTERM}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.body);
    std::string program =
        script(dir, "archiver", "printf '%s|' \"$PWD\" \"$@\" > " + seen + "\n" + row.body + "\n");
    mv::ChildOutcome outcome = mv::runArchiver(program, " -a  -b ", {"x y"}, dir.file("work"));
    EXPECT_TRUE(outcome.started);
    EXPECT_FALSE(outcome.timedOut);
    EXPECT_EQ(outcome.exitCode, row.exitCode);
    EXPECT_EQ(outcome.signal, row.signal);
    EXPECT_EQ(outcome.succeeded(), row.exitCode == 0);
    EXPECT_EQ(readFile(seen), dir.file("work") + "|-a|-b|x y|");
  }
}

TEST(ArchiverRun, ProgramThatCannotStartIsNotStarted) {
  TempDir dir;
  std::string marker = dir.file("ran");
  std::string runnable = script(dir, "archiver", "touch " + marker + "\n");
  writeFile(dir.file("not-executable"), "#!/bin/sh\ntouch " + marker + "\n");
  const struct {
    const char* what;
    std::string program, directory;
  } rows[] = {{"missing program", dir.file("no-such-archiver"), ""},
              {"not executable", dir.file("not-executable"), ""},
              {"missing directory", runnable, dir.file("no-such-directory")}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    mv::ChildOutcome outcome = mv::runArchiver(row.program, "", {}, row.directory);
    EXPECT_FALSE(outcome.started);
    EXPECT_FALSE(outcome.succeeded());
    EXPECT_FALSE(fileExists(marker));
  }
}

// In a process whose controlling terminal is a pseudo-terminal, the archiver
// finds no terminal, reads /dev/null, leads its own session and gets the run's
// signal mask and default actions, while the setup's shell (runProgram) still
// has the terminal; and unzip asked for a password fails at once.
TEST(ArchiverRun, HasNoTerminalAndReadsNothing) {
  TempDir dir;
  // The signal sets are grep's own, which it got from the shell at its start:
  // the shell's own mask is full for a moment around each fork.
  std::string probe = script(dir, "probe",
                             "{ readlink /proc/self/fd/0\n"
                             "  if (: </dev/tty) 2>/dev/null; then echo terminal; else echo no terminal; fi\n"
                             "  if [ \"$(cut -d' ' -f6 /proc/$$/stat)\" = $$ ]; then echo own session; fi\n"
                             "  grep -E '^Sig(Blk|Ign)' /proc/self/status\n"
                             "} > \"$1\"\n");
  writeFile(dir.file("a.pkt"), "mail");
  ASSERT_EQ(mvtest::runCommand(dir.path(), {"/usr/bin/zip", "-q", "-P", "secret", "b.zip", "a.pkt"}).exitCode,
            0);
  std::filesystem::remove(dir.file("a.pkt"));

  int terminal = -1;
  pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
  ASSERT_GE(child, 0);
  if (child == 0) {
    mv::reportFileSizeLimitAsError();  // as the tosser does
    signal(SIGPIPE, SIG_IGN);
    setenv("MERIVOND_CHILD_LIMIT", "30", 1);
    mv::runArchiver(probe, "", {dir.file("contained")}, "");
    mv::runProgram(probe, "", {dir.file("shell")});
    auto start = steady_clock::now();
    mv::ChildOutcome unzip = mv::runArchiver("/usr/bin/unzip", "-o", {"b.zip"}, dir.path());
    double seconds = std::chrono::duration<double>(steady_clock::now() - start).count();
    std::ofstream(dir.file("unzip")) << "started " << unzip.started << ", failed " << (unzip.exitCode != 0)
                                     << ", timed out " << unzip.timedOut << ", quickly " << (seconds < 10);
    _exit(0);
  }
  // The terminal must be read, or a child writing to it could block.
  char buffer[256];
  while (read(terminal, buffer, sizeof buffer) > 0) {
  }
  int status = 0;
  waitpid(child, &status, 0);
  close(terminal);
  ASSERT_TRUE(WIFEXITED(status));

  ProbeReport contained = probeReport(readFile(dir.file("contained")));
  ProbeReport shell = probeReport(readFile(dir.file("shell")));
  EXPECT_EQ(contained.lines, "/dev/null\nno terminal\nown session\n");
  EXPECT_EQ(shell.lines.substr(shell.lines.find('\n') + 1), "terminal\n");
  // The run's mask, as the shell gets it; SIGPIPE and SIGXFSZ, ignored in the
  // run, back to their default actions.
  EXPECT_EQ(contained.blocked, shell.blocked);
  EXPECT_EQ(contained.ignored & ((1ULL << (SIGPIPE - 1)) | (1ULL << (SIGXFSZ - 1))), 0U);
  EXPECT_EQ(readFile(dir.file("unzip")), "started 1, failed 1, timed out 0, quickly 1");
  EXPECT_FALSE(fileExists(dir.file("a.pkt")));
}

// Whether the archiver ends by itself, runs past its limit or is stopped by
// the caller's watch, nothing of its process group is left when runArchiver
// returns.
TEST(ArchiverRun, LeavesNothingOfItsProcessGroupBehind) {
  TempDir dir;
  enum class End { kItself, kLimit, kWatch };
  const struct {
    const char* what;
    const char* last;  // the script's last command, after it started a sleeper
    const char* limit;
    End end;
  } rows[] = {{"ends by itself", "exit 0", "30", End::kItself},
              {"runs past the limit", "sleep 300", "1", End::kLimit},
              {"is stopped by the watch", "sleep 300", "30", End::kWatch}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    ChildLimit limit(row.limit);
    std::string shellPid = dir.file(std::string(row.what) + ".pid");
    std::string program =
        script(dir, "archiver", "echo $$ > '" + shellPid + "'\nsleep 300 &\n" + row.last + "\n");
    std::function<bool()> watch;
    if (row.end == End::kWatch) watch = [&shellPid] { return fileExists(shellPid); };
    auto start = steady_clock::now();
    mv::ChildOutcome outcome = mv::runArchiver(program, "", {}, "", watch);
    double seconds = std::chrono::duration<double>(steady_clock::now() - start).count();
    EXPECT_TRUE(outcome.started);
    EXPECT_EQ(outcome.timedOut, row.end == End::kLimit);
    EXPECT_EQ(outcome.stopped, row.end == End::kWatch);
    if (row.end == End::kItself) {
      EXPECT_EQ(outcome.exitCode, 0);
    } else {
      EXPECT_EQ(outcome.signal, SIGKILL);
      EXPECT_EQ(outcome.exitCode, -1);
      EXPECT_GE(seconds, row.end == End::kLimit ? 1.0 : 0.0);
      EXPECT_LT(seconds, 5.0);  // the supervisor stopped when told, no grace needed
    }
    int group = std::stoi(readFile(shellPid));
    EXPECT_EQ(processesInGroup(group), std::vector<int>{});
  }
}

// A tosser killed while its extractor runs takes the extractor and the
// extractor's own children with it, whatever signal ended it, also when the
// signal went to the tosser's whole process group (it leads its own here).
TEST(ArchiverRun, DiesWithTheTosser) {
  const struct {
    int signal;
    bool group;
  } rows[] = {{SIGKILL, false}, {SIGTERM, false}, {SIGKILL, true}};
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(strsignal(row.signal)) + (row.group ? " to the process group" : ""));
    mvtest::PointDir point;
    point.createMessageBase();
    std::string shellPid = point.path("extractor.pid");
    point.record.Extractor = point.path("extract");
    writeFile(point.record.Extractor,
              "#!/bin/sh\necho extracting \"$@\"\nsleep 300 &\necho $$ > " + shellPid + "\nwait\n");
    chmod(point.record.Extractor.c_str(), 0755);
    point.record.ExtractOptions = "";
    point.writeRecord();
    // A bundle that the mailer finished writing an hour ago.
    std::string bundle = point.inbound() + "/0000FFFF.MO0";
    writeFile(bundle, "bundle");
    std::filesystem::last_write_time(bundle,
                                     std::filesystem::last_write_time(bundle) - std::chrono::hours(1));
    TempDir capture;
    // setsid execs merivond in the process it was started as, which leads the new group.
    int tosser = mv::startProgram(
        {{"/usr/bin/setsid", MV_MERIVOND, "T"}, {}, point.root(), "/dev/null", capture.file("output")});
    ASSERT_GT(tosser, 0);
    int group = pidFrom(shellPid);
    ASSERT_GT(group, 0) << readFile(capture.file("output"));
    kill(row.group ? -tosser : tosser, row.signal);
    mv::ChildOutcome ended = mv::waitProgram(tosser);
    EXPECT_EQ(ended.signal, row.signal);
    // The extractor's output went where the tosser's goes.
    std::string output = readFile(capture.file("output"));
    EXPECT_TRUE(std::regex_search(output, std::regex("\nextracting \\S*0000FFFF\\.MO0\n"))) << output;
    std::vector<int> left = processesInGroup(group);
    for (auto deadline = steady_clock::now() + std::chrono::seconds(10);
         !left.empty() && steady_clock::now() < deadline; left = processesInGroup(group))
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(left, std::vector<int>{});
  }
}

}  // namespace
