// File operations as the steps of finishing or taking back a journal, and of
// the files written whole that a journal relies on: each fails with the text
// of the file operation that failed.
#pragma once

#include <string>
#include <string_view>

#include "common/status.h"

namespace mv {

// Removes the file; one that is not there is fine.
Status removeIfThere(const std::string& path);

// Brings the directory's entries to the disk.
Status syncDir(const std::string& dir);

// Writes the file whole anew and brings it to the disk (not its name: the
// caller syncs the directory when the name is new).
Status writeFileAnew(const std::string& path, std::string_view bytes);

// Removes the files of dir whose names end in `suffix`: what a run killed
// before it recorded them left behind.
Status removeLeftovers(const std::string& dir, std::string_view suffix);

}  // namespace mv
