// The place where a test build interferes with file operations. Every operation
// of the platform layer that changes a file, reads its contents or starts a
// child program asks faultPoint first, saying what it is about to do; the
// programs link a version that always answers 0. The test build's version
// counts the operations and, at the one it was told, makes it fail with an
// error number, ends the process at once or skips a sync; it can also keep
// track of what has reached the disk, so that the end of the process loses
// what a power cut would lose. With it a test shows that a run killed, failing
// or cut off at any step loses and doubles nothing.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace mv {

// What the operation at a fault point is about to do.
enum class FaultOperation {
  kRead,             // reads an open file (descriptor) or a directory's names (path)
  kOpen,             // opens a file for reading (path)
  kOpenToWrite,      // opens a file to change it, which may create or empty it (path)
  kWrite,            // changes the contents or length of an open file (descriptor)
  kClose,            // closes a file (descriptor)
  kSyncFile,         // brings a file's contents to the disk (descriptor, else path)
  kSyncDirectory,    // brings a directory's entries to the disk (path)
  kSetMode,          // changes a file's permission bits (path)
  kRemove,           // removes a file (path)
  kRemoveTree,       // removes a directory with everything in it, or a file (path)
  kMakeDirectory,    // creates a directory (path)
  kRename,           // gives path the name target, replacing a file of that name
  kRenameNoReplace,  // the same, failing when target exists
  kLink,             // gives path the second name target
  kStartProgram,     // starts a child program in directory path with the arguments
};

struct FaultSite {
  FaultOperation operation = FaultOperation::kRead;
  std::string_view path = {};                   // the file or directory named, if any
  std::string_view target = {};                 // the new name of a rename or link
  int descriptor = -1;                          // the open file, when the operation is on one
  std::span<const std::string> arguments = {};  // the child program's arguments
};

// faultPoint's answer for a sync that must do nothing and report success.
constexpr int kSkipOperation = -1;

// 0 to go on, the error number the operation must fail with, or kSkipOperation.
int faultPoint(const FaultSite& site);

}  // namespace mv
