// Whether a directory that the setup names can hold the point's files, and
// creating one that is missing.
#pragma once

#include <string>

#include "platform/files.h"

namespace mv {

enum class DirectoryState {
  kUsable,        // a directory that this user may enter and create files in
  kMissing,       // nothing of that name (or a link that leads nowhere)
  kNotDirectory,  // a file of that name, a file where a parent should be, a loop of links
  kNotWritable,   // a directory in which this user cannot create files, or cannot reach
};

DirectoryState directoryState(const std::string& path);

// Creates the directory and the parents it lacks, each private to this user as
// makeDirectory creates them. Fails as makeDirectory does, and with ENOTDIR when
// a part of the path is a file.
IoResult makeDirectories(const std::string& path);

}  // namespace mv
