// The state of one tosser run: its options, the configuration record, the run-wide
// values built at start-up and the log. It lives for the run only and is passed
// down to every part of the toss and the scan.
#pragma once

#include <cstdint>
#include <string>

#include "common/base_records.h"
#include "common/config_record.h"
#include "delivery/delivery.h"
#include "platform/clock.h"
#include "platform/file_lock.h"
#include "tosser/run_log.h"
#include "tosser/run_options.h"

namespace mv {

struct Run {
  RunMode mode = RunMode::kToss;
  RunOptions options;
  ConfigRecord config;
  BaseFileNames baseFiles;
  DateTime start;           // date and time read once at start-up
  std::string runDateText;  // e.g. "05 Mar 91  14.07.09" and a NUL: 20 characters
  std::string logHeader;
  RunLog log;
  uint16_t lastNetmailNumber = 0;
  FileLock lock;  // the point's run lock, held from start-up to the end
};

// Writes text as a line on the screen and, when logging, time-stamped to the log.
void showAndLog(Run& run, const std::string& text);
// Writes the time-stamped text to the log only.
void logLine(Run& run, const std::string& text);
// Writes the run's last line to the log and closes the log.
void logAndClose(Run& run, const std::string& text);

// The lines of the shared layers' work (bundling packets, finishing a scan
// left behind) as the tosser says them: on the screen and in the run's log.
class RunLines final : public DeliveryLines {
 public:
  explicit RunLines(Run& run) : run_(run) {}
  void show(const std::string& line) override;
  void showAndLog(const std::string& line) override;
  void log(const std::string& line) override;

 private:
  Run& run_;
};

// Screen output: a whole line, or text that the next output continues.
void showLine(const std::string& text);
void showText(const std::string& text);

}  // namespace mv
