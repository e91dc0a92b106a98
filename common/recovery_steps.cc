#include "common/recovery_steps.h"

#include <cerrno>

#include "common/io_error.h"
#include "platform/files.h"

namespace mv {

Status removeIfThere(const std::string& path) {
  if (IoResult removed = removeFile(path); !removed && removed.error() != ENOENT)
    return Status::failure(ioFailure("Can not delete", path, removed));
  return Status();
}

Status syncDir(const std::string& dir) {
  if (IoResult synced = syncDirectory(dir); !synced)
    return Status::failure(ioFailure("Can not write directory", dir, synced));
  return Status();
}

Status writeFileAnew(const std::string& path, std::string_view bytes) {
  if (IoResult written = writeWholeFile(path, bytes); !written)
    return Status::failure(ioFailure("Write error on", path, written));
  return Status();
}

Status removeLeftovers(const std::string& dir, std::string_view suffix) {
  std::string mask(1, '*');
  mask.append(suffix);
  std::vector<std::string> names;
  // A directory that is not there holds no leftovers; one that cannot be read
  // might, and they would be taken for files of a run.
  if (IoResult listed = listFiles(dir, mask, names); !listed && listed.error() != ENOENT)
    return Status::failure(ioFailure("Can not read directory", dir, listed));
  for (const std::string& name : names)
    if (Status failure = removeIfThere(joinPath(dir, name)); !failure.ok()) return failure;
  return Status();
}

}  // namespace mv
