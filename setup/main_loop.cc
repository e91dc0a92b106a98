#include "setup/main_loop.h"

#include "setup/exports.h"
#include "setup/imports.h"
#include "setup/validate_and_save.h"

namespace mv {
namespace {

// Exit keys of the windows: typed codes and scan codes of extended keys.
constexpr uint8_t kTab = 9;
constexpr uint8_t kEsc = 27;
constexpr uint8_t kF1 = 59;
constexpr uint8_t kF4 = 62;
constexpr uint8_t kF5 = 63;
constexpr uint8_t kF6 = 64;
constexpr uint8_t kF7 = 65;
constexpr uint8_t kF8 = 66;
constexpr uint8_t kF9 = 67;
constexpr uint8_t kPgUp = 73;
constexpr uint8_t kPgDn = 81;
constexpr uint8_t kIns = 82;

// The first field of windows 1..4.
constexpr int kFirstField[] = {0, 100, 200, 300, 400};

LoopAction goTo(int fieldNumber) { return {LoopCommand::kGoTo, fieldNumber}; }
LoopAction command(LoopCommand c) { return {c, 0}; }

LoopAction insertAction(int window) {
  if (window == 1 || window == 2) return command(LoopCommand::kImportSetupFd);
  if (window == 4) return command(LoopCommand::kImportFolders);
  return command(LoopCommand::kNothing);
}

void importFolders(SetupState& state, SetupScreen& screen) {
  switch (screen.confirmFolderImport()) {
    case 'A': importAreasBbs(state); break;
    case 'F': importFolderFile(state); break;
    default: break;
  }
}

// Validates and saves; when that succeeds runs the export and goes on at field 100.
int saveThenExport(SetupState& state, void (*exportFile)(const ConfigRecord&)) {
  int field = validateAndSave(state);
  if (field != 0) return field;
  exportFile(state.record);
  return kFirstField[1];
}

}  // namespace

int windowOf(int fieldNumber) {
  if (fieldNumber >= 100 && fieldNumber <= 199) return 1;
  if (fieldNumber >= 200 && fieldNumber <= 299) return 2;
  if (fieldNumber >= 300 && fieldNumber <= 399) return 3;
  if (fieldNumber >= 400 && fieldNumber <= 999) return 4;
  return 0;
}

LoopAction actionOfKey(uint8_t exitKey, int fieldNumber) {
  int window = windowOf(fieldNumber);
  if (window == 0) return command(LoopCommand::kNothing);
  if (exitKey >= kF1 && exitKey <= kF4) return goTo(kFirstField[exitKey - kF1 + 1]);
  switch (exitKey) {
    case kIns: return insertAction(window);
    case kPgUp: return goTo(kFirstField[window == 1 ? 4 : window - 1]);
    case kPgDn: return goTo(kFirstField[window == 4 ? 1 : window + 1]);
    case kF5: return command(LoopCommand::kImportSetupFd);
    case kF6: return command(LoopCommand::kImportFolders);
    case kF7: return command(LoopCommand::kExportAreasBbs);
    case kF8: return command(LoopCommand::kExportReport);
    case kTab:
    case kF9: return command(LoopCommand::kDosShell);
    case kEsc: return command(LoopCommand::kSaveAndLeave);
    default: return command(LoopCommand::kNothing);
  }
}

void runMainLoop(SetupState& state, SetupScreen& screen, int fieldNumber) {
  while (fieldNumber != 0) {
    LoopAction action = actionOfKey(screen.runWindow(fieldNumber), fieldNumber);
    switch (action.command) {
      case LoopCommand::kNothing: break;
      case LoopCommand::kGoTo: fieldNumber = action.fieldNumber; break;
      case LoopCommand::kImportSetupFd:
        if (screen.confirmSetupFdImport()) importSetupFd(state);
        break;
      case LoopCommand::kImportFolders: importFolders(state, screen); break;
      case LoopCommand::kExportAreasBbs: fieldNumber = saveThenExport(state, exportAreasBbs); break;
      case LoopCommand::kExportReport: fieldNumber = saveThenExport(state, exportTextReport); break;
      case LoopCommand::kDosShell: screen.runDosShell(); break;
      case LoopCommand::kSaveAndLeave: fieldNumber = validateAndSave(state); break;
    }
  }
  screen.finish();
}

}  // namespace mv
