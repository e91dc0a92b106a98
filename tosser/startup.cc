#include "tosser/startup.h"

#include <string_view>

#include "common/base_files.h"
#include "common/date_names.h"
#include "common/executable_stamp.h"
#include "common/file_presence.h"
#include "common/run_date.h"
#include "platform/files.h"
#include "tosser/error_exit.h"

namespace mv {
namespace {

void checkDirectories(Run& run) {
  const struct {
    const std::string& path;
    const char* message;
  } directories[] = {
      {run.config.NetmailPath, "I can definitely NOT find the netmailpath"},
      {run.config.QbbsPath, "Where is the QBBS-path ?"},
      {run.config.InboundPath, "Can not find your inbound-path"},
      {run.config.OutboundPath, "Can not find your outbound-path"},
  };
  for (const auto& d : directories)
    if (!canEnterDirectory(d.path)) startupError(run, d.message);
}

// Refuses a base directory that holds a base file under two spellings: which
// of them a reader or the BBS writes is anybody's guess.
void buildBaseFileNames(Run& run) {
  const std::string& dir = run.config.QbbsPath;
  if (std::vector<SpellingClash> clashes = findSpellingClashes(dir); !clashes.empty())
    startupError(run, spellingClashMessage(dir, clashes));
  run.baseFiles = baseFileNames(dir);
  for (const std::string* name : {&run.baseFiles.header, &run.baseFiles.text, &run.baseFiles.index,
                                  &run.baseFiles.toIndex, &run.baseFiles.info})
    if (fileMissing(*name)) startupError(run, "Missing one QBBS-file");
}

bool anyTearlinePair(const ConfigRecord& config) {
  for (const TearlinePair& pair : config.Tearlines)
    if (!pair.OldTear.empty()) return true;
  return false;
}

bool anyCopyRule(const ConfigRecord& config) {
  for (const CopyRule& rule : config.CopyRules)
    if (rule.SearchField != 0) return true;
  return false;
}

}  // namespace

std::string makeLogHeader(const DateTime& when, const std::string& runDateText) {
  return std::string("----------  ") + kDayNames[when.weekday] + runDateText.substr(0, 9) + ", MERIVOND ";
}

void loadConfiguration(Run& run) {
  // A file without a record block leaves the record empty, as an unconfigured
  // mvconfig has it: the first directory check refuses it.
  // The clock first: a problem found below goes to the log under this run's header.
  run.start = localNow();
  run.runDateText = makeRunDateText(run.start);
  run.logHeader = makeLogHeader(run.start, run.runDateText);
  if (readRecordFromFile(resolveName("", "mvconfig"), run.config) == RecordRead::kNoFile)
    startupError(run, "Where is my MVCONFIG.EXE");
  checkDirectories(run);
  if (fileMissing(run.config.Packer)) startupError(run, "Can not find packet-archiver");
  if (fileMissing(run.config.Extractor)) startupError(run, "Can not find extracting-utility");
  run.log.enable(run.config.LogFile);
  if (run.config.DefaultArea == 0 || run.config.DefaultArea > kBoards)
    startupError(run, "Defaultarea should be between 1 and 200");
  for (const auto& [missing, message] :
       {std::pair{run.options.Retear && !anyTearlinePair(run.config),
                  "No new Tearline defined, run Mvconfig.exe"},
        std::pair{run.options.UserCopy && !anyCopyRule(run.config), "No Username defined, run Mvconfig.exe"}})
    if (missing) {
      logStartupProblem(run, message);
      optionError({message});
    }
  buildBaseFileNames(run);
  run.lastNetmailNumber = 0;
}

void openLog(Run& run, const std::string& modeText) {
  if (!run.log.enabled()) return;
  if (!run.log.open()) {
    showLine("Logfile open error");
    throw ProgramExit{kExitRuntime};
  }
  run.log.writeRaw("");
  run.log.writeRaw(run.logHeader);
  run.log.writeLine(modeText);
}

}  // namespace mv
