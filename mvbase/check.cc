// check: every rule of the base that is broken, a line each, what keeps the
// toss or the scan from going on in a base that is not damaged, and the files
// the toss set aside in the inbound.
#include <cstdio>

#include "common/set_aside.h"
#include "mvbase/base_rules.h"
#include "mvbase/commands.h"
#include "mvbase/tool_exit.h"

namespace mv {

int checkBase(Point& point) {
  // A journal that can not be applied is one of the things check reports.
  Status journal = lockPoint(point, BaseUse::kRead, true);
  requireBase(point);
  BaseFindings findings = examineBase(point.config.QbbsPath, point.base);
  if (!journal.ok()) findings.journals.insert(findings.journals.begin(), journal.message());
  std::vector<std::string> problems = findings.problems();
  std::string shown;
  for (const std::vector<std::string>& lines : {problems, findings.notices()})
    for (const std::string& line : lines) shown += line + "\n";
  // What the toss set aside is no damage of the base, but what a person must look at.
  for (const SetAsideFile& file : setAsideFiles(point.config.InboundPath))
    shown += "Set aside in the inbound: " + file.name +
             (file.reason.empty() ? "" : " (" + file.reason + ")") + "\n";
  if (problems.empty()) {
    char sound[128];
    std::snprintf(sound, sizeof sound,
                  "The message base is sound: %u of %u headers not deleted, %u text blocks\n", findings.live,
                  findings.headers, findings.textBlocks);
    shown += sound;
  }
  showReleased(point, shown);
  return problems.empty() ? kToolDone : kToolProblems;
}

}  // namespace mv
