// A real boss node for the tests: Debian's crashmail, set up in a temporary
// directory as the boss 2:250/12 of the point 2:250/12.7, tossing what the
// point's scan sent into its *.msg areas.
#pragma once

#include <string>
#include <vector>

#include "tests/support/point.h"

namespace mvtest {

inline constexpr const char* kCrashmail = "/usr/bin/crashmail";

// The boss: crashmail's directories and configuration, with the point as the one
// node of its echo area MY.ECHO. CHECKPKTDEST refuses packets for another node,
// IMPORTSEENBY keeps the SEEN-BY and PATH lines in the stored messages, and the
// filter logs the sender, the address crashmail took from the origin line and
// the subject of every tossed echomail message.
class Boss {
 public:
  // `nodeLines` go after the point's NODE line, `more` at the end.
  explicit Boss(const std::string& pointPassword, const std::string& nodeLines = "",
                const std::string& more = "");

  std::string file(const std::string& name) const { return dir_.file(name); }

  // Puts the bundle into the inbound and runs crashmail TOSS.
  CommandResult toss(const std::string& bundle) const;

  // The log lines of one level ("!" marks failures, "=" the filter's lines and
  // the totals), without the level character and the time stamp, as in
  // "= 20-Dec-26 12:20:39 Area MY.ECHO -- 4 messages".
  std::vector<std::string> logLines(char level) const;

  // The *.msg files of an area's directory in the order of their numbers.
  std::vector<std::string> messages(const std::string& area) const;

 private:
  TempDir dir_;
};

// A *.msg file as crashmail stores it: the subject up to its NUL and the text as
// lines. Crashmail ends its lines with CR and keeps the LF of a CR LF at the start
// of the next line; such LFs and the empty lines are left out here.
struct StoredAtBoss {
  std::string subject;
  std::vector<std::string> lines;

  explicit StoredAtBoss(const std::string& bytes);
};

}  // namespace mvtest
