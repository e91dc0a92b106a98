// When the machine last started. A file that some process marked as its own
// (a mailer's busy flag) and that is older than this cannot belong to any
// process that runs now.
#pragma once

#include <cstdint>
#include <optional>

namespace mv {

// Seconds since the epoch at which the system started, as the kernel keeps it
// (the "btime" line of /proc/stat); nullopt when it cannot be read.
std::optional<int64_t> systemBootTime();

}  // namespace mv
