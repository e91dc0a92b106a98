#include "delivery/mail_flow.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "common/io_error.h"
#include "common/recovery_steps.h"
#include "delivery/bundle_packets.h"
#include "platform/files.h"

namespace mv {
namespace {

// The outbound without a "/" at its end, so that the zone's number follows
// its name.
std::string withoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

}  // namespace

int defaultZone(const ConfigRecord& config) {
  if (const char* text = std::getenv("MERIVOND_DEFAULT_ZONE")) {
    char* end = nullptr;
    long zone = std::strtol(text, &end, 10);
    if (end != text && *end == '\0' && zone >= 0 && zone <= 0xFFFF) return static_cast<int>(zone);
  }
  // A 2d entry has no zone.
  for (const AddressEntry& entry : config.Aka)
    if (entry.inUse() && entry.Origin.zone != 0) return entry.Origin.zone;
  return 0;
}

std::string zoneOutbound(const std::string& outbound, int zone) {
  char extension[8];
  std::snprintf(extension, sizeof extension, ".%03x", static_cast<unsigned>(zone));
  return withoutTrailingSlash(outbound) + extension;
}

std::string bundleDirectory(const ConfigRecord& config, int route) {
  int zone = config.Aka[route].Boss.zone;
  // A 2d entry names no zone: its boss is in the default one.
  if (!config.Binkley || zone == 0 || zone == defaultZone(config)) return config.OutboundPath;
  std::string dir = zoneOutbound(config.OutboundPath, zone);
  // The mailer's own may differ in letter case.
  return resolvePath(dir);
}

std::string flowFilePath(const ConfigRecord& config, int route) {
  return resolveName(bundleDirectory(config, route), flowFileName(config.Aka[route]));
}

Status prepareBundleDirectory(const ConfigRecord& config, int route) {
  std::string dir = bundleDirectory(config, route);
  if (dir == config.OutboundPath || isDirectory(dir)) return Status();
  if (IoResult made = makeDirectory(dir); !made && made.error() != EEXIST)
    return Status::failure(ioFailure("Can not create directory", dir, made));
  if (std::optional<unsigned> bits = fileModeBits(config.OutboundPath))
    if (IoResult set = setFileModeBits(dir, *bits); !set)
      return Status::failure(ioFailure("Can not create directory", dir, set));
  return syncDir(parentDirectory(dir));
}

}  // namespace mv
