#include "setup/setup.h"

#include <cstdio>
#include <memory>
#include <optional>

#include "common/cp437_upper_case.h"
#include "common/executable_stamp.h"
#include "platform/files.h"
#include "platform/self_exe.h"
#include "setup/copy_setup.h"
#include "setup/exports.h"
#include "setup/imports.h"
#include "setup/load_form.h"
#include "setup/main_loop.h"
#include "setup/new_message_base.h"
#include "setup/setup_error.h"
#include "setup/setup_fields.h"
#include "setup/setup_screen.h"
#include "setup/validate_and_save.h"

namespace mv {
namespace {

constexpr size_t kParameterCapacity = 80;

// The first parameter, upper-cased and cut to 80 characters, without one leading
// "/" or "-". Further parameters are ignored, but for the file name after IC.
std::string setupParameter(const std::vector<std::string>& parameters) {
  if (parameters.empty()) return {};
  std::string p = upperCase(parameters[0]).substr(0, kParameterCapacity);
  if (!p.empty() && (p[0] == '/' || p[0] == '-')) p.erase(0, 1);
  return p;
}

// Carries out the job of the parameter; the interactive setup when there is none,
// or when an import left the setup invalid. `file` is the parameter after it,
// which only IC reads. Returns the exit code.
int runJob(SetupState& state, const std::string& parameter, const std::string& file) {
  int fieldNumber = firstField(1);
  if (parameter == "IF" || parameter == "IA") {
    if (parameter == "IF") importFolderFile(state);
    else importAreasBbs(state);
    fieldNumber = validateAndSave(state);
    if (fieldNumber == 0) return kSetupExitDone;
  } else if (parameter == "IC") {
    copySetupFrom(state, file);
    return kSetupExitDone;
  } else if (parameter == "ES") {
    exportTextReport(state.record);
    return kSetupExitDone;
  } else if (parameter == "EA") {
    exportAreasBbs(state.record);
    return kSetupExitDone;
  } else if (parameter == "MB") {
    createMessageBase(state);
    return kSetupExitDone;
  } else if (!parameter.empty()) {
    setupError(SetupError::kUsage);
  } else {
    state.SetupMessage.clear();
  }
  std::unique_ptr<SetupScreen> screen = openTerminalScreen(state);
  screen->showWelcome();
  if (!runMainLoop(state, *screen, fieldNumber)) setupError(SetupError::kNotSaved);
  return kSetupExitDone;
}

}  // namespace

int runSetup(const std::vector<std::string>& parameters, const uint8_t* stamp, const uint8_t* record) {
  try {
    SetupState state;
    state.selfPath = selfExecutablePath();
    if (std::optional<std::string> damaged = verifyOwnExecutable(state.selfPath, stamp))
      setupFailure(*damaged);
    state.record = decodeConfigRecord(record);
    loadForm(state);
    return runJob(state, setupParameter(parameters), parameters.size() > 1 ? parameters[1] : "");
  } catch (const SetupExit& exit) {
    // The screen has been given back while unwinding, so the text goes to the
    // terminal as it was before the setup started.
    std::fprintf(exit.toStandardError ? stderr : stdout, "%s\n", exit.text.c_str());
    return kSetupExitFailure;
  }
}

}  // namespace mv
