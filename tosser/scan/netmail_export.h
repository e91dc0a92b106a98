// The point's own netmail out, for a Binkley-style mailer, which sends only what
// flow files list: the scan packs every outgoing *.msg of the netmail directory
// into the packet of its route, beside the echomail, and once the packet is safe
// the message is marked sent (or deleted, when it asks to be killed after
// sending).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/config_record.h"
#include "common/stored_message.h"
#include "tosser/scan/scan_state.h"

namespace mv {

// Attribute bits of a stored message that the export looks at.
struct NetmailAttribute {
  static constexpr uint16_t Private = 0x0001;
  static constexpr uint16_t Sent = 0x0008;
  static constexpr uint16_t FileAttached = 0x0010;
  static constexpr uint16_t KillSent = 0x0080;
  static constexpr uint16_t Local = 0x0100;
  static constexpr uint16_t Hold = 0x0200;
  // The bits a packed message carries; the others have a meaning on this
  // system only (sent, local, kill after sending, hold, file attached, ...).
  static constexpr uint16_t Packed = 0xF803;
};

// The addresses of a stored message as the kludges of its text complete them:
// zones from INTL, points from FMPT and TOPT, else the header's fields.
struct NetmailAddresses {
  NetAddress origin;
  NetAddress destination;
  bool hasIntl = false;
  bool hasFmpt = false;
  bool hasTopt = false;
};
NetmailAddresses netmailAddresses(const StoredMessage& header, std::string_view text);

// The address entry whose route the message takes: the first entry in use
// whose origin zone is the destination's zone; entry 0 otherwise.
int netmailRoute(const ConfigRecord& config, const NetAddress& destination);

// Whether the message is one this point wrote and has still to send: Local,
// neither Sent nor FileAttached nor Hold, and from one of this point's
// addresses. Tossed netmail keeps its sender's bits, but never has our address.
bool isOutgoingNetmail(const ConfigRecord& config, const StoredMessage& header,
                       const NetmailAddresses& addresses);

// The kludge lines a packed netmail message needs in front of its text for the
// boss to route it, those the text lacks: INTL, FMPT, TOPT.
std::string routingKludges(const NetmailAddresses& addresses, const AddressEntry& route);

// Walks the netmail directory and exports every outgoing message into the
// packet of its route; each is noted in the scan for marking once the packet
// is safe. A file whose name is no number, or one that cannot be read or could
// not be marked sent, is passed over with a line that names it.
void exportNetmail(Scan& scan);

// Marks an exported message sent, or deletes it when it asks to be killed after
// sending, provided its header is still the one exported (a message that has
// taken its number since is left alone). Empty on success, else what failed.
std::string markNetmailSent(const SentNetmail& message);

}  // namespace mv
