#include "setup/screen/dos_shell.h"

#include <signal.h>

#include <cstdlib>

#include "platform/process.h"

namespace mv {
namespace {

void ignoreInterrupt(int) {}

// While the shell runs, Ctrl-C and Ctrl-\ typed into it reach the setup program as
// well; they must not end it. A handler (not SIG_IGN) is installed so that the
// child still starts with the default actions.
class InterruptsCaught {
 public:
  InterruptsCaught() {
    struct sigaction caught {};
    caught.sa_handler = ignoreInterrupt;
    sigemptyset(&caught.sa_mask);
    sigaction(SIGINT, &caught, &savedInt_);
    sigaction(SIGQUIT, &caught, &savedQuit_);
  }
  ~InterruptsCaught() {
    sigaction(SIGINT, &savedInt_, nullptr);
    sigaction(SIGQUIT, &savedQuit_, nullptr);
  }
  InterruptsCaught(const InterruptsCaught&) = delete;
  InterruptsCaught& operator=(const InterruptsCaught&) = delete;

 private:
  struct sigaction savedInt_ {};
  struct sigaction savedQuit_ {};
};

}  // namespace

std::string commandProcessor() {
  for (const char* name : {"COMSPEC", "SHELL"}) {
    const char* value = std::getenv(name);
    if (value && *value) return value;
  }
  return "/bin/sh";
}

void runDosShell(Screen& screen) {
  Console& console = screen.console;
  Console::Cells shellScreenCopy = console.cells;
  int cursorColumn = console.cursorColumn;
  int cursorRow = console.cursorRow;
  console.suspend();
  {
    InterruptsCaught caught;
    runProgram(commandProcessor(), "", {});
  }
  console.cells = shellScreenCopy;
  console.cursorColumn = cursorColumn;
  console.cursorRow = cursorRow;
  console.resume();
}

}  // namespace mv
