// The setup program's error exit. It ends the program by throwing SetupExit, which
// runSetup catches after the screen has been given back: it writes the text and a
// line end to standard output, changes back to the start directory and returns the
// exit code 1.
#pragma once

#include <string>

namespace mv {

struct SetupExit {
  std::string text;
  int exitCode;
};

inline constexpr int kSetupExitFailure = 1;

// Codes: 0 the usage text, 1 "Invalid message-base path", 2 "Can't open
// MERIVOND.TXT", 3 "Can't open AREAS.BBS", 4 "Message Base already exist".
[[noreturn]] void setupError(int code);

// The same exit with a text of its own, for failures the codes do not name.
[[noreturn]] void setupFailure(const std::string& text);

}  // namespace mv
