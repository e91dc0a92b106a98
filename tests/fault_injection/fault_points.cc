// The fault point of the test builds of merivond and mvbase ("merivond-faults",
// "mvbase-faults"). The environment says where it interferes:
//   MV_FAULT_AT=N        the Nth file operation of the run (counting from 1);
//   MV_FAULT_ACTION=     kill: the process ends there at once, as kill -9 would
//                        end it; fail: that one operation fails; fail-on: it and
//                        every later one fail (a disk that has gone away);
//                        pause: the process waits there, after creating the
//                        file MV_FAULT_PAUSED, until the file MV_FAULT_RESUME
//                        exists (a test holds a run at a chosen step);
//   MV_FAULT_ERRNO=E     the error number of a failure (default EIO);
//   MV_FAULT_COUNT=FILE  at the end of the run the number of operations it made
//                        is written to FILE, so that a test knows every N to try.
// Without MV_FAULT_AT nothing interferes.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/fault_point.h"

namespace mv {
namespace {

enum class Action { kNone, kKill, kFail, kFailOn, kPause };

struct FaultPlan {
  long at = 0;
  Action action = Action::kNone;
  int error = EIO;
  const char* countFile = nullptr;
  long count = 0;
};

void writeCount();

FaultPlan& plan() {
  static FaultPlan p = [] {
    FaultPlan made;
    if (const char* at = std::getenv("MV_FAULT_AT")) made.at = std::atol(at);
    if (const char* action = std::getenv("MV_FAULT_ACTION")) {
      if (std::strcmp(action, "kill") == 0) made.action = Action::kKill;
      else if (std::strcmp(action, "fail") == 0) made.action = Action::kFail;
      else if (std::strcmp(action, "fail-on") == 0) made.action = Action::kFailOn;
      else if (std::strcmp(action, "pause") == 0) made.action = Action::kPause;
    }
    if (const char* error = std::getenv("MV_FAULT_ERRNO")) made.error = std::atoi(error);
    made.countFile = std::getenv("MV_FAULT_COUNT");
    if (made.countFile) std::atexit(writeCount);
    return made;
  }();
  return p;
}

// Tells the test that the run has reached its step, then waits to be let go.
void pauseHere() {
  const char* paused = std::getenv("MV_FAULT_PAUSED");
  const char* resume = std::getenv("MV_FAULT_RESUME");
  if (!paused || !resume) return;
  if (FILE* f = std::fopen(paused, "w")) std::fclose(f);
  while (access(resume, F_OK) != 0) usleep(10000);
}

void writeCount() {
  if (FILE* f = std::fopen(plan().countFile, "w")) {
    std::fprintf(f, "%ld\n", plan().count);
    std::fclose(f);
  }
}

}  // namespace

int faultPoint() {
  FaultPlan& p = plan();
  long n = ++p.count;
  if (p.at == 0 || n < p.at) return 0;
  switch (p.action) {
    case Action::kNone: return 0;
    case Action::kKill:
      if (n == p.at) raise(SIGKILL);
      return 0;
    case Action::kFail: return n == p.at ? p.error : 0;
    case Action::kFailOn: return p.error;
    case Action::kPause:
      if (n == p.at) pauseHere();
      return 0;
  }
  return 0;
}

}  // namespace mv
