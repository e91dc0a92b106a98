// One packet of the inbound directory, tossed as part of a group: given its
// working name, its destination and password tested, its messages walked and
// handed to the echomail toss or the netmail import. A packet that is not ours
// to toss gets its own name back and stays; one that is damaged or holds
// messages no base can take is set aside under a ".bad" name when the group
// commits, and the others are deleted then. Packets are stored in groups, with
// one journal, one commit and one round of syncs for many packets.
#pragma once

#include <string>

#include "common/config_record.h"
#include "common/packet.h"
#include "tosser/toss/toss_state.h"

namespace mv {

// The header's destination: "zone:net/node.point", or "net/node" when the zone
// (type 2+ position) is 0.
std::string destinationText(const PacketHeader& header);

// The address entry whose address text equals the destination (the last of
// several), or -1 when the packet is not addressed to us.
int matchingAddressEntry(const ConfigRecord& config, const std::string& destination);

// The header's password upper-cased, with the NULs at its end removed.
std::string packetPassword(const PacketHeader& header);

// Tosses the packet `name` of the inbound as part of the open group of
// packets (beginning one when none is open, storing the group for good when it
// is full or a reader asks for the base).
void processPacket(TossRun& toss, const std::string& name);

// Stores the open group for good, if there is one.
void endGroup(TossRun& toss);

}  // namespace mv
