// The mailer's busy flag of a boss node: "<net><node>.bsy" beside the node's
// flow file (in the outbound directory or its zone's). A Binkley-style mailer
// holds it while it talks to the node and expects every other program that
// changes the node's files (its bundles and its flow file) to hold it too.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "common/config_record.h"
#include "common/status.h"
#include "delivery/delivery.h"

namespace mv {

// How long the scan waits for a flag held by someone else: 60 seconds, or the
// number of seconds in the environment variable MERIVOND_BUSY_WAIT.
std::chrono::seconds busyFlagWait();

// A flag that this scan created (exclusively, holding its process id), or none.
class BusyFlag {
 public:
  BusyFlag() = default;
  explicit BusyFlag(std::string path) : path_(std::move(path)) {}
  BusyFlag(BusyFlag&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }
  BusyFlag& operator=(BusyFlag&& other) noexcept;
  BusyFlag(const BusyFlag&) = delete;
  BusyFlag& operator=(const BusyFlag&) = delete;
  // A flag still held when a run ends in an error exit is removed on the way
  // out; should that fail, the next scan finds no process of its id and
  // removes it.
  ~BusyFlag();

  bool held() const { return !path_.empty(); }
  const std::string& path() const { return path_; }
  // Removes the flag.
  Status release();

 private:
  std::string path_;
};

// The name of the busy flag of the entry's boss, in lower case as the mailer
// names it: "00fa000c.bsy".
std::string busyFlagName(const AddressEntry& entry);
// Where the flag of the route's boss stands; routes with the same boss share it.
std::string busyFlagPath(const ConfigRecord& config, int route);

// When the machine last started, in seconds since the epoch: the number in
// MERIVOND_BOOT_TIME, else what the system says; nullopt when it says nothing.
std::optional<int64_t> bootTime();

// Creates the busy flag at `path` into `flag`, waiting up to `wait` while
// another holds it. A flag written before the machine last started, one whose
// process is gone, or one without a process id untouched for 12 hours, is a
// leftover and is removed at once, with a log line. `flag` is left not held
// when the wait ran out. Its directory must be there.
Status holdBusyFlag(Delivery& delivery, const std::string& path, std::chrono::seconds wait, BusyFlag& flag);

// Removes the leftover flags of every boss of the point: a flag that a killed
// scan left behind would keep the mailer from its boss.
Status removeLeftoverBusyFlags(Delivery& delivery);

}  // namespace mv
