#include "delivery/bundle_packets.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <vector>

#include "common/cp437_upper_case.h"
#include "common/io_error.h"
#include "common/recovery_steps.h"
#include "common/stored_message.h"
#include "common/temporary_names.h"
#include "delivery/bundle_check.h"
#include "delivery/bundle_records.h"
#include "delivery/mail_flow.h"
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

std::string fileNameOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// A bundle named to the mailer: by a flow file line or a file-attach message's
// subject (upper-cased), and the boss it goes to.
struct Announcement {
  std::string path;
  std::string boss;
};

// Who a bundle belongs to.
enum class Holder {
  kNobody,  // no announcement names it: the mailer has sent it
  kRoute,   // announced to the route's boss
  kOther,   // announced to another boss: never touched
};

// The boss that the route's bundles go to, as announcements name it: its flow
// file, or its address in a file-attach message.
std::string bossOf(const ConfigRecord& config, int route) {
  if (config.Binkley) return flowFilePath(config, route);
  const NetAddress& boss = config.Aka[route].Boss;
  return std::to_string(boss.zone) + ":" + std::to_string(boss.net) + "/" + std::to_string(boss.node);
}

// The lines of the flow files of every route and of every other flow file in
// `dir` (a boss no longer configured, one that an older setup kept here), into
// `found`. In a flow file other than the route's own, a line with one of the
// prefixes a mailer knows ("^" delete after sending, "#" truncate, ...) names
// its bundle too; "~" marks one sent. A flow file that cannot be read may
// still list a bundle: none must be taken for sent.
Status flowFileLines(const ConfigRecord& config, const std::string& dir, const std::string& own,
                     std::vector<Announcement>& found) {
  std::vector<std::string> flows;
  for (int route = 0; route < kAddressEntries; ++route)
    if (config.Aka[route].inUse()) flows.push_back(flowFilePath(config, route));
  std::vector<std::string> names;
  if (IoResult listed = listFiles(dir, "*.?lo", names); !listed)
    return Status::failure(ioFailure("Can not read directory", dir, listed));
  for (const std::string& name : names) flows.push_back(joinPath(dir, name));
  std::sort(flows.begin(), flows.end());
  flows.erase(std::unique(flows.begin(), flows.end()), flows.end());
  for (const std::string& flow : flows) {
    std::string contents;
    if (IoResult got = readWholeFile(flow, contents); !got) {
      if (got.error() == ENOENT) continue;
      return Status::failure(ioFailure("Read error on", flow, got));
    }
    for (const std::string& line : fileLines(contents)) {
      bool prefixed =
          flow != own && !line.empty() && std::string_view("^#-!@").find(line[0]) != std::string::npos;
      found.push_back({upperCase(prefixed ? line.substr(1) : line), flow});
    }
  }
  return Status();
}

// The subjects of the file-attach messages, into `found`: those bigger than a
// bare header and smaller than 300 bytes, the only ones that can name a bundle.
Status fileAttachSubjects(const ConfigRecord& config, std::vector<Announcement>& found) {
  const std::string& netmail = config.NetmailPath;
  std::vector<std::string> names;
  if (IoResult listed = listFiles(netmail, "*.msg", names); !listed)
    return Status::failure(ioFailure("Can not read directory", netmail, listed));
  for (const std::string& name : names) {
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
    if (!read) return Status::failure(ioFailure("Read error on", file, read));
    if (got != sizeof header) continue;
    StoredMessage decoded = StoredMessage::decode(header);
    found.push_back({upperCase(decoded.subject), std::to_string(decoded.destZone) + ":" +
                                                     std::to_string(decoded.destNet) + "/" +
                                                     std::to_string(decoded.destNode)});
  }
  return Status();
}

// Who holds the bundle at `path`. A subject holds at most 72 characters, so a
// longer path is compared as the file-attach message stores it: a bundle that
// still waits is never taken for a sent one.
Holder holderOf(const ConfigRecord& config, const std::vector<Announcement>& announcements,
                const std::string& path, const std::string& boss) {
  std::string named = upperCase(path);
  if (!config.Binkley) named.resize(std::min(named.size(), kAttachSubjectWidth));
  Holder holder = Holder::kNobody;
  for (const Announcement& a : announcements) {
    if (a.path != named) continue;
    if (a.boss != boss) return Holder::kOther;
    holder = Holder::kRoute;
  }
  return holder;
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

// Writes the file-attach message for the bundle into the netmail directory.
Status createFileAttach(Delivery& delivery, const std::string& path, int route) {
  const AddressEntry& entry = delivery.config.Aka[route];
  const std::string& dir = delivery.config.NetmailPath;
  StoredMessage message;
  message.fromUserName = "ARCmail";
  message.toUserName = "SysOp";
  message.subject = path;
  message.dateTime = delivery.runDateText;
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

  std::string temporary = joinPath(dir, "attach" + std::string(kTemporarySuffix));
  AddedMessage added = addStoredMessage(dir, temporary, bytes, delivery.lastNetmailNumber);
  if (!added.written)
    return Status::failure(ioFailure("Can not create file-attach message", temporary, added.written));
  const PublishedMessage& published = added.published;
  if (published.status == PublishedMessage::Status::kPublished)
    delivery.lines.show("Create: " + published.path);
  if (published.status != PublishedMessage::Status::kPublished)
    return Status::failure(
        published.status == PublishedMessage::Status::kNumbersExhausted
            ? "Can not create file-attach message: no *.msg number left up to 65535"
            : ioFailure("Can not create file-attach message", published.path, published.result));
  if (IoResult removed = added.removed ? added.synced : added.removed; !removed)
    return Status::failure(ioFailure("Can not delete", temporary, removed));
  return Status();
}

// Announces a new bundle by a flow file line or a file-attach message, on the
// disk before anything relies on it: an unannounced bundle would count as sent
// on the next scan and be deleted. `packed`: the bundle was just put in place
// in the flow file's directory and that directory synced, so that a flow file
// that was there then is on the disk under its name already. (The busy flag
// keeps the mailer from removing it meanwhile.)
Status announceBundle(Delivery& delivery, const std::string& path, int route, bool packed) {
  if (!delivery.config.Binkley) return createFileAttach(delivery, path, route);
  std::string flow = flowFilePath(delivery.config, route);
  const bool named = packed && pathExists(flow);
  File file;
  IoResult written = file.open(flow, File::Mode::kAppend);
  if (written) written = file.write(path + "\r\n");
  if (written) written = file.sync();
  if (IoResult closed = file.close(); written && !closed) written = closed;
  if (written && !named) written = syncDirectory(parentDirectory(flow));
  if (!written) return Status::failure(ioFailure("Can not write flow file", flow, written));
  return Status();
}

// The bundle a packet goes into.
struct BundleChoice {
  std::string path;          // empty: none is free, the packet waits
  bool isNew = false;        // not there yet: the packer makes it
  bool announce = false;     // no announcement names it yet
  bool holdsPacket = false;  // a waiting bundle of the route has the packet already
};

// Deletes the route's sent bundles in `dir` and picks today's waiting bundle
// (Binkley style) or a new one into `choice`.
Status chooseBundle(Delivery& delivery, int route, const std::string& dir, BundleRecords& records,
                    const BundleEntry& packet, const std::string& newBundle, BundleChoice& choice) {
  const ConfigRecord& config = delivery.config;
  const char* today = dayExtension(delivery.start.weekday);
  const std::string base = bundleBaseName(config.Aka[route]);
  const std::string boss = bossOf(config, route);
  std::vector<Announcement> announced;
  if (Status failure = config.Binkley ? flowFileLines(config, dir, boss, announced)
                                      : fileAttachSubjects(config, announced);
      !failure.ok())
    return failure;
  std::vector<std::string> names;
  if (IoResult listed = listFiles(dir, base + ".*", names); !listed)
    return Status::failure(ioFailure("Can not read directory", dir, listed));
  int highest = 0;
  for (const std::string& name : names) {
    std::optional<int> number = isBundleName(name);
    if (!number) continue;
    std::string path = joinPath(dir, name);
    Holder holder = holderOf(config, announced, path, boss);
    if (holder == Holder::kNobody && upperCase(path) == upperCase(newBundle)) {
      // Made for this packet by a scan that died before announcing it: it
      // holds this packet only.
      const BundleRecord* record = findBundleRecord(records, path);
      choice.holdsPacket = record && record->entries == std::vector<BundleEntry>{packet};
      choice.isNew = !choice.holdsPacket;
      choice.announce = true;
      choice.path = path;
      return Status();
    }
    if (holder == Holder::kNobody) {
      delivery.lines.show("Deleting sent Archiv: " + path);
      if (Status failure = removeIfThere(path); !failure.ok()) return failure;
      if (isDayExtension(name, today) && *number > highest) highest = *number;
    } else if (holder == Holder::kRoute) {
      const BundleRecord* record = findBundleRecord(records, path);
      if (record &&
          std::find(record->entries.begin(), record->entries.end(), packet) != record->entries.end()) {
        choice.path = path;
        choice.holdsPacket = true;
      } else if (config.Binkley && isDayExtension(name, today) && !choice.holdsPacket) {
        choice.path = path;
      }
    }
  }
  if (!choice.path.empty()) return Status();
  // The numbers from the one after today's highest sent, 9 followed by 1, that
  // neither a waiting bundle nor another route's announcement has.
  for (int n = highest % 9 + 1, tries = 0; tries < 9; n = n % 9 + 1, ++tries) {
    std::string name = base + today + std::to_string(n);
    if (pathExists(resolveName(dir, name))) continue;
    std::string path = joinPath(dir, name);
    Holder holder = holderOf(config, announced, path, boss);
    if (holder == Holder::kOther) continue;
    choice.path = path;
    choice.isNew = true;
    // A scan that died between announcing the bundle and making it has
    // announced it already: once is enough.
    choice.announce = holder == Holder::kNobody;
    return Status();
  }
  return Status();
}

// Lets the packer add the packet to a copy of the bundle (or make it anew),
// checks the result, and puts it in the bundle's place on the disk. On a
// failure the bundle is as it was.
Status packInto(Delivery& delivery, const std::string& bundle, const std::string& packetPath,
                const std::vector<BundleEntry>& before) {
  const ConfigRecord& config = delivery.config;
  const std::string dir = parentDirectory(bundle);
  // Names no bundle has, so that no scan takes them for one; with this run's
  // process id, so that a packer left over from a killed run cannot work on
  // them.
  const std::string stem = "packing-" + std::to_string(currentProcessId()) + "-" + fileNameOf(bundle);
  const std::string copy = joinPath(dir, stem + kTemporarySuffix);
  IoResult copied = pathExists(bundle) ? copyFile(bundle, copy) : removeFile(copy);
  if (!copied && copied.error() != ENOENT) return Status::failure(ioFailure("Write error on", copy, copied));
  // The packer runs in the outbound, where the packet is named.
  if (!runArchiver(config.Packer, config.PackOptions, {copy, fileNameOf(packetPath)}, config.OutboundPath)
           .succeeded()) {
    static_cast<void>(removeFile(copy));
    return Status::failure("Archiv-utility returns error-code");
  }
  if (Status failure = checkBundle(config, copy, joinPath(dir, stem + kCheckSuffix), packetPath, before);
      !failure.ok()) {
    static_cast<void>(removeFile(copy));
    return failure;
  }
  IoResult placed = syncFile(copy);
  if (placed) placed = renameFile(copy, bundle);
  if (placed) placed = syncDirectory(dir);
  if (!placed) return Status::failure(ioFailure("Write error on", bundle, placed));
  return Status();
}

// Notes in the records that the bundle holds the packet now, on the disk.
Status recordPacket(const ConfigRecord& config, BundleRecords& records, const BundleChoice& choice,
                    const BundleEntry& packet) {
  BundleRecord* record = findBundleRecord(records, choice.path);
  if (!record) record = &records.emplace_back(BundleRecord{choice.path, {}});
  // What a record says of a bundle that is new is left over from one of that
  // name that the mailer has sent.
  if (choice.isNew) record->entries.clear();
  std::erase_if(record->entries, [&packet](const BundleEntry& e) { return e.packet == packet.packet; });
  record->entries.push_back(packet);
  return writeBundleRecords(config.QbbsPath, records);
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

BundleOutcome bundlePacket(Delivery& delivery, int route, const std::string& packetPath,
                           const std::string& newBundle,
                           const std::function<Status(const std::string&)>& noteNewBundle) {
  const ConfigRecord& config = delivery.config;
  if (Status failure = prepareBundleDirectory(config, route); !failure.ok()) return {failure};
  BundleRecords records;
  if (Status failure = readBundleRecords(config.QbbsPath, records); !failure.ok()) return {failure};
  BundleEntry packet;
  if (Status failure = packetEntry(packetPath, packet); !failure.ok()) return {failure};
  BundleChoice choice;
  if (Status failure =
          chooseBundle(delivery, route, bundleDirectory(config, route), records, packet, newBundle, choice);
      !failure.ok())
    return {failure};
  if (choice.path.empty()) {
    delivery.lines.showAndLog("No bundle number of today is free for " + config.Aka[route].BossText +
                              ", its packet waits for the next scan");
    return {Status(), true};
  }
  if (!choice.holdsPacket) {
    std::vector<BundleEntry> before;
    if (const BundleRecord* record = findBundleRecord(records, choice.path); record && !choice.isNew)
      before = record->entries;
    if (choice.announce)
      if (Status failure = noteNewBundle(choice.path); !failure.ok()) return {failure};
    if (Status failure = packInto(delivery, choice.path, packetPath, before); !failure.ok()) return {failure};
    if (Status failure = recordPacket(config, records, choice, packet); !failure.ok()) return {failure};
  }
  if (choice.announce)
    if (Status failure = announceBundle(delivery, choice.path, route, !choice.holdsPacket); !failure.ok())
      return {failure};
  return {};
}

}  // namespace mv
