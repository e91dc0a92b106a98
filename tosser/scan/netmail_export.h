// The point's own netmail out, for a Binkley-style mailer, which sends only what
// flow files list: the scan packs every outgoing *.msg of the netmail directory
// into the packet of its route, beside the echomail, and once the packet is safe
// the message is marked sent (or deleted, when it asks to be killed after
// sending).
#pragma once

#include <cstdint>
#include <string>

#include "common/config_record.h"
#include "common/netmail_address.h"
#include "common/stored_message.h"
#include "tosser/scan/scan_state.h"

namespace mv {

// The address entry an outgoing message was written from: the message is
// Local, neither Sent nor FileAttached nor Hold, and its origin is one of this
// point's addresses; -1 for any other message. Tossed netmail keeps its
// sender's bits, but never has our address.
int outgoingEntry(const ConfigRecord& config, const StoredMessage& header, const NetmailAddresses& addresses);

// The address entry whose route an outgoing message takes: with zones from
// INTL, the first entry in use whose own zone is the destination's, else entry
// 0; without them, `writtenFrom`, the entry the message was written from.
int netmailRoute(const ConfigRecord& config, const NetmailAddresses& addresses, int writtenFrom);

// The kludge line a packed netmail message needs in front of its text for the
// boss to route it, when the text lacks it: INTL, once both zones are known
// (addresses with the zones of their entry, takeZonesFrom). FMPT and TOPT are
// never added: a point is known only from them.
std::string routingKludges(const NetmailAddresses& addresses);

// Walks the netmail directory and exports every outgoing message into the
// packet of its route; each is noted in the scan for marking once the packet
// is safe. A file whose name is no number, or one that cannot be read or could
// not be marked sent, is passed over with a line that names it.
void exportNetmail(Scan& scan);

}  // namespace mv
