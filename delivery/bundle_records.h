// What the scan has put into each bundle that still waits for the mailer: per
// bundle the name, size and CRC-32 of every packet in it, so that no later
// packet takes a name that a bundle holds (the packer would replace that entry)
// and so that the bundle a packer made can be checked for all of them, without
// an archive lister. Kept in "merivond-bundles.lst" in the message base
// directory, one line a packet: bundle path, packet name, size, CRC in hex,
// separated by tabs. The file is written anew under a temporary name and takes
// the old one's place once it is on the disk, so it is always whole.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/status.h"

namespace mv {

inline constexpr char kBundleRecordsName[] = "merivond-bundles.lst";

struct BundleEntry {
  std::string packet;  // its name in the bundle, e.g. "0C100000.PKT"
  uint64_t size = 0;
  uint32_t crc = 0;
  bool operator==(const BundleEntry&) const = default;
};

struct BundleRecord {
  std::string bundle;  // its path
  std::vector<BundleEntry> entries;
};

using BundleRecords = std::vector<BundleRecord>;

std::string bundleRecordsPath(const std::string& baseDirectory);

// Reads the records; none when the file is not there. A line that does not
// fit is damage, a failure: the scan never guesses what a bundle holds.
Status readBundleRecords(const std::string& baseDirectory, BundleRecords& records);

// Writes the records of the bundles still there and brings them to the disk.
Status writeBundleRecords(const std::string& baseDirectory, const BundleRecords& records);

// The record of the bundle (its path compared ignoring letter case), or null.
BundleRecord* findBundleRecord(BundleRecords& records, const std::string& bundle);

// Whether any record holds a packet of that name (letter case ignored).
bool recordsHoldPacket(const BundleRecords& records, const std::string& packet);

// The entry a packet file makes.
Status packetEntry(const std::string& path, BundleEntry& entry);

// The entry of the file at `path` matches `entry` (size and CRC); false also
// when it cannot be read.
bool fileMatchesEntry(const std::string& path, const BundleEntry& entry);

}  // namespace mv
