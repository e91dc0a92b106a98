#include "platform/console.h"

namespace mv {

uint8_t Console::readCode() {
  while (pending_.empty()) {
    present();
    std::vector<uint8_t> codes = waitForKey();
    pending_.insert(pending_.end(), codes.begin(), codes.end());
  }
  uint8_t code = pending_.front();
  pending_.pop_front();
  return code;
}

}  // namespace mv
