#include "tests/fault_injection/disk_model.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <filesystem>

namespace mv {
namespace {

// The directory a path names its last component in.
std::string parentOf(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string childOf(const std::string& directory, const std::string& name) { return directory + "/" + name; }

std::string nameOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// A child program's argument as a path: relative ones from its directory.
std::string argumentPath(std::string_view directory, const std::string& argument) {
  if (argument.starts_with('/') || directory.empty()) return argument;
  return childOf(std::string(directory), argument);
}

// The model reads and writes with the system's own calls, never through the
// fault point.
std::string readContents(const std::string& path) {
  std::string contents;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return contents;
  char buffer[65536];
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) contents.append(buffer, static_cast<size_t>(n));
  close(fd);
  return contents;
}

void writeContents(const std::string& path, const std::string& contents) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return;
  for (size_t done = 0; done < contents.size();) {
    ssize_t n = write(fd, contents.data() + done, contents.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  close(fd);
}

// The name an open file has now; empty when it has none any more.
std::string descriptorPath(int fd) {
  char buffer[PATH_MAX];
  ssize_t n = readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), buffer, sizeof buffer);
  if (n <= 0 || static_cast<size_t>(n) == sizeof buffer) return "";
  std::string path(buffer, static_cast<size_t>(n));
  return path.ends_with(" (deleted)") ? "" : path;
}

std::vector<std::string> namesIn(const std::string& directory) {
  std::vector<std::string> names;
  if (DIR* d = opendir(directory.c_str())) {
    while (dirent* e = readdir(d))
      if (std::string_view name = e->d_name; name != "." && name != "..") names.emplace_back(name);
    closedir(d);
  }
  return names;
}

}  // namespace

void DiskModel::before(const FaultSite& site) {
  std::string path(site.path), target(site.target);
  switch (site.operation) {
    case FaultOperation::kRead:
    case FaultOperation::kOpen:
    case FaultOperation::kWrite:  // the file was captured when it was opened to write
    case FaultOperation::kClose:
    case FaultOperation::kSetMode: return;
    case FaultOperation::kOpenToWrite:
      track(parentOf(path));
      capture(path);
      return;
    case FaultOperation::kSyncFile:
      sync(site.descriptor >= 0 ? descriptorPath(site.descriptor) : path);
      return;
    case FaultOperation::kSyncDirectory: sync(path); return;
    case FaultOperation::kRemove:
    case FaultOperation::kRemoveTree:
      track(parentOf(path));
      capture(path);
      forget(path);
      return;
    case FaultOperation::kMakeDirectory: track(parentOf(path)); return;
    case FaultOperation::kRename:
    case FaultOperation::kRenameNoReplace:
      rename(path, target, site.operation == FaultOperation::kRename);
      return;
    case FaultOperation::kLink:
      track(parentOf(target));
      capture(path);
      return;
    case FaultOperation::kStartProgram: startProgram(site); return;
  }
}

std::optional<size_t> DiskModel::nodeAt(const std::string& path) {
  struct stat st;
  if (path.empty() || lstat(path.c_str(), &st) != 0) return std::nullopt;
  Identity identity{st.st_dev, st.st_ino};
  if (auto found = live_.find(identity); found != live_.end()) return found->second;
  Node node;
  node.identity = identity;
  node.kind = S_ISDIR(st.st_mode) ? Kind::kDirectory : S_ISREG(st.st_mode) ? Kind::kFile : Kind::kOther;
  node.path = path;
  struct stat up;
  if (lstat(parentOf(path).c_str(), &up) == 0) {
    node.parent = Identity{up.st_dev, up.st_ino};
    // Not among the entries of a directory the model knows: made during the
    // run, and nothing of it is on the disk yet.
    if (auto parent = live_.find(*node.parent); parent != live_.end() && nodes_[parent->second].entries) {
      if (node.kind == Kind::kDirectory) node.entries.emplace();
      else node.contents.emplace();
    }
  }
  nodes_.push_back(std::move(node));
  live_[identity] = nodes_.size() - 1;
  return nodes_.size() - 1;
}

void DiskModel::track(const std::string& directory) {
  std::optional<size_t> index = nodeAt(directory);
  if (!index || nodes_[*index].kind != Kind::kDirectory || nodes_[*index].entries) return;
  std::map<std::string, size_t> entries = listing(directory);
  nodes_[*index].entries = std::move(entries);
}

std::map<std::string, size_t> DiskModel::listing(const std::string& directory) {
  std::map<std::string, size_t> entries;
  for (const std::string& name : namesIn(directory))
    if (std::optional<size_t> index = nodeAt(childOf(directory, name))) entries[name] = *index;
  return entries;
}

void DiskModel::capture(const std::string& path) {
  std::optional<size_t> index = nodeAt(path);
  if (!index) return;
  if (nodes_[*index].kind == Kind::kFile && !nodes_[*index].contents) {
    nodes_[*index].contents = readContents(path);
  } else if (nodes_[*index].kind == Kind::kDirectory) {
    track(path);
    // What the directory holds on the disk and the run has not touched stands
    // where it was.
    std::map<std::string, size_t> entries = *nodes_[*index].entries;
    for (const auto& [name, child] : entries)
      if (nodes_[child].live) capture(childOf(path, name));
  }
}

void DiskModel::forget(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return;
  if (S_ISDIR(st.st_mode)) {
    for (const std::string& name : namesIn(path)) forget(childOf(path, name));
  } else if (st.st_nlink > 1) {
    return;  // the file keeps another name
  }
  if (auto found = live_.find({st.st_dev, st.st_ino}); found != live_.end()) {
    nodes_[found->second].live = false;
    live_.erase(found);
  }
}

void DiskModel::rename(const std::string& from, const std::string& to, bool replaces) {
  track(parentOf(from));
  track(parentOf(to));
  capture(from);
  std::optional<size_t> node = nodeAt(from), replaced = nodeAt(to);
  if (!node || (replaced && !replaces)) return;  // it fails
  if (replaced && replaced != node) {
    capture(to);
    forget(to);
  }
  std::optional<size_t> fromDirectory = nodeAt(parentOf(from)), toDirectory = nodeAt(parentOf(to));
  if (fromDirectory && toDirectory && fromDirectory != toDirectory)
    moves_.push_back({*fromDirectory, *toDirectory, nameOf(from), nameOf(to), *node});
}

void DiskModel::sync(const std::string& path) {
  std::optional<size_t> index = nodeAt(path);
  if (!index) return;
  if (nodes_[*index].kind == Kind::kDirectory) {
    // The other half of each move into or out of this directory reaches the
    // disk with it.
    std::erase_if(moves_, [&](const Move& m) {
      if (m.to == *index && nodes_[m.from].entries) {
        auto entry = nodes_[m.from].entries->find(m.fromName);
        if (entry != nodes_[m.from].entries->end() && entry->second == m.node)
          nodes_[m.from].entries->erase(entry);
      }
      if (m.from == *index && nodes_[m.to].entries) (*nodes_[m.to].entries)[m.toName] = m.node;
      return m.from == *index || m.to == *index;
    });
    std::map<std::string, size_t> entries = listing(path);
    nodes_[*index].entries = std::move(entries);
  } else if (nodes_[*index].kind == Kind::kFile) {
    nodes_[*index].contents = readContents(path);
  }
}

void DiskModel::startProgram(const FaultSite& site) {
  std::string directory = site.path.empty() ? "." : std::string(site.path);
  track(directory);
  for (const std::string& argument : site.arguments) {
    std::string path = argumentPath(site.path, argument);
    struct stat st;
    if (lstat(parentOf(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) track(parentOf(path));
    if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) capture(path);
  }
}

void DiskModel::notSynced(const std::string& path, const std::string& copy) {
  track(parentOf(path));
  if (std::optional<size_t> index = nodeAt(path); index && nodes_[*index].kind == Kind::kFile)
    nodes_[*index].contents = readContents(copy);
}

bool DiskModel::isRoot(const Node& node) const {
  if (!node.parent) return true;
  auto parent = live_.find(*node.parent);
  return parent == live_.end() || !nodes_[parent->second].entries;
}

void DiskModel::restore() {
  std::vector<size_t> roots;
  for (size_t i = 0; i < nodes_.size(); ++i)
    if (nodes_[i].live && nodes_[i].entries && isRoot(nodes_[i])) roots.push_back(i);
  std::map<size_t, std::string> placed;
  for (size_t root : roots) clearDirectory(nodes_[root].path, root, placed);
  for (size_t root : roots) fillDirectory(nodes_[root].path, root, placed);
}

void DiskModel::clearDirectory(const std::string& path, size_t index, std::map<size_t, std::string>& placed) {
  const std::map<std::string, size_t> entries = *nodes_[index].entries;
  for (const std::string& name : namesIn(path)) {
    std::string entry = childOf(path, name);
    struct stat st;
    if (lstat(entry.c_str(), &st) != 0) continue;
    auto kept = entries.find(name);
    if (kept == entries.end() || !nodes_[kept->second].live ||
        nodes_[kept->second].identity != Identity{st.st_dev, st.st_ino}) {
      std::error_code ignored;
      std::filesystem::remove_all(entry, ignored);
      continue;
    }
    placed.emplace(kept->second, entry);
    const Node& node = nodes_[kept->second];
    if (node.kind == Kind::kDirectory && node.entries) clearDirectory(entry, kept->second, placed);
    if (node.kind == Kind::kFile && node.contents && readContents(entry) != *node.contents)
      writeContents(entry, *node.contents);
  }
}

void DiskModel::fillDirectory(const std::string& path, size_t index, std::map<size_t, std::string>& placed) {
  const std::map<std::string, size_t> entries = *nodes_[index].entries;
  for (const auto& [name, child] : entries) {
    std::string entry = childOf(path, name);
    const Node& node = nodes_[child];
    struct stat st;
    bool there = lstat(entry.c_str(), &st) == 0;
    if (node.kind == Kind::kDirectory) {
      if (!there) mkdir(entry.c_str(), 0700);
      if (node.entries) fillDirectory(entry, child, placed);
    } else if (node.kind == Kind::kFile && !there) {
      if (auto other = placed.find(child);
          other != placed.end() && link(other->second.c_str(), entry.c_str()) == 0)
        continue;
      writeContents(entry, node.contents.value_or(""));
      placed.emplace(child, entry);
    }
  }
}

}  // namespace mv
