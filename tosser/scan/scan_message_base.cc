#include "tosser/scan/scan_message_base.h"

namespace mv {

void scanMessageBase(Run&) {}

}  // namespace mv
