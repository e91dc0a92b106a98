// Free disk space where the programs write.
#pragma once

#include <cstdint>

namespace mv {

// Bytes available to this user on the file system of the current directory.
uint64_t freeSpaceOfCurrentDirectory();

}  // namespace mv
