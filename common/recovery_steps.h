// File operations as the steps of finishing or taking back a journal: each
// fails with the text of the file operation that failed.
#pragma once

#include <string>
#include <string_view>

#include "common/status.h"

namespace mv {

// Removes the file; one that is not there is fine.
Status removeIfThere(const std::string& path);

// Brings the directory's entries to the disk.
Status syncDir(const std::string& dir);

// Removes the files of dir whose names end in `suffix`: what a run killed
// before it recorded them left behind.
Status removeLeftovers(const std::string& dir, std::string_view suffix);

}  // namespace mv
