// Where a stored netmail message that another program wrote comes from and
// goes to. Offsets 176-183 of its header are no address to trust: this
// system's own layout keeps the zone and point words there, the layout most
// readers write keeps two DOS time stamps (written, arrived) there instead, and
// the stored-message standard leaves them undefined. So they are never read:
// net and node come from the header, the zones from the INTL kludge, the points
// from FMPT and TOPT, and a zone the text does not give from the point's own
// address entry that the message belongs to.
#pragma once

#include <string>
#include <string_view>

#include "common/config_record.h"
#include "common/stored_message.h"

namespace mv {

struct NetmailAddresses {
  NetAddress origin;       // zone 0: not known; point 0: none, or no FMPT
  NetAddress destination;  // likewise, with TOPT
  bool hasIntl = false;    // the text has an INTL line, whatever its form
  bool intlZones = false;  // that line gave both zones
};

// The addresses as the header's net and node words and the first INTL, FMPT
// and TOPT lines of the text give them (a kludge counts only at the start of a
// line; the text ends at its first NUL). An INTL line counts for the zones only
// as "Z:N/N Z:N/N" with zones of 1 and up; an FMPT or TOPT whose value is no
// number up to 65535 gives point 0.
NetmailAddresses readNetmailAddresses(const StoredMessage& header, std::string_view text);

// The first address entry in use whose own address is `address`: net, node and
// point equal, zones too when both are known. -1 when there is none.
int ownAddressEntry(const ConfigRecord& config, const NetAddress& address);

// The entry a message belongs to: the one of its origin, for a message this
// point wrote, else the one of its destination, for one sent to it; -1 when
// neither end is one of the point's addresses.
int netmailEntry(const ConfigRecord& config, const NetmailAddresses& addresses);

// Without zones from INTL, both ends are in the zone of `entry`'s own address
// (still 0 for a 2d address): a message without INTL stays in one zone.
void takeZonesFrom(NetmailAddresses& addresses, const AddressEntry& entry);

// "2:250/12.7", the zone left out when it is 0, the point when it is 0.
std::string netAddressText(const NetAddress& address);

}  // namespace mv
