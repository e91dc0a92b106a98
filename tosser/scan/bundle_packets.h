// Turning the scan's packets into mail for the mailer: per route, bundles that
// the mailer has sent are deleted, today's waiting bundle is reused or a new one
// is announced (file-attach message or flow file line), and the packing program
// adds the packet to it.
//
// Bundles of a route are named after the route's origin and boss addresses, with
// a weekday extension and a number: "0BB8FFFB.MO1".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/config_record.h"
#include "tosser/scan/scan_state.h"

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

// Each of these returns what failed, or nothing when it is done.

// Sets `sent` when the mailer no longer holds the bundle: no flow file line
// names it, or no file-attach message does. `path` is the bundle's full path,
// upper-cased. A flow file or message that cannot be read is a failure: the
// bundle may still wait.
[[nodiscard]] std::string bundleSent(Scan& scan, const std::string& path, int route, bool& sent);

// Announces a new bundle by a flow file line or a file-attach message.
[[nodiscard]] std::string announceBundle(Scan& scan, const std::string& path, int route);
// Writes the file-attach message for the bundle into the netmail directory.
[[nodiscard]] std::string createFileAttach(Scan& scan, const std::string& path, int route);

// Puts the route's packet (a file of the outbound directory) into the route's
// bundle: sent bundles deleted, today's waiting one reused or a new one
// announced, then the packer run in the outbound directory. The packer is relied on to replace an entry of
// the same name, so that a packet added again after a scan died is in the bundle once.
[[nodiscard]] std::string bundlePacket(Scan& scan, int route, const std::string& packetFileName);

}  // namespace mv
