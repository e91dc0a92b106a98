/*
 * Runs the base's two journals in a fixed order, stopping at the first failure, and looks for
 * their files beforehand without changing anything.
 */
#include "delivery/left_behind.h"

#include "common/io_error.h"
#include "common/replace_journal.h"
#include "common/toss_journal.h"
#include "platform/files.h"

namespace mv {

BaseRecovery recoverBase(const std::string& baseDirectory, const std::string& netmailDirectory) {
  BaseRecovery recovery;
  // The unary plus turns each lambda into a plain function pointer; without it the two would have
  // different types and the list none to deduce.
  for (auto apply :
       {+[](const std::string&base, const std::string&) { return applyReplaceJournal(base); },
        +[](const std::string&base, const std::string&netmail) { return applyTossJournal(base, netmail); }}) {
    JournalRecovery applied = apply(baseDirectory, netmailDirectory);
    // Taken before the failure is looked at, so that steps done ahead of it are still told.
    recovery.done.insert(recovery.done.end(), applied.done.begin(), applied.done.end());
    if (!applied.failure.ok()) {
      recovery.failure = applied.failure;
      break;
    }
  }
  return recovery;
}

Status findLeftBehind(const std::string& baseDirectory, bool& found) {
  found = pathExists(tossJournalPath(baseDirectory)) || pathExists(replaceJournalPath(baseDirectory));
  if (found) return Status();
  std::vector<std::string> replacements;
  // Replacement files count even with no journal beside them. On failure `found` stays false, so
  // the status must be looked at first.
  if (IoResult listed = listFiles(baseDirectory, std::string("*") + kReplacementSuffix, replacements);
      !listed)
    return Status::failure(ioFailure("Can not read directory", baseDirectory, listed));
  found = !replacements.empty();
  return Status();
}

}  // namespace mv
