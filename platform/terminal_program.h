// A program that the user works in on this program's terminal, as mvbase
// starts the user's editor: whether there is a terminal, and running the
// program there.
#pragma once

#include <string>
#include <vector>

#include "platform/process.h"

namespace mv {

// True when standard input is a terminal.
bool inputIsTerminal();

// Runs words[0], looked up on PATH when it holds no slash, with the other words
// as its arguments, on this program's terminal, and waits for it. Ctrl-C and
// Ctrl-\ typed meanwhile reach the program only. started is false when it is
// not found or cannot be started.
ChildOutcome runOnTerminal(const std::vector<std::string>& words);

}  // namespace mv
