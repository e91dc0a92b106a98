// Messages appended to a test point's base through the production writer
// (mv::MessageBase), as the toss appends them: for the tests in which a reader
// saves into a base that a program has changed since, so that only the real
// writer knows where the next message goes. A base of known contents is
// written with BaseBuilder instead.
#pragma once

#include <vector>

#include "tests/support/base_builder.h"
#include "tests/support/point.h"

namespace mvtest {

// Appends the messages to the point's base (files of any case) with
// mv::MessageBase, which numbers them and places their text; `blocks` must be
// left unset.
void appendThroughBaseWriter(const PointDir& point, const std::vector<BaseMessage>& messages);

}  // namespace mvtest
