#include "common/replace_journal.h"

#include "common/io_error.h"
#include "common/recovery_steps.h"

namespace mv {
namespace {

constexpr char kKind = 'R';
constexpr char kFile = 'F';  // new file, the base file it replaces
constexpr char kCommit = 'C';

IoResult writeJournal(const std::string& path, const std::vector<Replacement>& files) {
  JournalWriter writer;
  if (IoResult created = writer.create(path, kKind); !created) return created;
  for (const Replacement& file : files)
    if (IoResult appended =
            writer.append(kFile, PayloadWriter().text(file.replacement).text(file.path).bytes());
        !appended)
      return appended;
  if (IoResult appended = writer.append(kCommit, ""); !appended) return appended;
  if (IoResult synced = writer.sync(); !synced) return synced;
  return writer.close();
}

// A new file that is gone has been renamed already.
Status putInPlace(const std::vector<Replacement>& files) {
  for (const Replacement& file : files)
    if (pathExists(file.replacement))
      if (IoResult renamed = renameFile(file.replacement, file.path); !renamed)
        return Status::failure(renameFailure(file.replacement, file.path, renamed));
  return Status();
}

Status removeAll(const std::vector<Replacement>& files) {
  for (const Replacement& file : files)
    if (Status f = removeIfThere(file.replacement); !f.ok()) return f;
  return Status();
}

// The pairs of a journal and whether its commit mark is there; false when the
// records do not fit together.
bool parseJournal(const JournalContents& contents, std::vector<Replacement>& files, bool& committed) {
  committed = false;
  for (const JournalRecord& r : contents.records) {
    if (committed) return false;
    if (r.type == kCommit) {
      committed = true;
      continue;
    }
    PayloadReader p(r.payload);
    Replacement file{p.text(), p.text()};
    if (!p.complete()) return false;
    files.push_back(std::move(file));
  }
  return true;
}

}  // namespace

std::string replaceJournalPath(const std::string& baseDirectory) {
  return joinPath(baseDirectory, kReplaceJournalName);
}

std::string replacementPath(const std::string& path) { return path + kReplacementSuffix; }

Status replaceBaseFiles(const std::string& baseDirectory, const std::vector<Replacement>& files) {
  std::string path = replaceJournalPath(baseDirectory);
  // The new files (synced by their writers) and the journal beside them get
  // their names on the disk by one sync of the directory, before any rename;
  // the renames reach it by another before the journal goes. A journaling file
  // system keeps the order of these changes to one directory anyway, but one
  // that writes a directory's blocks in any order could otherwise keep some
  // renames and lose the journal's name, or its removal: half a new base that
  // nothing finishes.
  IoResult written = writeJournal(path, files);
  if (written) written = syncDirectory(baseDirectory);
  if (!written) {
    // Not committed: the old base stays as it was.
    Status left = removeAll(files);
    if (left.ok()) left = removeIfThere(path);
    return Status::failure(ioFailure("Write error on", path, written) +
                           (left.ok() ? "" : "; " + left.message()));
  }
  if (Status f = putInPlace(files); !f.ok()) return f;
  if (Status f = syncDir(baseDirectory); !f.ok()) return f;
  // Done: a journal that a power cut brings back finds every new file in place
  // (or, taken back, gone), and the next run only removes it again.
  return removeIfThere(path);
}

JournalRecovery applyReplaceJournal(const std::string& baseDirectory) {
  JournalRecovery recovery;
  std::string path = replaceJournalPath(baseDirectory);
  JournalContents contents = readJournal(path, kKind, std::string{kFile, kCommit});
  std::vector<Replacement> files;
  bool committed = false;
  if (contents.status == JournalContents::Status::kRead && !parseJournal(contents, files, committed)) {
    contents.status = JournalContents::Status::kDamaged;
    contents.problem = "its records do not fit together";
  }
  if (contents.status == JournalContents::Status::kDamaged) {
    recovery.found = true;
    recovery.failure = Status::failure(journalRefusal("replacement", path, contents.problem));
    return recovery;
  }
  if (contents.status == JournalContents::Status::kRead) {
    recovery.found = true;
    recovery.failure = committed ? putInPlace(files) : removeAll(files);
    recovery.done.push_back(committed
                                ? "Unfinished replacement of base files completed"
                                : "Unfinished replacement of base files taken back, the base is as it was");
    if (recovery.failure.ok()) recovery.failure = syncDir(baseDirectory);
    if (recovery.failure.ok()) recovery.failure = removeIfThere(path);
    if (!recovery.failure.ok()) return recovery;
  }
  // New files that no journal names are leftovers of a run killed before it
  // wrote its journal; the old files are whole.
  recovery.failure = removeLeftovers(baseDirectory, kReplacementSuffix);
  return recovery;
}

}  // namespace mv
