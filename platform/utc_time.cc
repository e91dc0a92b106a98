#include "platform/utc_time.h"

#include <ctime>

namespace mv {

int64_t utcSecondsNow() { return static_cast<int64_t>(std::time(nullptr)); }

int64_t utcSecondsOfLocal(const DateTime& local) {
  std::tm fields{};
  fields.tm_year = local.year - 1900;
  fields.tm_mon = local.month - 1;
  fields.tm_mday = local.day;
  fields.tm_hour = local.hour;
  fields.tm_min = local.minute;
  fields.tm_sec = local.second;
  fields.tm_isdst = -1;
  return static_cast<int64_t>(std::mktime(&fields));
}

}  // namespace mv
