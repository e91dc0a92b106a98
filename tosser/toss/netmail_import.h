// Netmail from packets: every packed message that is not echomail becomes the
// next numbered *.msg file of the netmail directory, its text unchanged.
#pragma once

#include <cstdint>

#include "common/packet.h"
#include "common/packet_reader.h"
#include "tosser/toss/text_lead.h"
#include "tosser/toss/toss_state.h"

namespace mv {

// The highest number among the *.MSG files of the netmail directory, 0 when
// there are none. A file whose name is not a number is left alone and named on
// the screen and in the log; numbers above 65535 are left out, as no number
// given out can collide with them.
uint16_t scanNetmailDirectory(Run& run);

// Writes the message as a new stored message: the header, the lead, the rest of
// the text up to its NUL, one NUL. It takes the number after the run's last
// one, or, once 65535 is reached, the lowest number free in the directory; the
// packet fails only when all 65535 numbers are taken.
void importNetmail(TossRun& toss, const PackedMessage& message, const TextLead& lead, PacketReader& reader);

}  // namespace mv
