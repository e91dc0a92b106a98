// The mail bundles of the inbound, unpacked so that no packet is ever
// overwritten, stranded or taken from where it does not belong.
//
// Each bundle is unpacked in a working directory of its own,
// "<bundle>.mvunpack" in the inbound, a name that no mask of the toss or of a
// mailer matches:
//   1. the bundle is moved into it (so that the mailer may bring a new bundle
//      of the same name meanwhile);
//   2. the extractor runs in its subdirectory "unpacked", with standard input
//      from /dev/null, in a session of its own, within its time limit, and is
//      stopped when what it wrote passes the unpack limit;
//   3. what it left is checked: regular files only (a link, a directory or
//      anything else sets the bundle aside); the packets among them reach the
//      disk and the subdirectory is renamed "packets": from here the bundle is
//      not needed any more;
//   4. each packet is moved into the inbound under a free name;
//   5. the bundle and the working directory are removed.
// A bundle that the extractor refuses, or that holds what no bundle should,
// is set aside whole; what the extractor wrote is removed first. A working
// directory that a killed run left is finished (after step 3) or taken back
// (the bundle gets its name again) by the next toss, before any bundle is
// unpacked.
#pragma once

#include <string_view>

#include "tosser/toss/toss_state.h"

namespace mv {

inline constexpr char kUnpackSuffix[] = ".mvunpack";

// Finishes or takes back the unpacking that a killed run left behind.
void recoverUnpacking(TossRun& toss);

// Unpacks and deletes every bundle of the inbound directory that matches the
// mask; its packets are then in the inbound, the names of those it moved
// there in toss.unpacked.
void extractBundles(TossRun& toss, std::string_view mask);

}  // namespace mv
