#include "delivery/bundle_check.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include "common/io_error.h"
#include "platform/files.h"
#include "platform/process.h"

namespace mv {
namespace {

constexpr char kNotWhole[] = "The bundle that the Archiv-utility made does not hold its packets: ";

std::string fileNameOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// Whether both files hold the same bytes, into `same`.
Status compareFiles(const std::string& a, const std::string& b, bool& same) {
  File first;
  File second;
  same = false;
  if (IoResult opened = first.open(a, File::Mode::kRead); !opened)
    return Status::failure(ioFailure("Read error on", a, opened));
  if (IoResult opened = second.open(b, File::Mode::kRead); !opened) {
    // Not unpacked at all.
    if (opened.error() == ENOENT) return Status();
    return Status::failure(ioFailure("Read error on", b, opened));
  }
  if (first.size() != second.size()) return Status();
  static constexpr size_t kPiece = 1 << 16;
  std::vector<char> one(kPiece);
  std::vector<char> two(kPiece);
  for (int64_t at = 0; at < first.size(); at += static_cast<int64_t>(kPiece)) {
    size_t got = 0;
    size_t got2 = 0;
    if (IoResult read = first.readAt(at, one.data(), kPiece, got); !read)
      return Status::failure(ioFailure("Read error on", a, read));
    if (IoResult read = second.readAt(at, two.data(), kPiece, got2); !read)
      return Status::failure(ioFailure("Read error on", b, read));
    if (got != got2 || std::memcmp(one.data(), two.data(), got) != 0) return Status();
  }
  same = true;
  return Status();
}

std::string extractorFailure(const ChildOutcome& outcome) {
  if (outcome.timedOut)
    return "the extracting-utility did not finish within " + std::to_string(archiverTimeLimit().count()) +
           " seconds";
  if (outcome.signal != 0)
    return "the extracting-utility was ended by signal " + std::to_string(outcome.signal);
  return "the extracting-utility returns error-code " + std::to_string(outcome.exitCode);
}

// What is wrong with the unpacked bundle in `dir`; empty when nothing.
Status compareUnpacked(const std::string& dir, const std::string& packet,
                       const std::vector<BundleEntry>& before) {
  std::string name = fileNameOf(packet);
  bool same = false;
  if (Status failure = compareFiles(packet, resolveName(dir, name), same); !failure.ok()) return failure;
  if (!same) return Status::failure(kNotWhole + name + " does not come out as it was packed");
  for (const BundleEntry& entry : before)
    if (entry.packet != name && !fileMatchesEntry(resolveName(dir, entry.packet), entry))
      return Status::failure(kNotWhole + entry.packet + ", which it held before, is lost");
  return Status();
}

}  // namespace

Status checkBundle(const ConfigRecord& config, const std::string& bundle, const std::string& checkDirectory,
                   const std::string& packet, const std::vector<BundleEntry>& before) {
  if (IoResult removed = removeTree(checkDirectory); !removed)
    return Status::failure(ioFailure("Can not delete", checkDirectory, removed));
  if (IoResult made = makeDirectory(checkDirectory); !made)
    return Status::failure(ioFailure("Can not create directory", checkDirectory, made));
  // The extractor runs where its files are to land; the bundle lies beside it.
  ChildOutcome outcome =
      runArchiver(config.Extractor, config.ExtractOptions, {"../" + fileNameOf(bundle)}, checkDirectory);
  Status failure;
  if (!outcome.started) failure = Status::failure("Can not start extracting-utility " + config.Extractor);
  else if (!outcome.succeeded()) failure = Status::failure(kNotWhole + extractorFailure(outcome));
  else failure = compareUnpacked(checkDirectory, packet, before);
  IoResult removed = removeTree(checkDirectory);
  if (!failure.ok()) return failure;
  if (!removed) return Status::failure(ioFailure("Can not delete", checkDirectory, removed));
  return Status();
}

Status removeCheckLeftovers(const std::string& dir) {
  for (const std::string& name : findDirectories(dir, std::string("*") + kCheckSuffix)) {
    std::string path = joinPath(dir, name);
    if (IoResult removed = removeTree(path); !removed)
      return Status::failure(ioFailure("Can not delete", path, removed));
  }
  return Status();
}

}  // namespace mv
