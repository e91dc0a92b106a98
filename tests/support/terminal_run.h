// Running a program on a pseudo-terminal of its own, as a user at a terminal
// would, and typing lines into it when it asks.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "tests/support/point.h"

namespace mvtest {

// Runs argv[0] with its arguments in `dir` on a new terminal, with the
// variables of `environment` set; each (prompt, line) of `typed` is typed (the
// line and its end) once the terminal has shown the prompt, in turn. What the
// terminal showed, CR LF as it gives it, and the exit code (-1 when it was
// killed: a program still running after a minute is).
CommandResult runOnTerminal(const std::string& dir, const std::vector<std::string>& argv,
                            const std::vector<std::pair<std::string, std::string>>& environment,
                            const std::vector<std::pair<std::string, std::string>>& typed = {});

}  // namespace mvtest
