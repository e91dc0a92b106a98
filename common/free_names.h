// Moving a file to a name that is free, never replacing another file: a packet
// named like one already waiting, or a file set aside twice.
#pragma once

#include <string>

#include "platform/files.h"

namespace mv {

// `path` for attempt 0, else its name with "-attempt" before the extension:
// "in/a.pkt", "in/a-1.pkt", "in/a-2.pkt", ...
std::string numberedName(const std::string& path, int attempt);

// Renames `from` to `to` or, when that is taken, to the first free numbered
// name (up to 999); `got` is the name it got.
IoResult renameToFreeName(const std::string& from, const std::string& to, std::string& got);

}  // namespace mv
