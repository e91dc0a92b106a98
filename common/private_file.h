// Files that hold secrets (a password, password hashes) are for their owner
// alone: one that others may read or write is refused, with the command that
// puts it right.
#pragma once

#include <string>
#include <string_view>

namespace mv {

// Empty while only the owner may read and write `path` (or it cannot be
// examined); else "PATH may be read or written by others than its owner (mode
// 0644), and it HOLDS: chmod 600 PATH", `holds` saying what it holds.
std::string openToOthers(const std::string& path, std::string_view holds);

}  // namespace mv
