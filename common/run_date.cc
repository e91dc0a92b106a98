#include "common/run_date.h"

#include "common/date_names.h"
#include "common/two_digits.h"

namespace mv {

std::string makeRunDateText(const DateTime& when) {
  std::string text = twoDigits(static_cast<uint16_t>(when.day)) + " " + kMonthNames[when.month - 1] + " " +
                     twoDigits(static_cast<uint16_t>(when.year % 100)) + "  " +
                     twoDigits(static_cast<uint16_t>(when.hour)) + "." +
                     twoDigits(static_cast<uint16_t>(when.minute)) + "." +
                     twoDigits(static_cast<uint16_t>(when.second));
  text += '\0';
  return text;
}

}  // namespace mv
