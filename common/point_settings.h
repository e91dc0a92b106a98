// The settings of a point that the configuration record has no room for: the
// operator's name, what mvbase signs posts with, the boss's AreaFix robot and
// the dupe check. They live in the text file merivond.conf of the point
// directory, one "key = value" a line, "#" starting a comment line; a point
// without the file has the defaults below. The file may hold a password, so only
// its owner may read or write it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mv {

inline constexpr char kPointSettingsFile[] = "merivond.conf";

struct PointSettings {
  std::string name;                          // the operator; empty: the system account's name
  std::string origin = "A Merivond point";   // the origin line's text before the address
  std::string tearLine = "Merivond mvbase";  // what follows "--- " in the tear line
  std::string areafixName = "AreaFix";       // the boss's robot that AreaFix requests go to
  std::string areafixPassword;               // their subject; empty: none given
  bool dupes = false;                        // echomail seen before is not stored again
  uint32_t dupeRing = 10000;                 // how many MSGIDs the dupe check remembers
  std::optional<uint8_t> dupeBoard;          // where dupes go; none: they are dropped
};

// Takes the settings that `text` gives into `settings` (which keeps its values
// for the keys the text leaves out). Empty, or why the first bad line is bad,
// as "line N: why": no "=", an unknown key, a key given twice, a value that is
// empty, not UTF-8, too long or out of its range.
std::string parsePointSettings(std::string_view text, PointSettings& settings);

// The settings of the point directory's merivond.conf (found whatever its letter
// case) into `settings`; no such file leaves the defaults. Empty, or the failure
// with the file's path: it cannot be read, others than its owner may read or
// write it, or a line is bad.
std::string loadPointSettings(const std::string& pointDirectory, PointSettings& settings);

}  // namespace mv
