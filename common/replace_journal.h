// Putting new base files in place as one whole. mvbase pack and rebuild write
// each new file beside the one it replaces (its name and kReplacementSuffix)
// and bring it to the disk; then the journal "mvbase-replace.jnl" in the
// message base directory names every pair and carries a commit mark, and
// reaches the disk; only then are the new files renamed over the old ones, and
// the journal goes. A run killed before the commit mark leaves the old files,
// and the next run removes the new ones; a run killed after it leaves a
// journal that the next run rolls forward, renaming the rest. So the base is
// the old one or the new one, never a mixture, once any program has opened it.
#pragma once

#include <string>
#include <vector>

#include "common/journal_file.h"
#include "common/status.h"
#include "common/temporary_names.h"

namespace mv {

inline constexpr char kReplaceJournalName[] = "mvbase-replace.jnl";

std::string replaceJournalPath(const std::string& baseDirectory);

// A new file and the base file it replaces.
struct Replacement {
  std::string replacement;  // the new file, on the disk already
  std::string path;         // the base file it replaces
  bool operator==(const Replacement&) const = default;
};

// The name a new file of `path` is written under.
std::string replacementPath(const std::string& path);

// Records the pairs with the commit mark, then renames every new file over its
// base file and removes the journal, each step brought to the disk. On a
// failure before the commit the new files are removed and the old base stays;
// after it the journal stays for the next run to finish.
Status replaceBaseFiles(const std::string& baseDirectory, const std::vector<Replacement>& files);

// Finishes a replacement journal of the base directory left behind: rolls a
// committed one forward, takes an uncommitted one back. Also removes new files
// that a run killed before its journal left behind.
JournalRecovery applyReplaceJournal(const std::string& baseDirectory);

}  // namespace mv
