#include "setup/copy_setup.h"

#include <filesystem>
#include <optional>
#include <system_error>

#include "common/executable_stamp.h"
#include "platform/files.h"
#include "setup/load_form.h"
#include "setup/setup_error.h"
#include "setup/setup_fields.h"
#include "setup/validate_and_save.h"

namespace mv {
namespace {

// A path made absolute against the current directory, without "." and ".."
// parts or a trailing "/"; nothing when the current directory is unknown.
std::optional<std::string> absolutePath(const std::string& path) {
  std::error_code failed;
  std::filesystem::path full = std::filesystem::absolute(path, failed);
  if (failed) return std::nullopt;
  std::string normal = full.lexically_normal().string();
  dropTrailingSlash(normal);
  return normal;
}

// An older setup may hold relative directories, which its tosser took from the
// directory it ran in: the one that holds that setup's program file, where it
// reads the setup. They become paths of that directory, naming what they named
// for it. One that would then not fit its field stays as it is, for the check to
// refuse.
void anchorRelativeDirectories(ConfigRecord& record, const std::string& programPath) {
  for (std::string* directory :
       {&record.NetmailPath, &record.QbbsPath, &record.InboundPath, &record.OutboundPath}) {
    if (directory->empty() || directory->starts_with('/')) continue;
    std::optional<std::string> anchored = absolutePath(joinPath(parentDirectory(programPath), *directory));
    if (anchored && anchored->size() <= textCapacity(MiscField::kNetmailPath)) *directory = *anchored;
  }
}

}  // namespace

void copySetupFrom(SetupState& state, const std::string& path) {
  if (path.empty()) setupFailure("Name the mvconfig to copy the setup from: mvconfig /IC FILE");
  ConfigRecord other;
  switch (readRecordFromFile(path, other)) {
    case RecordRead::kNoFile: setupFailure("Can't read " + path);
    case RecordRead::kNoRecord: setupFailure(path + " is no Merivond setup program");
    case RecordRead::kRead: break;
  }
  anchorRelativeDirectories(other, path);
  // The form is filled from the other record, so that the validation rebuilds
  // the record from it exactly as a save of that setup would.
  state.record = other;
  loadForm(state);
  if (validateAndSave(state) != 0) setupFailure("Setup of " + path + " not copied: " + state.SetupMessage);
}

}  // namespace mv
