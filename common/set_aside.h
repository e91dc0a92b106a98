// Files of the inbound that the toss cannot handle (a bundle the extractor
// refuses, a damaged packet, ...), kept for a person to look at instead of
// being deleted or blocking the toss: each is renamed within its directory to
// "<name>.bad" ("<name>-1.bad", ... when that is taken; no file is ever
// replaced), a name that no mask of the toss or of a mailer matches, and the
// reason is written beside it into "<name>.bad.why".
#pragma once

#include <string>
#include <vector>

#include "common/status.h"

namespace mv {

inline constexpr char kSetAsideSuffix[] = ".bad";
inline constexpr char kReasonSuffix[] = ".why";

// The name under which the file `ownName` of `directory` is set aside first.
std::string setAsidePath(const std::string& directory, const std::string& ownName);

struct SetAsideOutcome {
  std::string path;  // the name it got
  Status failure;    // what failed (the file is then where it was)
};

// Writes the reason file, then renames `from` to `preferred` or, when that is
// taken, to the first free one of its numbered variants ("x.pkt-1.bad"), and
// brings the directories to the disk. Done again after a kill, it gives the
// same name.
SetAsideOutcome setAside(const std::string& from, const std::string& preferred, const std::string& reason);

struct SetAsideFile {
  std::string name;
  std::string reason;  // empty when none was written
};

// The files of `directory` that were set aside, with their reasons, by name.
std::vector<SetAsideFile> setAsideFiles(const std::string& directory);

// Removes the reason files of `directory` whose file is gone (tossed again after
// a repair, or removed).
void removeLoneReasons(const std::string& directory);

}  // namespace mv
