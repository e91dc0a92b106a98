#include "setup/setup.h"

#include <cstdio>
#include <optional>

#include "common/executable_stamp.h"
#include "platform/self_exe.h"

namespace mv {

int runSetup(const std::vector<std::string>&, const uint8_t* stamp, const uint8_t*) {
  std::string self = selfExecutablePath();
  if (std::optional<std::string> damaged = verifyOwnExecutable(self, stamp, true)) {
    std::printf("%s\n", damaged->c_str());
    return 1;
  }
  return 0;
}

}  // namespace mv
