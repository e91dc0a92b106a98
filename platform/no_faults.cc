// The programs' answer at every fault point: go on.
#include "platform/fault_point.h"

namespace mv {

int faultPoint(const FaultSite&) { return 0; }

}  // namespace mv
