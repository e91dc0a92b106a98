// Files and directories as the mail programs see them. File names are looked up
// without regard to ASCII case, as on DOS, while paths keep the case they are given
// in; mask searches match names ignoring case. Paths are native and joined with "/".
//
// Error contract: every operation that changes a file or reads its contents
// returns an IoResult, which must be looked at: success, or the system's reason
// for the failure. Callers never read errno. Queries that only look at names
// (resolveName, findFiles, fileSize, isDirectory) answer "not there" on failure;
// listFiles is the listing that reports it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mv {

// The outcome of a file operation: success, or the system's error number.
class [[nodiscard]] IoResult {
 public:
  IoResult() = default;  // success
  explicit IoResult(int error) : error_(error) {}
  // The failure that errno describes now.
  static IoResult fromErrno();

  explicit operator bool() const { return error_ == 0; }
  int error() const { return error_; }
  // The system's text for the failure, e.g. "No space left on device".
  std::string reason() const;

 private:
  int error_ = 0;
};

// dir + "/" + name; no second "/" when dir already ends with one.
std::string joinPath(std::string_view dir, std::string_view name);

// The directory part of a path ("." for a bare name).
std::string parentDirectory(std::string_view path);

// The path of `name` in `dir`: dir/name when that exists, else the first entry of
// dir whose name equals `name` ignoring ASCII case, else dir/name (for creating).
std::string resolveName(std::string_view dir, std::string_view name);

// resolveName applied to the last component of a path.
std::string resolvePath(std::string_view path);

// DOS-style mask test ignoring ASCII case: "*" matches any run, "?" one character.
bool matchesMask(std::string_view mask, std::string_view name);

// Names (without directory) of the regular files in dir that match the mask,
// hidden files included, sorted by name so the order is the same on every run.
std::vector<std::string> findFiles(std::string_view dir, std::string_view mask);
// The same names into `names`, for callers to whom an empty directory means
// something (nothing to send, every bundle sent): a directory that cannot be
// listed, or an entry that cannot be examined, is a failure, never an empty
// listing. A file that goes while it is listed is left out.
IoResult listFiles(std::string_view dir, std::string_view mask, std::vector<std::string>& names);

// What a directory entry is, as it stands (a symbolic link is not followed).
enum class EntryKind { kFile, kDirectory, kSymbolicLink, kOther };
struct DirectoryEntry {
  std::string name;
  EntryKind kind = EntryKind::kOther;
};
// Every entry of dir but "." and "..", sorted by name.
IoResult listDirectory(std::string_view dir, std::vector<DirectoryEntry>& entries);
// Names of the subdirectories of dir (not links to them) that match the mask, sorted.
std::vector<std::string> findDirectories(std::string_view dir, std::string_view mask);

// A file's size and modification time, to tell whether it changed between two
// looks at it.
struct FileStamp {
  int64_t size = -1;
  int64_t modifiedNs = 0;  // nanoseconds since the epoch
  bool operator==(const FileStamp&) const = default;
};
// The stamp of the file itself (a link is not followed); nullopt when it cannot
// be examined.
std::optional<FileStamp> fileStamp(const std::string& path);
// Nanoseconds since the epoch, on the clock that stamps file changes.
int64_t fileClockNow();

bool canOpenForReading(const std::string& path);
bool isDirectory(const std::string& path);
// True when the path is a directory that this user may enter (and so open
// files in by their names).
bool canEnterDirectory(const std::string& path);
// True when something of that name exists (a dangling link included).
bool pathExists(const std::string& path);
// Size of a file in bytes, or -1 when it cannot be examined.
int64_t fileSize(const std::string& path);
// Seconds since the file was last changed, or -1 when it cannot be examined.
int64_t secondsSinceModified(const std::string& path);
// True when both names lead to the same file (one has been linked to the other).
bool sameFile(const std::string& a, const std::string& b);
// The permission bits of a file (those of 07777), or nullopt when it cannot be
// examined.
std::optional<unsigned> fileModeBits(const std::string& path);

// Gives the file the permission bits `bits` (those of 07777).
IoResult setFileModeBits(const std::string& path, unsigned bits);

IoResult removeFile(const std::string& path);
// Creates a directory, private to this user (mode 0700); fails with EEXIST
// when the name is taken.
IoResult makeDirectory(const std::string& path);
// Removes a directory with everything in it; links are removed, never
// followed, and subdirectories that deny access are opened up first. A path that
// is not there is fine.
IoResult removeTree(const std::string& path);
// Renames, replacing a file of the new name.
IoResult renameFile(const std::string& from, const std::string& to);
// Renames without ever replacing: fails with EEXIST when `to` exists.
IoResult renameNoReplace(const std::string& from, const std::string& to);
// Gives the file `existing` the second name `to`; fails with EEXIST when it exists.
IoResult linkFile(const std::string& existing, const std::string& to);
// Brings the directory's entries (files created, renamed or removed in it) to
// the disk.
IoResult syncDirectory(const std::string& path);
// Brings a file's contents to the disk.
IoResult syncFile(const std::string& path);
// Writes a copy of `from` to `to` (created, or replaced in place); not synced,
// the caller brings it to the disk once it needs it there.
IoResult copyFile(const std::string& from, const std::string& to);

// The programs never change their current directory (the setup's command
// shell aside, which starts where the setup was started); these are for tests
// that drive code in-process which names files relative to it.
std::string currentDirectory();
bool changeDirectory(const std::string& path);

// An open file descriptor; closes it when destroyed (without looking at the
// outcome: who wrote to a file calls close and checks it).
class File {
 public:
  enum class Mode {
    kRead,             // existing file, read only
    kReadNoLink,       // existing file, read only; a symbolic link is refused (ELOOP)
    kReadWrite,        // existing file, read and write
    kCreate,           // create or truncate, read and write
    kCreateExclusive,  // create a new file; fails when the name exists
    kAppend,           // create when missing, write at the end
  };

  File() = default;
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();

  IoResult open(const std::string& path, Mode mode);
  bool isOpen() const { return fd_ >= 0; }
  // The path the file was opened with.
  const std::string& path() const { return path_; }
  // Closes the file; fails when the final flush to the file system failed.
  IoResult close();

  int64_t size() const;
  // Reads up to `count` bytes at `offset` into `got` of them; fewer only at the
  // end of the file.
  IoResult readAt(int64_t offset, void* buffer, size_t count, size_t& got) const;
  // The same at the current position, which moves on.
  IoResult read(void* buffer, size_t count, size_t& got);
  IoResult writeAt(int64_t offset, const void* buffer, size_t count);
  IoResult write(const void* buffer, size_t count);
  IoResult write(std::string_view text) { return write(text.data(), text.size()); }
  IoResult truncate(int64_t length);
  // Brings the file's contents to the disk (fsync).
  IoResult sync();
  // Starts writing the file's contents to the disk without waiting, so that a
  // later sync of it (syncFile) has less to wait for.
  void startWriteback();

 private:
  int fd_ = -1;
  std::string path_;
};

// Reads a whole small file.
IoResult readWholeFile(const std::string& path, std::string& contents);
// Writes a whole small file: created (or emptied), written, brought to the disk
// (fsync) and closed; the first step that fails says why.
IoResult writeWholeFile(const std::string& path, std::string_view bytes);

}  // namespace mv
