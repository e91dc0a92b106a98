#include "tosser/toss/check_inbound.h"

namespace mv {

void checkInbound(Run&) {}

}  // namespace mv
