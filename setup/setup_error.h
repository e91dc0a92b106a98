// How the setup program ends when it fails. Every failure throws SetupExit, which
// runSetup catches once the unwinding has given the terminal back: it writes the
// text and a line end to standard output (standard error for a terminal that
// failed) and returns kSetupExitFailure. A run that does its job returns
// kSetupExitDone.
#pragma once

#include <string>

namespace mv {

inline constexpr int kSetupExitDone = 0;
inline constexpr int kSetupExitFailure = 1;

struct SetupExit {
  std::string text;
  bool toStandardError = false;
};

// The failures that have a fixed text.
enum class SetupError {
  kUsage,                   // an unknown parameter: the usage text
  kInvalidMessageBasePath,  // /MB: the message-base directory cannot be entered
  kCantOpenTextReport,      // MERIVOND.TXT cannot be created
  kCantOpenAreasBbs,        // AREAS.BBS cannot be created
  kMessageBaseExists,       // /MB: the directory already holds MSGHDR.BBS
  kNoTerminal,              // the setup screen has no terminal to take over
  kTerminalLost,            // the terminal went away during the interactive setup
  kNotSaved,                // the user left the interactive setup without saving
};

// Ends the program with the text of the error.
[[noreturn]] void setupError(SetupError error);

// The same exit with a text of its own, for failures that have no fixed text.
[[noreturn]] void setupFailure(const std::string& text);

}  // namespace mv
