#include "platform/disk_space.h"

#include <sys/statvfs.h>

namespace mv {

uint64_t freeSpaceOfCurrentDirectory() {
  struct statvfs st;
  if (statvfs(".", &st) != 0) return 0;
  return static_cast<uint64_t>(st.f_bavail) * st.f_frsize;
}

}  // namespace mv
