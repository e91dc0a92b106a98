#include "delivery/busy_flag.h"

#include <cerrno>
#include <cstdlib>
#include <thread>

#include "common/io_error.h"
#include "common/recovery_steps.h"
#include "common/temporary_names.h"
#include "delivery/bundle_packets.h"
#include "delivery/mail_flow.h"
#include "platform/boot_time.h"
#include "platform/environment_seconds.h"
#include "platform/process.h"

namespace mv {
namespace {

// A flag without a process id that nobody has touched for this long is taken
// for a leftover, as the mailer's own "kill-old-bsy" of 12 hours does; a live
// mailer touches its flags about every minute.
constexpr int64_t kStaleSeconds = 12 * 60 * 60;

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The process id a flag names: its first decimal number; 0 when it has none.
int flagProcess(const std::string& path) {
  std::string text;
  if (!readWholeFile(path, text)) return 0;
  size_t at = text.find_first_of("0123456789");
  if (at == std::string::npos) return 0;
  return std::atoi(text.c_str() + at);
}

// The flag as it stands, in any letter case; empty when there is none.
std::string existingFlag(const std::string& path) {
  std::string found = resolvePath(path);
  return pathExists(found) ? found : "";
}

// Why the flag at `path` is a leftover; empty when it may belong to a process
// that runs.
std::string leftoverReason(const std::string& path) {
  std::optional<FileStamp> stamp = fileStamp(path);
  std::optional<int64_t> boot = bootTime();
  // A process id in a flag from before the start names some other process now.
  if (stamp && boot && stamp->modifiedNs / 1000000000 < *boot) return "a run before the machine last started";
  int pid = flagProcess(path);
  if (pid != 0) return processExists(pid) ? "" : "process " + std::to_string(pid) + ", which is gone";
  return secondsSinceModified(path) > kStaleSeconds ? "a run long gone" : "";
}

// Removes a flag left by a process that is gone, setting `removed` when it did.
Status removeStaleFlag(Delivery& delivery, const std::string& path, bool& removed) {
  removed = false;
  std::string reason = leftoverReason(path);
  if (reason.empty()) return Status();
  if (Status failure = removeIfThere(path); !failure.ok()) return failure;
  delivery.lines.log("Removed busy flag " + path + " left behind by " + reason);
  removed = true;
  return Status();
}

// Creates the flag with this process's id in it, whole at once: written under a
// temporary name, brought to the disk and linked to the flag's name, which
// fails when the flag exists. A kill or a power cut in between leaves a
// temporary file, which the next scan removes, never a flag without its
// process id. `created` stays false when the flag exists.
Status createFlag(const std::string& path, bool& created) {
  std::string temporary = path + "." + std::to_string(currentProcessId()) + kTemporarySuffix;
  File file;
  IoResult made = file.open(temporary, File::Mode::kCreate);
  if (made) made = file.write(std::to_string(currentProcessId()) + "\n");
  if (made) made = file.sync();
  if (IoResult closed = file.close(); made && !closed) made = closed;
  IoResult linked = made ? linkFile(temporary, path) : made;
  IoResult removed = removeFile(temporary);
  created = false;
  if (!made) return Status::failure(ioFailure("Can not create busy flag", temporary, made));
  if (!linked && linked.error() == EEXIST) return Status();
  if (!linked) return Status::failure(ioFailure("Can not create busy flag", path, linked));
  if (!removed) return Status::failure(ioFailure("Can not delete", temporary, removed));
  created = true;
  return Status();
}

}  // namespace

std::chrono::seconds busyFlagWait() {
  return secondsFromEnvironment("MERIVOND_BUSY_WAIT", std::chrono::seconds(60));
}

BusyFlag& BusyFlag::operator=(BusyFlag&& other) noexcept {
  if (this != &other) {
    if (held()) static_cast<void>(removeFile(path_));
    path_ = std::move(other.path_);
    other.path_.clear();
  }
  return *this;
}

BusyFlag::~BusyFlag() {
  if (held()) static_cast<void>(removeFile(path_));
}

Status BusyFlag::release() {
  if (!held()) return Status();
  std::string path = std::move(path_);
  path_.clear();
  return removeIfThere(path);
}

std::string busyFlagName(const AddressEntry& entry) {
  std::string name = flowFileName(entry);
  name = name.substr(0, name.find('.')) + ".bsy";
  for (char& c : name) c = lowerAscii(c);
  return name;
}

std::string busyFlagPath(const ConfigRecord& config, int route) {
  return joinPath(bundleDirectory(config, route), busyFlagName(config.Aka[route]));
}

std::optional<int64_t> bootTime() {
  std::chrono::seconds set = secondsFromEnvironment("MERIVOND_BOOT_TIME", std::chrono::seconds(-1));
  if (set.count() >= 0) return set.count();
  return systemBootTime();
}

Status holdBusyFlag(Delivery& delivery, const std::string& path, std::chrono::seconds wait, BusyFlag& flag) {
  using Clock = std::chrono::steady_clock;
  Clock::time_point deadline = Clock::now() + wait;
  bool told = false;
  for (;;) {
    std::string existing = existingFlag(path);
    if (existing.empty()) {
      bool created = false;
      Status failure = createFlag(path, created);
      if (created) flag = BusyFlag(path);
      if (created || !failure.ok()) return failure;
      continue;  // the mailer was quicker
    }
    bool removed = false;
    if (Status failure = removeStaleFlag(delivery, existing, removed); !failure.ok()) return failure;
    if (removed) continue;
    if (Clock::now() >= deadline) return Status();
    if (!told) {
      delivery.lines.show("Waiting for the mailer's busy flag " + existing);
      told = true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
}

Status removeLeftoverBusyFlags(Delivery& delivery) {
  for (int route = 0; route < kAddressEntries; ++route) {
    if (!delivery.config.Aka[route].inUse()) continue;
    std::string existing = existingFlag(busyFlagPath(delivery.config, route));
    if (existing.empty()) continue;
    bool removed = false;
    if (Status failure = removeStaleFlag(delivery, existing, removed); !failure.ok()) return failure;
  }
  return Status();
}

}  // namespace mv
