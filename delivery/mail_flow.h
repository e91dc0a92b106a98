// Where a route's mail waits for the mailer. A file-attach mailer takes bundles
// from anywhere, so they stay in the outbound directory. A Binkley-style mailer
// looks for a node of its default zone in the outbound and for a node of any
// other zone in that zone's outbound, "<outbound>.<zone in three hex digits>"
// beside it ("OUTBOUND.015" for zone 21): there go the route's flow file, its
// bundles and its busy flag.
#pragma once

#include <string>

#include "common/config_record.h"
#include "common/status.h"

namespace mv {

// The zone whose nodes the mailer finds in the outbound itself: the number in
// MERIVOND_DEFAULT_ZONE, else the zone of the point's first address entry that
// names one (a 2d entry does not; its boss is always in the outbound).
int defaultZone(const ConfigRecord& config);

// The outbound of another zone: "<outbound>.015" for zone 21.
std::string zoneOutbound(const std::string& outbound, int zone);

// The directory of the route's bundles, flow file and busy flag.
std::string bundleDirectory(const ConfigRecord& config, int route);

// The route's flow file (in whatever letter case it stands there).
std::string flowFilePath(const ConfigRecord& config, int route);

// Creates the route's bundle directory when it is a zone's outbound that is not
// there yet, with the outbound's permissions, and brings it to the disk.
Status prepareBundleDirectory(const ConfigRecord& config, int route);

}  // namespace mv
