#include "tosser/run_log.h"

#include "common/helpers.h"
#include "platform/clock.h"

namespace mv {

std::string logStamp() {
  DateTime now = localNow();
  return "# " + twoDigits(static_cast<uint16_t>(now.hour)) + "." +
         twoDigits(static_cast<uint16_t>(now.minute)) + "." +
         twoDigits(static_cast<uint16_t>(now.second)) + "  ";
}

bool RunLog::open() { return file_.open(path_, File::Mode::kAppend); }

void RunLog::writeRaw(const std::string& text) {
  if (file_.isOpen()) file_.write(text + "\r\n");
}

void RunLog::writeLine(const std::string& text) {
  if (file_.isOpen()) file_.write(logStamp() + text + "\r\n");
}

void RunLog::close() { file_.close(); }

}  // namespace mv
