#include "platform/directory_access.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mv {

DirectoryState directoryState(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return DirectoryState::kMissing;
    // A parent that this user may not search; else one that is a file, a loop
    // of links or a path too long, none of which can be a directory.
    return errno == EACCES ? DirectoryState::kNotWritable : DirectoryState::kNotDirectory;
  }
  if (!S_ISDIR(st.st_mode)) return DirectoryState::kNotDirectory;
  return ::access(path.c_str(), W_OK | X_OK) == 0 ? DirectoryState::kUsable : DirectoryState::kNotWritable;
}

IoResult makeDirectories(const std::string& path) {
  // Each parent from the top down, then the directory itself.
  for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    std::string part = path.substr(0, slash);
    if (!isDirectory(part)) {
      IoResult made = makeDirectory(part);
      if (!made && !(made.error() == EEXIST && isDirectory(part)))
        return made.error() == EEXIST ? IoResult(ENOTDIR) : made;
    }
    if (slash == std::string::npos) return IoResult();
  }
}

}  // namespace mv
