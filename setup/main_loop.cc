#include "setup/main_loop.h"

#include <string>

#include "platform/console.h"
#include "platform/directory_access.h"
#include "setup/exports.h"
#include "setup/imports.h"
#include "setup/validate_and_save.h"

namespace mv {
namespace {

LoopAction goTo(int fieldNumber) { return {LoopCommand::kGoTo, fieldNumber}; }
LoopAction command(LoopCommand c) { return {c, 0}; }

LoopAction insertAction(int window) {
  switch (insertImportOf(window)) {
    case InsertImport::kSetupFd: return command(LoopCommand::kImportSetupFd);
    case InsertImport::kFolders: return command(LoopCommand::kImportFolders);
    case InsertImport::kNone: break;
  }
  return command(LoopCommand::kNothing);
}

void importFolders(SetupState& state, SetupScreen& screen) {
  switch (screen.confirmFolderImport()) {
    case 'A': importAreasBbs(state); break;
    case 'F': importFolderFile(state); break;
    default: break;
  }
}

// validateAndSave; a directory that it finds missing is created when the user
// agrees, and the check runs again. Returns its last result.
int save(SetupState& state, SetupScreen& screen) {
  std::string created;
  for (;;) {
    int field = validateAndSave(state);
    const MissingDirectory missing = state.missingDirectory;
    if (field == 0 || missing.path.empty() || missing.path == created) return field;
    if (!screen.confirmCreateDirectory(missing.path)) return field;
    if (IoResult made = makeDirectories(missing.path); !made) {
      setMessage(state, missing.refusal + ": can't create it: " + made.reason());
      return field;
    }
    created = missing.path;
  }
}

// Saves; when that succeeds runs the export and goes on at the first field of
// window 1.
int saveThenExport(SetupState& state, SetupScreen& screen, void (*exportFile)(const ConfigRecord&)) {
  int field = save(state, screen);
  if (field != 0) return field;
  exportFile(state.record);
  return firstField(1);
}

}  // namespace

LoopAction actionOfKey(uint8_t exitKey, int fieldNumber) {
  int window = windowOf(fieldNumber);
  if (window == 0) return command(LoopCommand::kNothing);
  if (exitKey >= kScanF1 && exitKey <= kScanF4) return goTo(firstField(exitKey - kScanF1 + 1));
  switch (exitKey) {
    case kScanIns: return insertAction(window);
    case kScanPgUp: return goTo(firstField(window == 1 ? kSetupWindows : window - 1));
    case kScanPgDn: return goTo(firstField(window == kSetupWindows ? 1 : window + 1));
    case kScanF5: return command(LoopCommand::kImportSetupFd);
    case kScanF6: return command(LoopCommand::kImportFolders);
    case kScanF7: return command(LoopCommand::kExportAreasBbs);
    case kScanF8: return command(LoopCommand::kExportReport);
    case kKeyTab:
    case kScanF9: return command(LoopCommand::kDosShell);
    case kKeyEsc: return command(LoopCommand::kSaveAndLeave);
    case kKeyCtrlX:
    case kKeyCtrlC: return command(LoopCommand::kLeaveUnsaved);
    default: return command(LoopCommand::kNothing);
  }
}

bool runMainLoop(SetupState& state, SetupScreen& screen, int fieldNumber) {
  bool saved = true;
  while (fieldNumber != 0) {
    LoopAction action = actionOfKey(screen.runWindow(fieldNumber), fieldNumber);
    switch (action.command) {
      case LoopCommand::kNothing: break;
      case LoopCommand::kGoTo: fieldNumber = action.fieldNumber; break;
      case LoopCommand::kImportSetupFd:
        if (screen.confirmSetupFdImport()) importSetupFd(state);
        break;
      case LoopCommand::kImportFolders: importFolders(state, screen); break;
      case LoopCommand::kExportAreasBbs: fieldNumber = saveThenExport(state, screen, exportAreasBbs); break;
      case LoopCommand::kExportReport: fieldNumber = saveThenExport(state, screen, exportTextReport); break;
      case LoopCommand::kDosShell: screen.runDosShell(); break;
      case LoopCommand::kSaveAndLeave: fieldNumber = save(state, screen); break;
      case LoopCommand::kLeaveUnsaved:
        if (screen.confirmLeaveUnsaved()) {
          saved = false;
          fieldNumber = 0;
        }
        break;
    }
  }
  screen.finish();
  return saved;
}

}  // namespace mv
