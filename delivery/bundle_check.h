// The check of a bundle that the packer has made, before anything relies on
// it: the configured extractor unpacks it into a private directory beside it,
// and the packet just added must come out byte for byte, and every packet the
// bundle held before with its size and CRC. This asks nothing of the archive
// format: what the point's own extractor gives back is what its boss's will.
#pragma once

#include <string>
#include <vector>

#include "common/config_record.h"
#include "common/status.h"
#include "delivery/bundle_records.h"

namespace mv {

// The private directory of a check is named after the bundle copy it unpacks
// with this ending; no mailer, archiver or tosser looks for it.
inline constexpr char kCheckSuffix[] = ".mvcheck";

// Unpacks `bundle` into `checkDirectory` (created here, removed again whatever
// the outcome) and compares. `packet` is the path of the packet just added.
// A failure says what is wrong when the bundle does not hold them all.
Status checkBundle(const ConfigRecord& config, const std::string& bundle, const std::string& checkDirectory,
                   const std::string& packet, const std::vector<BundleEntry>& before);

// Removes the check directories that a killed run left in `dir`.
Status removeCheckLeftovers(const std::string& dir);

}  // namespace mv
