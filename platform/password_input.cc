#include "platform/password_input.h"

#include <termios.h>
#include <unistd.h>

#include <cstdio>

#include "platform/terminal_interrupts.h"

namespace mv {
namespace {

// The longest line a terminal hands over (its canonical mode keeps 4095).
constexpr size_t kTerminalLine = 4096;

// Reads to the end of the line, keeping at most limit + 1 bytes; false when
// the input ends before any byte or a read fails (Ctrl-C among them).
bool readLine(size_t limit, std::string& line) {
  bool any = false;
  for (;;) {
    char byte = 0;
    ssize_t got = ::read(STDIN_FILENO, &byte, 1);
    if (got < 0) return false;
    if (got == 0) return any;
    any = true;
    if (byte == '\n') break;
    if (line.size() <= limit) line.push_back(byte);
  }
  if (line.size() <= limit && line.ends_with('\r')) line.pop_back();
  return true;
}

}  // namespace

std::optional<std::string> readHiddenLine(const std::string& prompt) {
  struct termios saved {};
  if (tcgetattr(STDIN_FILENO, &saved) != 0) return std::nullopt;
  struct termios hidden = saved;
  hidden.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  hidden.c_lflag |= ECHONL;
  // What was typed before the prompt is dropped (it was shown); the prompt
  // comes once echo is off, so nothing typed after it is lost or shown.
  if (tcsetattr(STDIN_FILENO, TCSAFLUSH, &hidden) != 0) return std::nullopt;
  std::fputs(prompt.c_str(), stderr);
  std::fflush(stderr);
  std::string line;
  bool read = false;
  {
    // Ctrl-C ends the read (it is not restarted) instead of the program, so
    // that the echo is turned back on below.
    TerminalInterruptsIgnored interrupts;
    read = readLine(kTerminalLine, line);
  }
  tcsetattr(STDIN_FILENO, TCSADRAIN, &saved);
  if (!read) {
    std::fputs("\n", stderr);
    return std::nullopt;
  }
  return line;
}

std::optional<std::string> readInputLine(size_t limit) {
  std::string line;
  if (!readLine(limit, line)) return std::nullopt;
  return line;
}

}  // namespace mv
