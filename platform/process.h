// Child programs: the configured archivers and the command shell. They are started
// directly, never through a shell, in the directory the caller names; the caller
// waits for them. The shell gets the caller's terminal; an archiver is contained
// (runArchiver).
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace mv {

struct ChildOutcome {
  bool started = false;   // false: the program could not be started at all
  int exitCode = -1;      // the exit status; -1 when it was ended by a signal
  int signal = 0;         // the signal that ended it, if one did
  bool timedOut = false;  // it ran past its time limit and was killed
  bool stopped = false;   // the caller's watch had it killed
  bool succeeded() const { return started && exitCode == 0; }
};

// Splits an option text at blanks into words (runs of blanks count as one).
std::vector<std::string> splitOptions(std::string_view options);

// Runs `program` with argv = program, the words of `options`, then `arguments`,
// in `directory` (the caller's current one when it is empty).
ChildOutcome runProgram(const std::string& program, std::string_view options,
                        const std::vector<std::string>& arguments, const std::string& directory = "");

// Runs an archiver as runProgram does, contained so that it can neither stall
// nor outlive the run:
// - its standard input is /dev/null and it leads a new session without a
//   controlling terminal, so a program that asks for a password on /dev/tty
//   fails at once; standard output and error stay this program's;
// - after archiverTimeLimit() its process group (it and every process it
//   started that stayed in that group) is killed with SIGKILL and the outcome
//   says timedOut;
// - a supervisor process between this program and the archiver, in a process
//   group of its own, kills that group when the archiver ends, and when this
//   program dies for any reason, a kill -9 of it or of its process group
//   included; it ends only after the group is gone. (The parent-death signal
//   follows the thread that called runArchiver: the programs have one.)
// Not covered: a process the archiver started that left its process group
// (setsid or setpgid, as a daemon does), and the archiver's children when the
// supervisor itself is killed with SIGKILL (by its own process id, or by the
// kernel when memory runs out); the archiver itself dies with the supervisor.
// A program that cannot be started (not found, not executable, no such
// directory) gives started false. `stop`, when given, is asked every 20 ms
// while the archiver runs; when it answers true the archiver is killed as at
// the time limit, and the outcome says stopped.
ChildOutcome runArchiver(const std::string& program, std::string_view options,
                         const std::vector<std::string>& arguments, const std::string& directory,
                         const std::function<bool()>& stop = {});

// How long an archiver may run: the seconds in MERIVOND_CHILD_LIMIT, 10 minutes
// when it is not set.
std::chrono::seconds archiverTimeLimit();

// A child program started without waiting for it, for the tests and benchmarks
// that kill it, run several at once or read what it wrote.
struct Spawn {
  std::vector<std::string> argv;         // argv[0] is the program's path
  std::vector<std::string> environment;  // "NAME=value", added to this program's
  std::string directory;                 // where it runs; empty: here
  std::string input = "/dev/null";       // its standard input
  std::string output;                    // its standard output and error; empty: this program's
};
// The child's process id, or -1 when it could not be started.
int startProgram(const Spawn& spawn);

// What a child used: processor time (user and system) and its peak resident
// size, which counts the memory of the process it was started from.
struct ChildUsage {
  double cpuSeconds = 0;
  long peakKb = 0;
};
// Waits for the child; started false when there is no such child.
ChildOutcome waitProgram(int pid, ChildUsage* usage = nullptr);

// The id of this process.
int currentProcessId();
// Whether a process of that id runs on this machine (one that this user may not
// signal counts as running).
bool processExists(int pid);

// Makes a write past the file size limit (RLIMIT_FSIZE) fail with EFBIG instead
// of ending the program, so that the run reports it and takes its work back.
void reportFileSizeLimitAsError();

}  // namespace mv
