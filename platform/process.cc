#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <functional>

#include "platform/environment_seconds.h"
#include "platform/fault_point.h"

extern char** environ;

namespace mv {

std::vector<std::string> splitOptions(std::string_view options) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < options.size()) {
    while (i < options.size() && options[i] == ' ') ++i;
    size_t start = i;
    while (i < options.size() && options[i] != ' ') ++i;
    if (i > start) words.emplace_back(options.substr(start, i - start));
  }
  return words;
}

namespace {

// Starts argv in `directory` with `environment` (nullptr: this program's),
// standard input and output from and to the files when named; -1 on failure.
int spawn(std::vector<std::string> words, char** environment, const std::string& directory,
          const std::string& input, const std::string& output) {
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  // The child gets the default action of the signals this program ignores.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGXFSZ);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!directory.empty()) posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
  if (!input.empty()) posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
  if (!output.empty()) {
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
  }
  pid_t pid = -1;
  // glibc's posix_spawn reports a failed exec (or chdir) as its own error result.
  int spawned =
      posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environment ? environment : environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  return spawned == 0 ? static_cast<int>(pid) : -1;
}

// The outcome that a wait status describes.
void describeStatus(ChildOutcome& outcome, int status) {
  outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  outcome.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

// What the supervisor and the archiver tell the run through the report pipe,
// each as two ints: a kind, then the start's error number or the archiver's
// wait status. Writes of that size to a pipe are never split.
enum ReportKind : int { kStartFailed = 1, kEnded = 2 };

void report(int reportPipe, ReportKind kind, int value) {
  const int words[2] = {kind, value};
  ssize_t written = write(reportPipe, words, sizeof words);
  (void)written;  // nobody is left to tell when the run is gone
}

// The signals that make the supervisor act: its archiver's end, and the end of
// the run (the parent-death signal) or of the supervisor itself.
sigset_t supervisorSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  for (int s : {SIGCHLD, SIGTERM, SIGHUP, SIGINT, SIGQUIT}) sigaddset(&signals, s);
  return signals;
}

void setDefaultAction(int signal) {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigaction(signal, &action, nullptr);
}

// What the two processes between fork and exec need, made ready before the
// first fork: they run only async-signal-safe calls.
struct ArchiverStart {
  std::vector<char*> argv;
  const char* directory = nullptr;  // nullptr: the run's current one
  int reportPipe = -1;              // its write end, close-on-exec
};

// In the archiver's process: it dies with the supervisor, leads a session of its
// own, reads /dev/null and gets the run's signal mask and default actions back.
[[noreturn]] void execArchiver(const ArchiverStart& start, pid_t supervisor, const sigset_t& runMask) {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != supervisor) _exit(127);  // the supervisor died before prctl
  setsid();
  int input = open("/dev/null", O_RDONLY);
  if (input < 0 || dup2(input, 0) < 0 || (start.directory && chdir(start.directory) != 0)) {
    report(start.reportPipe, kStartFailed, errno);
    _exit(127);
  }
  if (input != 0) close(input);
  for (int s : {SIGCHLD, SIGPIPE, SIGXFSZ}) setDefaultAction(s);
  sigprocmask(SIG_SETMASK, &runMask, nullptr);
  execv(start.argv[0], start.argv.data());
  report(start.reportPipe, kStartFailed, errno);
  _exit(127);
}

// Waits in the supervisor until the archiver ends or the supervisor is told to
// stop (the run died or the time limit passed), then kills the archiver's
// process group and reaps the archiver and every process of the group handed
// to the supervisor; returns the archiver's wait status.
int endArchiver(pid_t archiver, const sigset_t& watched) {
  for (;;) {
    int signal = sigwaitinfo(&watched, nullptr);
    if (signal == SIGCHLD) {
      // WNOWAIT leaves the archiver a zombie, so that its id still names its
      // process group for the kill below.
      siginfo_t ended{};
      if (waitid(P_PID, archiver, &ended, WEXITED | WNOHANG | WNOWAIT) == 0 && ended.si_pid == archiver)
        break;
    } else if (signal > 0) {
      kill(archiver, SIGKILL);  // also before its setsid, when it has no group yet
      break;
    }
  }
  kill(-archiver, SIGKILL);
  int status = 0;
  while (waitpid(archiver, &status, 0) < 0 && errno == EINTR) {
  }
  // As subreaper the supervisor inherits the group's orphans; they were killed.
  while (waitpid(-archiver, nullptr, 0) > 0 || errno == EINTR) {
  }
  return status;
}

// The supervisor: forked from the run, it starts the archiver and stays until
// the archiver's whole process group is gone, reporting how the archiver ended.
[[noreturn]] void superviseArchiver(const ArchiverStart& start, pid_t run) {
  sigset_t watched = supervisorSignals();
  sigset_t runMask;
  sigprocmask(SIG_BLOCK, &watched, &runMask);
  // A process group of its own: a kill of the run's whole group leaves the
  // supervisor to clean up after the run, told by the parent-death signal.
  setpgid(0, 0);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, nullptr);  // a report to a run that is gone
  setDefaultAction(SIGCHLD);             // an ignored SIGCHLD would reap the archiver unseen
  // The run's files, its lock among them, stay with the run alone.
  unsigned kept = static_cast<unsigned>(start.reportPipe);  // 3 or above
  if (kept > 3) close_range(3, kept - 1, 0);
  close_range(kept + 1, ~0U, 0);
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (getppid() != run) _exit(1);  // the run died before prctl
  pid_t self = getpid();
  pid_t archiver = fork();
  if (archiver == 0) execArchiver(start, self, runMask);
  if (archiver < 0) {
    report(start.reportPipe, kStartFailed, errno);
    _exit(1);
  }
  report(start.reportPipe, kEnded, endArchiver(archiver, watched));
  _exit(0);
}

// How often a watch of the caller's looks at what the archiver does.
constexpr std::chrono::milliseconds kWatchInterval{20};

// Reads the reports from the pipe until its writers are all gone (true), the
// deadline passes or the watch says stop (false).
bool readReports(int reportPipe, std::chrono::steady_clock::time_point deadline, std::vector<int>& words,
                 const std::function<bool()>& stop = {}) {
  for (;;) {
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || (stop && stop())) return false;
    if (stop) left = std::min(left, kWatchInterval);
    pollfd readable{reportPipe, POLLIN, 0};
    int ready = poll(&readable, 1, static_cast<int>(std::min<long long>(left.count() + 1, INT_MAX)));
    if (ready <= 0) continue;  // a signal, or time to look at the clock again
    int chunk[16];
    ssize_t got = read(reportPipe, chunk, sizeof chunk);
    if (got == 0) return true;
    if (got > 0) words.insert(words.end(), chunk, chunk + got / static_cast<ssize_t>(sizeof(int)));
  }
}

// Waits for the supervisor, telling it to stop at the time limit or when the
// watch says so, and killing it when it does not stop within a grace period.
ChildOutcome awaitSupervisor(pid_t supervisor, int reportPipe, const std::function<bool()>& stop) {
  constexpr std::chrono::seconds kGrace{5};
  ChildOutcome outcome;
  outcome.started = true;
  std::vector<int> words;
  using Clock = std::chrono::steady_clock;
  bool stopped = false;
  auto watch = [&stop, &stopped] { return stop && (stopped = stop()); };
  if (!readReports(reportPipe, Clock::now() + archiverTimeLimit(), words, watch)) {
    outcome.timedOut = !stopped;
    outcome.stopped = stopped;
    kill(supervisor, SIGTERM);
    if (!readReports(reportPipe, Clock::now() + kGrace, words)) kill(supervisor, SIGKILL);
  }
  int status = 0;
  pid_t waited;
  while ((waited = waitpid(supervisor, &status, 0)) < 0 && errno == EINTR) {
  }
  if (waited == supervisor) describeStatus(outcome, status);
  for (size_t i = 0; i + 1 < words.size(); i += 2) {
    if (words[i] == kStartFailed) return ChildOutcome{};
    if (words[i] == kEnded) describeStatus(outcome, words[i + 1]);
  }
  return outcome;
}

std::vector<std::string> commandWords(const std::string& program, std::string_view options,
                                      const std::vector<std::string>& arguments) {
  std::vector<std::string> words{program};
  for (std::string& w : splitOptions(options)) words.push_back(std::move(w));
  words.insert(words.end(), arguments.begin(), arguments.end());
  return words;
}

}  // namespace

ChildOutcome runProgram(const std::string& program, std::string_view options,
                        const std::vector<std::string>& arguments, const std::string& directory) {
  std::fflush(nullptr);  // what we wrote so far comes before the child's output
  if (faultPoint({.operation = FaultOperation::kStartProgram, .path = directory, .arguments = arguments}))
    return {};
  int pid = spawn(commandWords(program, options, arguments), nullptr, directory, "", "");
  if (pid < 0) return {};
  return waitProgram(pid);
}

ChildOutcome runArchiver(const std::string& program, std::string_view options,
                         const std::vector<std::string>& arguments, const std::string& directory,
                         const std::function<bool()>& stop) {
  std::vector<std::string> words = commandWords(program, options, arguments);
  ArchiverStart start;
  for (std::string& w : words) start.argv.push_back(w.data());
  start.argv.push_back(nullptr);
  if (!directory.empty()) start.directory = directory.c_str();
  std::fflush(nullptr);
  if (faultPoint({.operation = FaultOperation::kStartProgram, .path = directory, .arguments = arguments}))
    return {};
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return {};
  // Above the standard descriptors, which the archiver's start replaces.
  start.reportPipe = fcntl(ends[1], F_DUPFD_CLOEXEC, 3);
  close(ends[1]);
  pid_t run = getpid();
  pid_t supervisor = start.reportPipe < 0 ? -1 : fork();
  if (supervisor == 0) {
    close(ends[0]);
    superviseArchiver(start, run);
  }
  if (start.reportPipe >= 0) close(start.reportPipe);
  ChildOutcome outcome = supervisor < 0 ? ChildOutcome{} : awaitSupervisor(supervisor, ends[0], stop);
  close(ends[0]);
  return outcome;
}

std::chrono::seconds archiverTimeLimit() {
  // A year at most, which keeps the deadline within the clock's range.
  constexpr std::chrono::seconds kLongest = std::chrono::hours(24 * 365);
  return std::min(secondsFromEnvironment("MERIVOND_CHILD_LIMIT", std::chrono::minutes(10)), kLongest);
}

int startProgram(const Spawn& request) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  env.insert(env.end(), request.environment.begin(), request.environment.end());
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  return spawn(request.argv, envp.data(), request.directory, request.input, request.output);
}

ChildOutcome waitProgram(int pid, ChildUsage* usage) {
  ChildOutcome outcome;
  int status = 0;
  rusage used{};
  pid_t waited;
  do {
    waited = wait4(pid, &status, 0, &used);
  } while (waited < 0 && errno == EINTR);
  if (waited < 0) return outcome;
  if (usage) {
    auto seconds = [](const timeval& t) {
      return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    usage->cpuSeconds = seconds(used.ru_utime) + seconds(used.ru_stime);
    usage->peakKb = used.ru_maxrss;
  }
  outcome.started = true;
  describeStatus(outcome, status);
  return outcome;
}

int currentProcessId() { return static_cast<int>(getpid()); }

bool processExists(int pid) { return pid > 0 && (kill(pid, 0) == 0 || errno != ESRCH); }

void reportFileSizeLimitAsError() { signal(SIGXFSZ, SIG_IGN); }

}  // namespace mv
