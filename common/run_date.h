// The date text of a run, read once from the clock at its start: the date of
// the messages the run writes and of its log header.
#pragma once

#include <string>

#include "platform/clock.h"

namespace mv {

// "05 Mar 91  14.07.09" followed by a NUL: 20 characters.
std::string makeRunDateText(const DateTime& when);

}  // namespace mv
