#include "common/set_aside.h"

#include <cerrno>

#include "common/free_names.h"
#include "common/io_error.h"
#include "common/recovery_steps.h"
#include "platform/files.h"

namespace mv {
namespace {

// Writes the reason file of the set-aside name `path` before the file gets
// that name: whoever finds the file finds its reason too.
Status writeReason(const std::string& path, const std::string& reason) {
  std::string name = path + kReasonSuffix;
  File file;
  IoResult written = file.open(name, File::Mode::kCreate);
  if (written) written = file.write(reason + "\n");
  if (IoResult closed = file.close(); written && !closed) written = closed;
  return written ? Status() : Status::failure(ioFailure("Write error on", name, written));
}

}  // namespace

std::string setAsidePath(const std::string& directory, const std::string& ownName) {
  return joinPath(directory, ownName + kSetAsideSuffix);
}

SetAsideOutcome setAside(const std::string& from, const std::string& preferred, const std::string& reason) {
  constexpr int kAttempts = 1000;
  SetAsideOutcome outcome;
  for (int attempt = 0;; ++attempt) {
    std::string name = numberedName(preferred, attempt);
    if (pathExists(name) && attempt + 1 < kAttempts) continue;
    if (outcome.failure = writeReason(name, reason); !outcome.failure.ok()) return outcome;
    IoResult renamed = renameNoReplace(from, name);
    if (renamed) {
      outcome.path = name;
      break;
    }
    if (renamed.error() != EEXIST || attempt + 1 == kAttempts) {
      outcome.failure = Status::failure(renameFailure(from, name, renamed));
      return outcome;
    }
  }
  outcome.failure = syncDir(parentDirectory(outcome.path));
  if (outcome.failure.ok() && parentDirectory(from) != parentDirectory(outcome.path))
    outcome.failure = syncDir(parentDirectory(from));
  return outcome;
}

std::vector<SetAsideFile> setAsideFiles(const std::string& directory) {
  std::vector<SetAsideFile> files;
  for (const std::string& name : findFiles(directory, std::string("*") + kSetAsideSuffix)) {
    SetAsideFile file{name, ""};
    std::string text;
    if (readWholeFile(joinPath(directory, name + kReasonSuffix), text)) {
      while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
      file.reason = text;
    }
    files.push_back(std::move(file));
  }
  return files;
}

void removeLoneReasons(const std::string& directory) {
  for (const std::string& name : findFiles(directory, std::string("*") + kSetAsideSuffix + kReasonSuffix)) {
    std::string of = name.substr(0, name.size() - (sizeof kReasonSuffix - 1));
    if (!pathExists(joinPath(directory, of))) static_cast<void>(removeFile(joinPath(directory, name)));
  }
}

}  // namespace mv
