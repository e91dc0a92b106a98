#include "tosser/toss/unpack_bundle.h"

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "common/free_names.h"
#include "common/io_error.h"
#include "common/recovery_steps.h"
#include "common/set_aside.h"
#include "platform/disk_space.h"
#include "platform/files.h"
#include "platform/process.h"
#include "tosser/error_exit.h"

namespace mv {
namespace {

// Below this much free space after a failed extraction, the disk is what made
// it fail.
constexpr uint64_t kFullDisk = uint64_t{1} << 20;

// The places of one bundle's unpacking.
struct Unpacking {
  std::string inbound;
  std::string name;  // the bundle's own name
  std::string work;  // inbound/name.mvunpack
  std::string bundle() const { return joinPath(work, name); }
  std::string unpacked() const { return joinPath(work, "unpacked"); }
  std::string packets() const { return joinPath(work, "packets"); }
};

Unpacking unpackingOf(const std::string& inbound, const std::string& name) {
  return {inbound, name, joinPath(inbound, name + kUnpackSuffix)};
}

std::string fileNameOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

void removeDirectoryTree(Run& run, const std::string& path) {
  if (IoResult removed = removeTree(path); !removed)
    haltOnError(run, ioFailure("Can not delete", path, removed));
}

// Removes the working directory with what is left in it. The removal is not
// synced: a working directory that a power cut brings back holds nothing the
// inbound still needs (its packets are in the inbound, its bundle is in its
// place again or set aside), and the next run removes it again. A bundle still
// in it goes first, so that a file system that keeps the order of its changes
// never brings back the bundle without the packets folder that says it was
// unpacked: it would be unpacked and tossed again.
void removeWork(Run& run, const Unpacking& u) {
  if (IoResult removed = removeFile(u.bundle()); !removed && removed.error() != ENOENT)
    haltOnError(run, ioFailure("Can not delete", u.bundle(), removed));
  removeDirectoryTree(run, u.work);
}

// Removes what the extractor wrote and gives the bundle its name in the
// inbound again (another free one when a new bundle of that name has come).
void restoreBundle(Run& run, const Unpacking& u) {
  removeDirectoryTree(run, u.unpacked());
  if (pathExists(u.bundle())) {
    std::string got;
    if (IoResult moved = renameToFreeName(u.bundle(), joinPath(u.inbound, u.name), got); !moved)
      haltOnError(run, renameFailure(u.bundle(), got, moved));
    haltOnFailure(run, syncDir(u.inbound));
  }
  removeWork(run, u);
}

void setAsideBundle(TossRun& toss, const Unpacking& u, const std::string& reason) {
  Run& run = toss.run;
  removeDirectoryTree(run, u.unpacked());
  SetAsideOutcome outcome = setAside(u.bundle(), setAsidePath(u.inbound, u.name), reason);
  haltOnFailure(run, outcome.failure);
  removeWork(run, u);
  ++toss.setAside;
  showAndLog(run, u.name + " set aside as " + fileNameOf(outcome.path) + ": " + reason);
}

// Moves the packets of a finished unpacking into the inbound, each under a free
// name, and brings the moves to the disk: the inbound first, then the
// directory they left. A journaling file system brings both ends of a move to
// the disk together; one that writes each directory on its own would, in the
// other order, lose a packet cut off between the two.
void movePackets(TossRun& toss, const Unpacking& u) {
  Run& run = toss.run;
  std::vector<DirectoryEntry> entries;
  if (IoResult listed = listDirectory(u.packets(), entries); !listed)
    haltOnError(run, ioFailure("Can not read directory", u.packets(), listed));
  for (const DirectoryEntry& e : entries) {
    // What is no packet goes with the working directory.
    if (e.kind != EntryKind::kFile || !matchesMask("*.pkt", e.name)) continue;
    std::string from = joinPath(u.packets(), e.name);
    std::string got;
    if (IoResult moved = renameToFreeName(from, joinPath(u.inbound, e.name), got); !moved)
      haltOnError(run, renameFailure(from, got, moved));
    toss.unpacked.insert(fileNameOf(got));
  }
  haltOnFailure(run, syncDir(u.inbound));
  haltOnFailure(run, syncDir(u.packets()));
}

// What the extractor left: the packets, the other files, and why it cannot be
// taken (empty when it can).
struct UnpackedFiles {
  std::vector<std::string> packets;
  std::vector<std::string> others;
  std::string refusal;
};

UnpackedFiles checkUnpacked(Run& run, const std::string& dir) {
  UnpackedFiles files;
  std::vector<DirectoryEntry> entries;
  if (IoResult listed = listDirectory(dir, entries); !listed)
    haltOnError(run, ioFailure("Can not read directory", dir, listed));
  for (const DirectoryEntry& e : entries) {
    switch (e.kind) {
      case EntryKind::kFile:
        (matchesMask("*.pkt", e.name) ? files.packets : files.others).push_back(e.name);
        break;
      case EntryKind::kDirectory: files.refusal = "it holds a directory (" + e.name + "/)"; return files;
      case EntryKind::kSymbolicLink:
        files.refusal = "it holds a symbolic link (" + e.name + ")";
        return files;
      case EntryKind::kOther: files.refusal = "it holds a special file (" + e.name + ")"; return files;
    }
  }
  return files;
}

// Bytes of the regular files below dir; links are not followed.
uint64_t treeSize(const std::string& dir) {
  uint64_t total = 0;
  std::vector<DirectoryEntry> entries;
  if (!listDirectory(dir, entries)) return total;
  for (const DirectoryEntry& e : entries) {
    std::string path = joinPath(dir, e.name);
    if (e.kind == EntryKind::kDirectory) total += treeSize(path);
    else if (std::optional<FileStamp> stamp = fileStamp(path)) total += static_cast<uint64_t>(stamp->size);
  }
  return total;
}

std::string extractorFailure(const ChildOutcome& outcome) {
  if (outcome.timedOut)
    return "Archiv-utility did not finish within " + std::to_string(archiverTimeLimit().count()) + " seconds";
  if (outcome.signal != 0) return "Archiv-utility ended by signal " + std::to_string(outcome.signal);
  return "Archiv-utility returns error-code " + std::to_string(outcome.exitCode);
}

// Brings the packets and the directory that holds them to the disk, then
// renames it: the bundle is not needed any more.
void keepPackets(Run& run, const Unpacking& u, const UnpackedFiles& files) {
  for (const std::string& packet : files.packets) {
    std::string path = joinPath(u.unpacked(), packet);
    if (IoResult synced = syncFile(path); !synced)
      haltOnError(run, ioFailure("Write error on", path, synced));
  }
  haltOnFailure(run, syncDir(u.unpacked()));
  if (IoResult renamed = renameNoReplace(u.unpacked(), u.packets()); !renamed)
    haltOnError(run, renameFailure(u.unpacked(), u.packets(), renamed));
  haltOnFailure(run, syncDir(u.work));
}

// Moves the bundle into its working directory; false when it was left for the
// next run.
bool takeBundle(TossRun& toss, const Unpacking& u, std::optional<FileStamp>& stamp) {
  Run& run = toss.run;
  std::string path = joinPath(u.inbound, u.name);
  stamp = settledStamp(toss.settings, path);
  if (!stamp) {
    showAndLog(run, u.name + " is still being written, left for the next run");
    return false;
  }
  if (stamp->size > 0 && freeSpaceOf(u.inbound) / 3 < static_cast<uint64_t>(stamp->size))
    haltOnError(run, "Insuffizient diskspace");
  if (IoResult made = makeDirectory(u.work); !made)
    haltOnError(run, ioFailure("Can not create directory", u.work, made));
  haltOnFailure(run, syncDir(u.inbound));
  if (IoResult moved = renameNoReplace(path, u.bundle()); !moved) {
    std::string failure = renameFailure(path, u.bundle(), moved);
    removeWork(run, u);
    haltOnError(run, failure);
  }
  // The bundle's new place first, then the inbound it left, for the same
  // reason as the packets' moves.
  haltOnFailure(run, syncDir(u.work));
  haltOnFailure(run, syncDir(u.inbound));
  if (IoResult made = makeDirectory(u.unpacked()); !made)
    haltOnError(run, ioFailure("Can not create directory", u.unpacked(), made));
  return true;
}

void unpackBundle(TossRun& toss, const std::string& name) {
  Run& run = toss.run;
  Unpacking u = unpackingOf(run.config.InboundPath, name);
  std::optional<FileStamp> stamp;
  if (!takeBundle(toss, u, stamp)) return;

  // The extractor runs in the directory where its files are to land; the
  // bundle lies beside it, so that no file it writes can take the bundle's place.
  // It is stopped as soon as what it wrote passes the unpack limit.
  const uint64_t limit = toss.settings.unpackLimit;
  ChildOutcome outcome = runArchiver(run.config.Extractor, run.config.ExtractOptions, {"../" + name},
                                     u.unpacked(), [&u, limit] { return treeSize(u.unpacked()) > limit; });
  if (!outcome.started) {
    restoreBundle(run, u);
    haltOnError(run, "Can not start extracting-utility " + run.config.Extractor);
  }
  if (outcome.stopped || treeSize(u.unpacked()) > limit) {
    setAsideBundle(toss, u,
                   "it unpacks to more than " + std::to_string(toss.settings.unpackLimit >> 20) +
                       " MB, the unpack limit");
    return;
  }
  if (!outcome.succeeded()) {
    if (freeSpaceOf(u.unpacked()) < kFullDisk) {
      // A full disk needs the operator: the bundle waits under its own name.
      restoreBundle(run, u);
      haltOnError(run, "Insuffizient diskspace");
    }
    setAsideBundle(toss, u, extractorFailure(outcome));
    return;
  }
  if (fileStamp(u.bundle()) != stamp) {
    restoreBundle(run, u);
    showAndLog(run, name + " changed while it was unpacked, left for the next run");
    return;
  }
  UnpackedFiles files = checkUnpacked(run, u.unpacked());
  if (!files.refusal.empty()) {
    setAsideBundle(toss, u, files.refusal);
    return;
  }
  if (!files.others.empty()) {
    std::string list;
    for (const std::string& other : files.others) list += (list.empty() ? "" : ", ") + other;
    showAndLog(run, name + " also holds files that are no packets, not taken: " + list);
  }
  keepPackets(run, u, files);
  movePackets(toss, u);
  removeWork(run, u);
  ++toss.counters.bundles;
}

}  // namespace

void recoverUnpacking(TossRun& toss) {
  Run& run = toss.run;
  const std::string& inbound = run.config.InboundPath;
  const size_t suffix = std::strlen(kUnpackSuffix);
  std::vector<DirectoryEntry> entries;
  if (IoResult listed = listDirectory(inbound, entries); !listed)
    haltOnError(run, ioFailure("Can not read directory", inbound, listed));
  for (const DirectoryEntry& entry : entries) {
    if (entry.kind != EntryKind::kDirectory || !matchesMask(std::string("*") + kUnpackSuffix, entry.name))
      continue;
    Unpacking u = unpackingOf(inbound, entry.name.substr(0, entry.name.size() - suffix));
    if (isDirectory(u.packets())) {
      movePackets(toss, u);
      removeWork(run, u);
      showAndLog(run, "Unpacking of " + u.name + " was complete, its packets are in the inbound");
    } else {
      restoreBundle(run, u);
      showAndLog(run, "Unfinished unpacking of " + u.name + " taken back, it is unpacked again");
    }
  }
}

void extractBundles(TossRun& toss, std::string_view mask) {
  std::vector<std::string> bundles;
  if (IoResult listed = listFiles(toss.run.config.InboundPath, mask, bundles); !listed)
    haltOnError(toss.run, ioFailure("Can not read directory", toss.run.config.InboundPath, listed));
  for (const std::string& name : bundles) unpackBundle(toss, name);
}

}  // namespace mv
