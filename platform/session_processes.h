// The processes of a server that forks one child per session: the signals it
// waits for as events, the fork, the reaping of ended children and the
// signal that asks one to end.
#pragma once

#include <chrono>
#include <optional>

namespace mv {

// While it lives, SIGTERM, SIGINT and SIGCHLD are held back from their usual
// actions and come as events from fd(), which a poll waits on with the
// sockets. A forked child inherits it and sees its own signals there.
class SignalEvents {
 public:
  SignalEvents();
  ~SignalEvents();
  SignalEvents(const SignalEvents&) = delete;
  SignalEvents& operator=(const SignalEvents&) = delete;
  int fd() const { return fd_; }
  struct Caught {
    bool terminate = false;  // SIGTERM or SIGINT
    bool childEnded = false;
  };
  // The signals that came since the last call.
  Caught take();

 private:
  int fd_ = -1;
};

// Forks: the child's process id in the parent, 0 in the child, -1 when no
// process could be made.
int forkProcess();

// Ends this process (a forked child) at once with `code`, after flushing
// standard output and error, without running the parent's exit handlers.
[[noreturn]] void endChildProcess(int code);

// A child that has ended: its process id and exit code (-1 when a signal
// ended it).
struct EndedChild {
  int pid = 0;
  int exitCode = -1;
  int signal = 0;
};
// One ended child, without waiting; none when no child has ended.
std::optional<EndedChild> reapEndedChild();

// Asks the process to end (SIGTERM).
void askToEnd(int pid);

// Sleeps for `duration` (at the least).
void pause(std::chrono::milliseconds duration);

}  // namespace mv
