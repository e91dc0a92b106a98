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

// Whether both files hold the same bytes, into `same`; empty, or what failed.
std::string compareFiles(const std::string& a, const std::string& b, bool& same) {
  File first;
  File second;
  same = false;
  if (IoResult opened = first.open(a, File::Mode::kRead); !opened)
    return ioFailure("Read error on", a, opened);
  if (IoResult opened = second.open(b, File::Mode::kRead); !opened) {
    // Not unpacked at all.
    if (opened.error() == ENOENT) return "";
    return ioFailure("Read error on", b, opened);
  }
  if (first.size() != second.size()) return "";
  static constexpr size_t kPiece = 1 << 16;
  std::vector<char> one(kPiece);
  std::vector<char> two(kPiece);
  for (int64_t at = 0; at < first.size(); at += static_cast<int64_t>(kPiece)) {
    size_t got = 0;
    size_t got2 = 0;
    if (IoResult read = first.readAt(at, one.data(), kPiece, got); !read)
      return ioFailure("Read error on", a, read);
    if (IoResult read = second.readAt(at, two.data(), kPiece, got2); !read)
      return ioFailure("Read error on", b, read);
    if (got != got2 || std::memcmp(one.data(), two.data(), got) != 0) return "";
  }
  same = true;
  return "";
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
std::string compareUnpacked(const std::string& dir, const std::string& packet,
                            const std::vector<BundleEntry>& before) {
  std::string name = fileNameOf(packet);
  bool same = false;
  if (std::string failure = compareFiles(packet, resolveName(dir, name), same); !failure.empty())
    return failure;
  if (!same) return kNotWhole + name + " does not come out as it was packed";
  for (const BundleEntry& entry : before)
    if (entry.packet != name && !fileMatchesEntry(resolveName(dir, entry.packet), entry))
      return kNotWhole + entry.packet + ", which it held before, is lost";
  return "";
}

}  // namespace

std::string checkBundle(const ConfigRecord& config, const std::string& bundle,
                        const std::string& checkDirectory, const std::string& packet,
                        const std::vector<BundleEntry>& before) {
  if (IoResult removed = removeTree(checkDirectory); !removed)
    return ioFailure("Can not delete", checkDirectory, removed);
  if (IoResult made = makeDirectory(checkDirectory); !made)
    return ioFailure("Can not create directory", checkDirectory, made);
  // The extractor runs where its files are to land; the bundle lies beside it.
  ChildOutcome outcome =
      runArchiver(config.Extractor, config.ExtractOptions, {"../" + fileNameOf(bundle)}, checkDirectory);
  std::string failure;
  if (!outcome.started) failure = "Can not start extracting-utility " + config.Extractor;
  else if (!outcome.succeeded()) failure = kNotWhole + extractorFailure(outcome);
  else failure = compareUnpacked(checkDirectory, packet, before);
  IoResult removed = removeTree(checkDirectory);
  if (!failure.empty()) return failure;
  if (!removed) return ioFailure("Can not delete", checkDirectory, removed);
  return "";
}

std::string removeCheckLeftovers(const std::string& dir) {
  for (const std::string& name : findDirectories(dir, std::string("*") + kCheckSuffix)) {
    std::string path = joinPath(dir, name);
    if (IoResult removed = removeTree(path); !removed) return ioFailure("Can not delete", path, removed);
  }
  return "";
}

}  // namespace mv
