// With /UC: copies of a tossed echomail message into the boards of the copy rules
// whose search text occurs in its sender, addressee or subject.
#pragma once

#include <string_view>

#include "common/base_writer.h"
#include "common/packet.h"
#include "tosser/toss/toss_state.h"

namespace mv {

// Applies rules 1..3 to the message just stored as `header`. Each copy starts
// with an empty line, "AREA: " and the raw area text, another empty line, then
// the whole stored text of `header`'s message; `header` then describes the copy,
// so a second copy is made from the first.
void copyToUser(TossRun& toss, MessageBase& base, const PackedMessage& message, std::string_view rawAreaText,
                MessageHeader& header);

}  // namespace mv
