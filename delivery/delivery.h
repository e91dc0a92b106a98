// What putting packets into bundles for the mailer works with, whichever
// program does it (the scan, or mvbase finishing a scan left behind): the
// point's record, the run's date, the last netmail number taken, and where its
// lines go. Each program says those lines its own way.
#pragma once

#include <cstdint>
#include <string>

#include "common/config_record.h"
#include "platform/clock.h"

namespace mv {

// Where the lines of a delivery go.
class DeliveryLines {
 public:
  virtual ~DeliveryLines() = default;
  // A line for the screen only.
  virtual void show(const std::string& line) = 0;
  // A line for the screen and the log.
  virtual void showAndLog(const std::string& line) = 0;
  // A line for the log only.
  virtual void log(const std::string& line) = 0;
};

struct Delivery {
  const ConfigRecord& config;
  const DateTime& start;           // its weekday names today's bundles
  const std::string& runDateText;  // the date of the file-attach messages
  uint16_t& lastNetmailNumber;     // where the search for a free *.msg number goes on
  DeliveryLines& lines;
};

}  // namespace mv
