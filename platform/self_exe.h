// The program's own executable file.
#pragma once

#include <string>

namespace mv {

// The path of the running executable, found through /proc/self/exe. Read it once at
// start: after the file has been replaced, the link names the replaced file.
std::string selfExecutablePath();

}  // namespace mv
