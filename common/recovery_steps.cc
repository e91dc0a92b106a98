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

Status removeLeftovers(const std::string& dir, std::string_view suffix) {
  std::string mask(1, '*');
  mask.append(suffix);
  for (const std::string& name : findFiles(dir, mask))
    if (Status failure = removeIfThere(joinPath(dir, name)); !failure.ok()) return failure;
  return Status();
}

}  // namespace mv
