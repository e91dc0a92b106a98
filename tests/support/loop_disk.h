// A small ext4 file system in a file of the test's own, mounted through a loop
// device with commit=60: within a test its journal is committed only when a
// sync asks for it, so a power cut takes everything that was not synced. cut()
// is that power cut: the file system is shut down without flushing its journal
// (EXT4_IOC_SHUTDOWN with EXT4_GOING_FLAGS_NOLOGFLUSH), unmounted and mounted
// again, which replays what the journal had committed.
//
// Only root may do this, and it needs mkfs.ext4 (e2fsprogs), losetup
// (util-linux) and a free loop device: problem() says what was missing, for a
// test to skip with.
#pragma once

#include <string>

#include "tests/support/point.h"

namespace mvtest {

class LoopDisk {
 public:
  explicit LoopDisk(int megabytes = 64);
  ~LoopDisk();
  LoopDisk(const LoopDisk&) = delete;
  LoopDisk& operator=(const LoopDisk&) = delete;

  // Empty when the file system is mounted, else why it is not.
  const std::string& problem() const { return problem_; }
  // The directory it is mounted on.
  const std::string& path() const { return mountPoint_; }
  // Brings everything written to it so far to the disk (what a test set up
  // before the runs it cuts).
  void settle() const;
  // The power cut; false, with problem() set, when the file system could not be
  // shut down or mounted again. With `committed` the file system commits its
  // journal first but writes no data (EXT4_GOING_FLAGS_LOGFLUSH), as when the
  // power goes just after its commit timer fired: what the programs did to
  // names and sizes since their last sync is on the disk, the data of files
  // they did not sync is not.
  bool cut(bool committed = false);

 private:
  // Waits until nothing holds the unmounted file system any more.
  bool waitUntilReleased();
  bool mount();
  bool fail(const std::string& problem);

  TempDir scratch_;  // the image file and the mount point
  std::string image_, mountPoint_, device_, problem_;
  bool mounted_ = false;
};

}  // namespace mvtest
