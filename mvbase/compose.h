// What goes into a message that mvbase writes: the text from a file or standard
// input and the header fields, turned from UTF-8 into code page 437 and held to
// their limits; the writer's name; the date texts; the MSGID serials.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/point_settings.h"
#include "platform/clock.h"

namespace mv {

// Turns UTF-8 into code page 437 and counts the characters that became "?", so
// that one warning can name them all. Without the conversion itself (glibc's
// gconv module for CP437 missing) every call is a failure of the run: a name or
// text made only of "?" is never stored.
class Cp437Composer {
 public:
  // A header field the user gave: a usage error when it has more than `limit`
  // characters.
  std::string field(const std::string& utf8, size_t limit, const char* what);
  // A field that mvbase made up itself: cut to `limit` characters.
  std::string cutField(const std::string& utf8, size_t limit);
  // The lines of a text; a usage error when no line holds anything but blanks.
  std::vector<std::string> textLines(const std::string& utf8);
  // Writes the warning to standard error when anything became "?".
  void warn() const;
  // How many characters became "?" so far.
  size_t replaced() const { return replaced_; }

 private:
  std::string convert(const std::string& utf8);

  size_t replaced_ = 0;
};

// The text of FILE, or of standard input when `file` is empty; a failure ends the run.
std::string readInputText(const std::string& file);

// The subject of an answer: "Re: " and the subject, unless it begins with
// "Re:" already; cut to the 71 characters of a subject.
std::string replySubject(const std::string& subject);
// Who the point's messages are from: the name of the settings, else the full
// name of the system account, else its login name.
std::string operatorName(const PointSettings& settings);

// "MM-DD-YY" and "HH:MM" as the base stores them.
std::string basePostDate(const DateTime& when);
std::string basePostTime(const DateTime& when);
// "05 Mar 91  21:14:09", the date of packets and stored messages.
std::string fidoDateTime(const DateTime& when);

// The next serial for a MSGID of this point, never one given out before: the
// seconds of the clock, or one more than the last serial when that is higher.
// It is on the disk (in the base directory) before it is returned; without
// `syncName` only its file is, and its new name reaches the disk with the
// caller's next sync of the base directory, which must come before a message
// that carries it is stored.
uint32_t nextMsgidSerial(const std::string& baseDirectory, bool syncName = true);

// "^AMSGID: ADDRESS 0123abcd" with its CR.
std::string msgidKludge(const std::string& address, uint32_t serial);

}  // namespace mv
