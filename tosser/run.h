// The state of one tosser run: its options, the configuration record, the run-wide
// values built at start-up and the log. It lives for the run only and is passed
// down to every part of the toss and the scan.
#pragma once

#include <cstdint>
#include <string>

#include "common/config_record.h"
#include "platform/clock.h"
#include "tosser/run_log.h"
#include "tosser/run_options.h"

namespace mv {

// Full names of the message base files, built once at start-up. Each is the file
// found in the message-base directory ignoring case, or the name as spelled when
// there is none.
struct BaseFileNames {
  std::string header;    // MSGHDR.BBS
  std::string text;      // MSGTXT.BBS
  std::string index;     // MSGIDX.BBS
  std::string toIndex;   // MSGTOIDX.BBS
  std::string info;      // MSGINFO.BBS
  std::string echomail;  // ECHOMAIL.BBS
};

struct Run {
  RunMode mode = RunMode::kToss;
  RunOptions options;
  ConfigRecord config;
  std::string startDirectory;
  BaseFileNames baseFiles;
  DateTime start;          // date and time read once at start-up
  std::string runDateText; // e.g. "05 Mar 91  14.07.09" and a NUL: 20 characters
  std::string logHeader;
  RunLog log;
  uint16_t lastNetmailNumber = 0;
};

// Writes text as a line on the screen and, when logging, time-stamped to the log.
void showAndLog(Run& run, const std::string& text);
// Writes the time-stamped text to the log only.
void logLine(Run& run, const std::string& text);
// Writes the run's last line to the log and closes the log.
void logAndClose(Run& run, const std::string& text);

// Screen output: a whole line, or text that the next output continues.
void showLine(const std::string& text);
void showText(const std::string& text);

}  // namespace mv
