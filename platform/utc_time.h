// Seconds since 1970 (UTC) for what the news server dates: now, and a date
// and time given in the local zone.
#pragma once

#include <cstdint>

#include "platform/clock.h"

namespace mv {

int64_t utcSecondsNow();
// The UTC seconds of a local date and time (weekday ignored).
int64_t utcSecondsOfLocal(const DateTime& local);

}  // namespace mv
