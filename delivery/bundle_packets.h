// Turning the scan's packets into mail for the mailer: per route, bundles that
// the mailer has sent are deleted, today's waiting bundle is reused or a new one
// is announced (file-attach message or flow file line), and the packing program
// adds the packet to it.
//
// Bundles of a route are named after the route's origin and boss addresses, with
// a weekday extension and a number: "0BB8FFFB.MO1".
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/config_record.h"
#include "common/status.h"
#include "delivery/delivery.h"

namespace mv {

// ".SU" .. ".SA" for weekdays 0..6, 0 being Sunday.
const char* dayExtension(int weekday);

// Eight hexadecimal digits from the net and node differences between the entry's
// origin and its boss (and the origin point of a 4d point entry).
std::string bundleBaseName(const AddressEntry& entry);
// The boss's flow file: boss net and node as eight hexadecimal digits, ".dlo".
std::string flowFileName(const AddressEntry& entry);

// The number (0..9) of a bundle name: its extension from the first "." is a
// weekday extension followed by a digit, letters compared ignoring case.
std::optional<int> isBundleName(std::string_view fileName);

// The longest path a file-attach message can name: its subject field.
inline constexpr size_t kAttachSubjectWidth = 72;

// What putting a packet into a bundle came to.
struct BundleOutcome {
  Status failure;
  bool waits = false;  // no bundle could take it now: it waits for the next scan
};

// Puts the packet (a file of the outbound directory, `packetPath`) into a
// bundle of its route, as the route's mailer expects, and returns once the
// bundle is checked, on the disk, recorded and announced: then the packet may
// go. On the way, the route's bundles that the mailer has sent are deleted.
//
// Only bundles that the route's own flow file or file-attach messages to its
// own boss name are the route's: a bundle that another route's announcement
// names is never reused, added to or deleted, and a new bundle takes the first
// free number from the one the rules give. With a Binkley-style mailer, which
// keeps off a bundle while the scan holds the boss's busy flag, today's waiting
// bundle is reused. A file-attach mailer may be sending a waiting bundle at any
// moment and deletes it afterwards, so every packet goes into a new bundle; when
// all of today's nine numbers wait to be sent, the packet waits.
//
// The packer works on a copy of the bundle, which the extractor then unpacks
// for the check; the copy takes the bundle's place only once it holds every
// packet and is on the disk. A packet that a waiting bundle of the route holds
// already (a scan that died before it could delete the packet) is not packed
// again.
//
// A new bundle is announced once it is made. Before it is made, `noteNewBundle`
// is called with its path and must bring that to the disk; a later try for the same packet passes it as
// `newBundle`, and that bundle, should it be there unannounced, is announced instead of being taken for sent.
[[nodiscard]] BundleOutcome bundlePacket(Delivery& delivery, int route, const std::string& packetPath,
                                         const std::string& newBundle,
                                         const std::function<Status(const std::string&)>& noteNewBundle);

}  // namespace mv
