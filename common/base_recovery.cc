#include "common/base_recovery.h"

#include "common/replace_journal.h"
#include "common/toss_journal.h"

namespace mv {

BaseRecovery recoverBase(const std::string& baseDirectory, const std::string& netmailDirectory) {
  BaseRecovery recovery;
  for (auto apply :
       {+[](const std::string&base, const std::string&) { return applyReplaceJournal(base); },
        +[](const std::string&base, const std::string&netmail) { return applyTossJournal(base, netmail); }}) {
    JournalRecovery applied = apply(baseDirectory, netmailDirectory);
    recovery.done.insert(recovery.done.end(), applied.done.begin(), applied.done.end());
    if (!applied.failure.empty()) {
      recovery.failure = applied.failure;
      break;
    }
  }
  return recovery;
}

}  // namespace mv
