#include "tosser/scan/bundle_packets.h"

#include <array>
#include <cerrno>
#include <vector>

#include "common/cp437_upper_case.h"
#include "common/io_error.h"
#include "common/stored_message.h"
#include "common/temporary_names.h"
#include "platform/process.h"

namespace mv {
namespace {

constexpr std::array<const char*, 7> kDayExtensions = {".SU", ".MO", ".TU", ".WE", ".TH", ".FR", ".SA"};

// File-attach messages that can name a bundle are bigger than a bare header and
// smaller than this; others are never read.
constexpr int64_t kAttachSizeLimit = 300;

std::string hexDigits(uint32_t value) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string text(8, '0');
  for (int i = 7; i >= 0; --i, value >>= 4) text[i] = kHex[value & 0xF];
  return text;
}

// The extension of a bundle name ("MO" of "0BB8FFFB.MO1") compared with today's.
bool isDayExtension(std::string_view fileName, const char* extension) {
  return upperCase(fileName.substr(fileName.find('.'), 3)) == extension;
}

std::vector<std::string> fileLines(const std::string& contents) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < contents.size()) {
    size_t end = contents.find('\n', start);
    if (end == std::string::npos) end = contents.size();
    std::string line = contents.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

// Whether a line of the route's flow file names `path`, into `listed`; empty,
// or what failed.
std::string flowFileLists(Scan& scan, const std::string& path, int route, bool& listed) {
  std::string contents;
  std::string flow = resolveName(scan.run.config.OutboundPath, flowFileName(scan.run.config.Aka[route]));
  listed = false;
  if (IoResult read = readWholeFile(flow, contents); !read) {
    // A flow file that cannot be read may still list the bundle: it must not
    // be taken for sent and deleted.
    if (read.error() == ENOENT) return "";
    return ioFailure("Read error on", flow, read);
  }
  for (const std::string& line : fileLines(contents)) listed = listed || upperCase(line) == path;
  return "";
}

// A subject holds at most 72 characters, so a longer path is compared as the
// file-attach message stores it: a bundle that still waits is never taken for a
// sent one. Whether one names it goes into `named`; empty, or what failed.
std::string fileAttachNames(Scan& scan, const std::string& path, bool& named) {
  const std::string& netmail = scan.run.config.NetmailPath;
  std::string stored = path.substr(0, kAttachSubjectWidth);
  named = false;
  for (const std::string& name : findFiles(netmail, "*.msg")) {
    std::string file = joinPath(netmail, name);
    int64_t size = fileSize(file);
    if (size <= static_cast<int64_t>(StoredMessage::kSize) || size >= kAttachSizeLimit) continue;
    File message;
    uint8_t header[StoredMessage::kSize];
    size_t got = 0;
    IoResult read = message.open(file, File::Mode::kRead);
    if (read) read = message.readAt(0, header, sizeof header, got);
    // Gone since the listing (the mailer sent it): it names nothing any more.
    if (!read && read.error() == ENOENT) continue;
    if (!read) return ioFailure("Read error on", file, read);
    if (got != sizeof header) continue;
    named = upperCase(StoredMessage::decode(header).subject) == stored;
    if (named) return "";
  }
  return "";
}

std::string fileAttachText(const AddressEntry& entry) {
  std::string text;
  if (entry.FourD && entry.Origin.point != 0)
    text +=
        "\x01"
        "FMPT " +
        std::to_string(entry.Origin.point) + "\r\n";
  text +=
      "\x01"
      "FLAGS DIR, KFS\r\n";
  text += '\0';
  return text;
}

// Deletes the route's sent bundles and gives `chosen` today's waiting bundle,
// or a new one that it has announced. Empty, or what failed.
std::string chooseBundle(Scan& scan, int route, std::string& chosen) {
  const std::string& outbound = scan.run.config.OutboundPath;
  const char* today = dayExtension(scan.run.start.weekday);
  std::string base = bundleBaseName(scan.run.config.Aka[route]);
  int highest = 0;
  chosen.clear();
  for (const std::string& name : findFiles(outbound, base + ".*")) {
    std::optional<int> number = isBundleName(name);
    if (!number) continue;
    std::string path = joinPath(outbound, name);
    bool sent = false;
    if (std::string failure = bundleSent(scan, upperCase(path), route, sent); !failure.empty())
      return failure;
    if (sent) {
      showLine("Deleting sent Archiv: " + path);
      if (IoResult removed = removeFile(path); !removed) return ioFailure("Can not delete", path, removed);
      if (isDayExtension(name, today) && *number > highest) highest = *number;
    } else if (isDayExtension(name, today)) {
      chosen = path;
    }
  }
  if (chosen.empty()) {
    int next = highest + 1 == 10 ? 1 : highest + 1;
    chosen = joinPath(outbound, base + today + std::to_string(next));
    // A scan that died after announcing the bundle and before the packer made
    // it has announced it already: once is enough.
    bool sent = false;
    if (std::string failure = bundleSent(scan, upperCase(chosen), route, sent); !failure.empty())
      return failure;
    if (sent) return announceBundle(scan, chosen, route);
  }
  return "";
}

}  // namespace

const char* dayExtension(int weekday) { return kDayExtensions[static_cast<size_t>(weekday) % 7]; }

std::string bundleBaseName(const AddressEntry& entry) {
  uint32_t netDifference = static_cast<uint16_t>(entry.Origin.net - entry.Boss.net);
  uint32_t nodeDifference = static_cast<uint16_t>(entry.Origin.node - entry.Boss.node);
  uint32_t value = (netDifference << 16) + nodeDifference;
  if (entry.FourD && entry.Origin.point != 0) value += entry.Origin.point - 65536u;
  return hexDigits(value);
}

std::string flowFileName(const AddressEntry& entry) {
  return hexDigits((uint32_t{entry.Boss.net} << 16) + entry.Boss.node) + ".dlo";
}

std::optional<int> isBundleName(std::string_view fileName) {
  size_t dot = fileName.find('.');
  if (dot == std::string_view::npos || fileName.size() < dot + 4) return std::nullopt;
  char digit = fileName[dot + 3];
  if (digit < '0' || digit > '9') return std::nullopt;
  std::string extension = upperCase(fileName.substr(dot, 3));
  for (const char* day : kDayExtensions)
    if (extension == day) return digit - '0';
  return std::nullopt;
}

std::string bundleSent(Scan& scan, const std::string& path, int route, bool& sent) {
  bool held = false;
  std::string failure =
      scan.run.config.Binkley ? flowFileLists(scan, path, route, held) : fileAttachNames(scan, path, held);
  sent = failure.empty() && !held;  // a bundle not known to be sent is never deleted
  return failure;
}

std::string announceBundle(Scan& scan, const std::string& path, int route) {
  if (!scan.run.config.Binkley) return createFileAttach(scan, path, route);
  const ConfigRecord& config = scan.run.config;
  File flow;
  // An unannounced bundle would count as sent on the next scan and be deleted.
  if (!flow.open(resolveName(config.OutboundPath, flowFileName(config.Aka[route])), File::Mode::kAppend) ||
      !flow.write(path + "\r\n") || !flow.close())
    return "Can not write flow file";
  return "";
}

std::string createFileAttach(Scan& scan, const std::string& path, int route) {
  const AddressEntry& entry = scan.run.config.Aka[route];
  const std::string& dir = scan.run.config.NetmailPath;
  StoredMessage message;
  message.fromUserName = "ARCmail";
  message.toUserName = "SysOp";
  message.subject = path;
  message.dateTime = scan.run.runDateText;
  message.destNode = entry.Boss.node;
  message.origNode = entry.Origin.node;
  message.origNet = entry.Origin.net;
  message.destNet = entry.Boss.net;
  message.destZone = entry.Boss.zone;
  message.origZone = entry.Origin.zone;
  message.origPoint = entry.Origin.point;
  message.attribute = kFileAttachAttributes;
  uint8_t header[StoredMessage::kSize];
  message.encode(header);
  std::string bytes(reinterpret_cast<const char*>(header), sizeof header);
  bytes += fileAttachText(entry);

  // Written whole under a temporary name, then published under its number, so
  // that the mailer never sees a message cut short.
  std::string temporary = joinPath(dir, "attach" + std::string(kTemporarySuffix));
  File file;
  IoResult written = file.open(temporary, File::Mode::kCreate);
  if (written) written = file.write(bytes);
  if (written) written = file.sync();
  if (IoResult closed = file.close(); written && !closed) written = closed;
  if (!written) return ioFailure("Can not create file-attach message", temporary, written);
  PublishedMessage published = publishStoredMessage(
      dir, temporary, scan.run.lastNetmailNumber,
      [&dir](uint16_t number) { return storedMessageExists(dir, number); },
      [](const std::string&) { return IoResult(); });
  if (published.status == PublishedMessage::Status::kPublished) showLine("Create: " + published.path);
  IoResult removed = removeFile(temporary);
  if (published.status != PublishedMessage::Status::kPublished)
    return published.status == PublishedMessage::Status::kNumbersExhausted
               ? "Can not create file-attach message: no *.msg number left up to 65535"
               : ioFailure("Can not create file-attach message", published.path, published.result);
  if (removed) removed = syncDirectory(dir);
  if (!removed) return ioFailure("Can not delete", temporary, removed);
  return "";
}

std::string bundlePacket(Scan& scan, int route, const std::string& packetFileName) {
  const ConfigRecord& config = scan.run.config;
  std::string bundle;
  if (std::string failure = chooseBundle(scan, route, bundle); !failure.empty()) return failure;
  // The packer works on a copy of the bundle, which takes the bundle's place
  // only once it is whole and on the disk: a packer that fails or dies in the
  // middle (with a killed run) never leaves the bundle torn.
  // Its name is no bundle's, so that no scan takes it for one.
  std::string copy =
      joinPath(config.OutboundPath, "packing-" + bundle.substr(bundle.rfind('/') + 1) + kTemporarySuffix);
  IoResult copied = pathExists(bundle) ? copyFile(bundle, copy) : removeFile(copy);
  if (!copied && copied.error() != ENOENT) return ioFailure("Write error on", copy, copied);
  // The packer runs in the outbound, where the packet is named.
  if (!runArchiver(config.Packer, config.PackOptions, {copy, packetFileName}, config.OutboundPath)
           .succeeded()) {
    static_cast<void>(removeFile(copy));
    return "Archiv-utility returns error-code";
  }
  IoResult placed = syncFile(copy);
  if (placed) placed = renameFile(copy, bundle);
  if (placed) placed = syncDirectory(config.OutboundPath);
  if (!placed) return ioFailure("Write error on", bundle, placed);
  return "";
}

}  // namespace mv
