#include "tests/support/loop_disk.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <thread>

namespace mvtest {
namespace {

// From the kernel's fs/ext4/ext4.h, which no user header carries.
constexpr unsigned long kExt4Shutdown = _IOR('X', 125, uint32_t);
constexpr uint32_t kLogFlush = 0x1;
constexpr uint32_t kNoLogFlush = 0x2;

// The first of the places a system program is kept in that has it.
std::string systemProgram(const std::string& name) {
  for (const char* dir : {"/usr/sbin/", "/sbin/", "/usr/bin/", "/bin/"})
    if (access((dir + name).c_str(), X_OK) == 0) return dir + name;
  return "";
}

// Moves the test process (and the programs it starts) into a mount namespace of
// its own, once. A process elsewhere on the machine that makes a new mount
// namespace (unshare --mount, as other tests do) copies every mount of the one
// it leaves; while it lives, its copy of the ext4 mount keeps the shut-down
// file system alive, and mounting the device again brings back that very file
// system, every file operation failing with EIO. Mounted in a namespace of our
// own, the file system is in no namespace that others copy.
void useOwnMountNamespace() {
  static const bool entered =
      unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
  static_cast<void>(entered);
}

// Whether the file system mounted at `dir` takes a new file: one that was shut
// down refuses it with EIO.
bool takesFiles(const std::string& dir) {
  std::string probe = dir + "/.mvtest-probe";
  int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  close(fd);
  return unlink(probe.c_str()) == 0;
}

}  // namespace

LoopDisk::LoopDisk(int megabytes) : image_(scratch_.file("ext4.img")), mountPoint_(scratch_.file("mnt")) {
  if (geteuid() != 0) {
    fail("only root may mount a file system");
    return;
  }
  std::string mkfs = systemProgram("mkfs.ext4"), losetup = systemProgram("losetup");
  if (mkfs.empty() || losetup.empty()) {
    fail("mkfs.ext4 (e2fsprogs) and losetup (util-linux) are needed");
    return;
  }
  useOwnMountNamespace();
  makeDirectory(mountPoint_);
  writeFile(image_, "");
  std::filesystem::resize_file(image_, static_cast<uintmax_t>(megabytes) << 20);
  if (CommandResult made = runCommand(scratch_.path(), {mkfs, "-q", "-F", image_}); made.exitCode != 0) {
    fail("mkfs.ext4 failed: " + made.output);
    return;
  }
  // Another test may take the free device first: losetup then tries again.
  CommandResult attached;
  for (int attempt = 0; attempt < 5 && !attached.output.starts_with("/dev/"); ++attempt)
    attached = runCommand(scratch_.path(), {losetup, "--find", "--show", image_});
  if (attached.exitCode != 0 || !attached.output.starts_with("/dev/")) {
    fail("no loop device: " + attached.output);
    return;
  }
  device_ = attached.output.substr(0, attached.output.find('\n'));
  mount();
}

LoopDisk::~LoopDisk() {
  if (mounted_) umount2(mountPoint_.c_str(), MNT_DETACH);
  if (!device_.empty()) runCommand(scratch_.path(), {systemProgram("losetup"), "-d", device_});
}

bool LoopDisk::fail(const std::string& problem) {
  problem_ = problem;
  return false;
}

bool LoopDisk::mount() {
  // Should a copy of the mount in another namespace still hold the file system
  // that was shut down, the mount brings it back: wait for the copy to go.
  for (int attempt = 0;; ++attempt) {
    if (::mount(device_.c_str(), mountPoint_.c_str(), "ext4", 0, "commit=60") != 0)
      return fail("cannot mount " + device_ + " as ext4: " + std::strerror(errno));
    mounted_ = true;
    if (takesFiles(mountPoint_)) return true;
    umount2(mountPoint_.c_str(), 0);
    mounted_ = false;
    if (attempt == 100)
      return fail("the file system stays shut down when mounted again: another mount namespace holds it");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

void LoopDisk::settle() const {
  int fd = open(mountPoint_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  syncfs(fd);
  close(fd);
}

bool LoopDisk::cut(bool committed) {
  int fd = open(mountPoint_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return fail("cannot open " + mountPoint_);
  uint32_t flags = committed ? kLogFlush : kNoLogFlush;
  int shut = ioctl(fd, kExt4Shutdown, &flags);
  close(fd);
  if (shut != 0) return fail(std::string("EXT4_IOC_SHUTDOWN failed: ") + std::strerror(errno));
  // A child program of the last run may still be leaving the file system.
  for (int attempt = 0; umount2(mountPoint_.c_str(), 0) != 0; ++attempt) {
    if (errno != EBUSY || attempt == 100) return fail(std::string("cannot unmount: ") + std::strerror(errno));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  mounted_ = false;
  return waitUntilReleased() && mount();
}

bool LoopDisk::waitUntilReleased() {
  // A mount namespace made while the file system was mounted (a test beside
  // this one running a program under unshare --mount) holds a copy of the
  // mount, which keeps the shut down file system alive after the unmount here:
  // mounting the device again would bring that back, every operation failing
  // with EIO. The device can be had for itself once it is gone.
  for (int attempt = 0;; ++attempt) {
    int fd = open(device_.c_str(), O_RDONLY | O_EXCL | O_CLOEXEC);
    if (fd >= 0) {
      close(fd);
      return true;
    }
    if (errno != EBUSY || attempt == 1500)
      return fail("the file system on " + device_ + " stays in use: " + std::strerror(errno));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace mvtest
