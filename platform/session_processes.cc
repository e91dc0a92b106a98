/*
 * Turns SIGTERM, SIGINT and SIGCHLD into readable events by blocking them and opening a signalfd
 * on the same set, and wraps fork, exit and reaping for a parent with several children. A caught
 * SIGCHLD says only that some child ended; reapEndedChild then tells which one.
 */
#include "platform/session_processes.h"

#include <signal.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <thread>

namespace mv {
namespace {

sigset_t watchedSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGCHLD);
  return set;
}

}  // namespace

SignalEvents::SignalEvents() {
  sigset_t set = watchedSignals();
  sigprocmask(SIG_BLOCK, &set, nullptr);
  fd_ = signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
}

SignalEvents::~SignalEvents() {
  if (fd_ >= 0) close(fd_);
  sigset_t set = watchedSignals();
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

SignalEvents::Caught SignalEvents::take() {
  Caught caught;
  signalfd_siginfo info{};
  while (read(fd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
    if (info.ssi_signo == SIGCHLD) caught.childEnded = true;
    else caught.terminate = true;
  }
  return caught;
}

int forkProcess() {
  // Text still buffered here would be copied into the child and could be written twice.
  std::fflush(stdout);
  std::fflush(stderr);
  return fork();
}

void endChildProcess(int code) {
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(code);
}

std::optional<EndedChild> reapEndedChild() {
  int status = 0;
  // Pending SIGCHLDs merge into one, so a single event can stand for several children: call again
  // until nullopt.
  pid_t pid = waitpid(-1, &status, WNOHANG);
  if (pid <= 0) return std::nullopt;
  EndedChild ended{.pid = pid};
  if (WIFEXITED(status)) ended.exitCode = WEXITSTATUS(status);
  else if (WIFSIGNALED(status)) ended.signal = WTERMSIG(status);
  return ended;
}

void askToEnd(int pid) { kill(pid, SIGTERM); }

void pause(std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); }

}  // namespace mv
