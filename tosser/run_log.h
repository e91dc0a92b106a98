// The tosser's log file: opened once per run, every line time-stamped, CR LF line
// ends (the log is shared with other mail programs).
#pragma once

#include <string>

#include "platform/files.h"

namespace mv {

// "# hh.mm.ss  " from the clock at the moment of writing.
std::string logStamp();

class RunLog {
 public:
  bool enabled() const { return enabled_; }
  void enable(const std::string& path) {
    enabled_ = !path.empty();
    path_ = path;
  }
  // Opens for appending, creating the file when missing; false on failure.
  bool open();
  // Writes the text and CR LF as it stands (no stamp); used for the run header.
  void writeRaw(const std::string& text);
  // Writes the stamp, the text and CR LF; nothing when the log is not open.
  void writeLine(const std::string& text);
  void close();
  bool isOpen() const { return file_.isOpen(); }

 private:
  bool enabled_ = false;
  std::string path_;
  File file_;
};

}  // namespace mv
