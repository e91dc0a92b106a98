#include "common/set_aside.h"

#include "common/free_names.h"
#include "common/io_error.h"
#include "common/recovery_steps.h"
#include "platform/files.h"

namespace mv {
namespace {

void writeReason(const std::string& path, const std::string& reason) {
  File file;
  // The reason is a help for the reader; the log and the screen have it too, so
  // a reason file that cannot be written does not stop the toss.
  if (file.open(path + kReasonSuffix, File::Mode::kCreate) && file.write(reason + "\n")) {
    static_cast<void>(file.close());
  }
}

}  // namespace

std::string setAsidePath(const std::string& directory, const std::string& ownName) {
  return joinPath(directory, ownName + kSetAsideSuffix);
}

SetAsideOutcome setAside(const std::string& from, const std::string& preferred, const std::string& reason) {
  SetAsideOutcome outcome;
  if (IoResult renamed = renameToFreeName(from, preferred, outcome.path); !renamed) {
    outcome.failure = renameFailure(from, outcome.path, renamed);
    outcome.path.clear();
    return outcome;
  }
  outcome.failure = syncDir(parentDirectory(outcome.path));
  if (outcome.failure.empty() && parentDirectory(from) != parentDirectory(outcome.path))
    outcome.failure = syncDir(parentDirectory(from));
  writeReason(outcome.path, reason);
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
  for (const std::string& name : findFiles(directory, std::string("*") + kSetAsideSuffix + kReasonSuffix)) {
    std::string of = name.substr(0, name.size() - (sizeof kReasonSuffix - 1));
    if (!pathExists(joinPath(directory, of))) static_cast<void>(removeFile(joinPath(directory, name)));
  }
  return files;
}

}  // namespace mv
