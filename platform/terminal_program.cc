#include "platform/terminal_program.h"

#include <unistd.h>

#include <cstdlib>

#include "platform/files.h"
#include "platform/terminal_interrupts.h"

namespace mv {
namespace {

// The program file that a shell would start for `name`: the name itself when it
// holds a slash, else the first executable file of that name in a directory of
// PATH (an empty entry meaning the current directory); empty when there is none.
std::string programFile(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  for (size_t start = 0; start <= dirs.size();) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string dir = dirs.substr(start, end - start);
    std::string candidate = joinPath(dir.empty() ? "." : dir, name);
    if (!isDirectory(candidate) && access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return "";
}

}  // namespace

bool inputIsTerminal() { return isatty(STDIN_FILENO) == 1; }

ChildOutcome runOnTerminal(const std::vector<std::string>& words) {
  std::string program = words.empty() ? "" : programFile(words[0]);
  if (program.empty()) return {};
  TerminalInterruptsIgnored interrupts;
  return runProgram(program, "", std::vector<std::string>(words.begin() + 1, words.end()));
}

}  // namespace mv
