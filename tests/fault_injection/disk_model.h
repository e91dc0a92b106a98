// What a power cut would leave of the files a run touches, for the fault point
// of the test builds. Told of every file operation before it happens, it keeps
// for each file the contents it had at its last sync (or before the run first
// changed it) and for each directory the entries it had at its last sync (or
// before the run first changed them). restore() then puts every file and
// directory that the run touched back to that state: writes that were not
// synced are lost, and so are names created, renamed or removed in a directory
// that was not synced since, as on a disk whose power went off. A rename from
// one directory into another is the exception: journaling file systems bring
// both of its entries to the disk together, so it counts once either
// directory is synced.
//
// Files are known by device and inode, so that a rename keeps them. A file or
// directory that appears in a directory the model already knows was made during
// the run: nothing of it is on the disk until it is synced. Child programs are
// not watched; what they write lands in a directory the model knows (their
// working directory and those of the files they are given) and counts as made
// during the run.
#pragma once

#include <sys/types.h>

#include <compare>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/fault_point.h"

namespace mv {

class DiskModel {
 public:
  // Takes note of what the operation is about to change (or, for a sync, to
  // bring to the disk).
  void before(const FaultSite& site);
  // Puts every touched file and directory back to what reached the disk.
  void restore();
  // What the disk holds of the file at `path` is what the file at `copy` holds:
  // a program changed it before the run and did not sync it.
  void notSynced(const std::string& path, const std::string& copy);

 private:
  struct Identity {
    dev_t device = 0;
    ino_t inode = 0;
    auto operator<=>(const Identity&) const = default;
  };
  enum class Kind { kFile, kDirectory, kOther };
  struct Node {
    Identity identity;
    Kind kind = Kind::kFile;
    bool live = true;  // the file system still has it
    // A file's contents on the disk; none while the run has not changed it.
    std::optional<std::string> contents;
    // A directory's entries on the disk, by name; none while the run has not
    // changed them.
    std::optional<std::map<std::string, size_t>> entries;
    std::string path;                // where it was first seen
    std::optional<Identity> parent;  // the directory it was first seen in
  };

  // The node of what stands at path, made on first sight; none when nothing does.
  // A rename between two directories that neither has been synced since.
  struct Move {
    size_t from, to;  // the directories
    std::string fromName, toName;
    size_t node;
  };

  std::optional<size_t> nodeAt(const std::string& path);
  // Records the entries of a directory the model does not know yet.
  void track(const std::string& directory);
  std::map<std::string, size_t> listing(const std::string& directory);
  // Keeps what stands at path (a whole tree for a directory) as it is now,
  // before the run changes it or takes its name away.
  void capture(const std::string& path);
  // The file or tree at path is about to go from the file system.
  void forget(const std::string& path);
  // What stands at path reaches the disk.
  void sync(const std::string& path);
  void rename(const std::string& from, const std::string& to, bool replaces);
  void startProgram(const FaultSite& site);
  // Whether the node is a directory whose own directory the model does not know.
  bool isRoot(const Node& node) const;
  // restore() in two rounds over the directories: first what the disk does
  // not hold under a name goes, and the files that stand where they were get
  // their contents back (`placed` learns where each stands); then the missing
  // names are made: a directory anew, a file as another name of where it
  // stands already (the disk keeps one file under both names), else with its
  // contents.
  void clearDirectory(const std::string& path, size_t index, std::map<size_t, std::string>& placed);
  void fillDirectory(const std::string& path, size_t index, std::map<size_t, std::string>& placed);

  std::vector<Node> nodes_;
  std::map<Identity, size_t> live_;
  std::vector<Move> moves_;
};

}  // namespace mv
