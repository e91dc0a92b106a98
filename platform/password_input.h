// Reading a password from standard input: typed on a terminal without being
// shown, or one line of a pipe or file.
#pragma once

#include <optional>
#include <string>

namespace mv {

// Writes `prompt` to standard error and reads one line from the terminal of
// standard input with echo turned off (the line end still shows), without the
// line end. nullopt when input ends first or Ctrl-C interrupts the typing; the
// terminal's settings come back in every case.
std::optional<std::string> readHiddenLine(const std::string& prompt);

// One line of standard input without its line end ("\n" or "\r\n"); the last
// line may lack one. nullopt when input ends before a byte was read or cannot
// be read. At most `limit` bytes are kept (a longer line comes back cut to
// limit + 1 bytes, so that the caller sees it is too long).
std::optional<std::string> readInputLine(size_t limit);

}  // namespace mv
