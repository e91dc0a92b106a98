#include "tosser/toss/toss_state.h"

#include <cstdlib>
#include <thread>

#include "platform/environment_seconds.h"

namespace mv {

TossSettings tossSettingsFromEnvironment() {
  TossSettings settings;
  settings.settleWait = secondsFromEnvironment("MERIVOND_SETTLE_WAIT", settings.settleWait);
  if (const char* text = std::getenv("MERIVOND_UNPACK_LIMIT")) {
    char* end = nullptr;
    long megabytes = std::strtol(text, &end, 10);
    if (end != text && *end == '\0' && megabytes > 0) settings.unpackLimit = uint64_t(megabytes) << 20;
  }
  return settings;
}

std::optional<FileStamp> settledStamp(const TossSettings& settings, const std::string& path) {
  std::optional<FileStamp> first = fileStamp(path);
  if (!first) return FileStamp{};  // gone: opening it says why
  const int64_t settle = std::chrono::nanoseconds(settings.settleWait).count();
  int64_t age = fileClockNow() - first->modifiedNs;
  if (age >= settle) return first;
  // A time stamp in the future (a clock elsewhere that is ahead) is waited for
  // once, as long as a fresh one.
  std::this_thread::sleep_for(std::chrono::nanoseconds(age < 0 ? settle : settle - age));
  if (fileStamp(path) != first) return std::nullopt;
  return first;
}

std::string statisticsLine(const TossCounters& c) {
  return "arc: " + std::to_string(c.bundles) + " pkt: " + std::to_string(c.packets) +
         " echo: " + std::to_string(c.echomail) + " net: " + std::to_string(c.netmail) +
         " user: " + std::to_string(c.copies);
}

std::string unknownAreasLine(const std::map<std::string, uint32_t>& areas, unsigned defaultArea) {
  constexpr size_t kNamed = 20;
  std::string line = "unknown areas, stored in board " + std::to_string(defaultArea) + ":";
  size_t named = 0;
  for (const auto& [tag, count] : areas) {
    if (named++ == kNamed) break;
    line += (named == 1 ? " " : ", ") + (tag.empty() ? std::string("(no tag)") : tag) + " " +
            std::to_string(count);
  }
  if (areas.size() > kNamed) line += " and " + std::to_string(areas.size() - kNamed) + " more";
  return line;
}

void failPacket(const std::string& message) { throw PacketFailure{message}; }

void requireStored(const MessageBase& base, bool ok) {
  if (!ok) failPacket(base.status().message());
}

void showPacketLine(TossRun& toss, const std::string& line) {
  toss.packetLines += line;
  toss.packetLines += '\n';
}

}  // namespace mv
