#include "platform/environment_seconds.h"

#include <cstdlib>

namespace mv {

std::chrono::seconds secondsFromEnvironment(const char* name, std::chrono::seconds fallback) {
  if (const char* text = std::getenv(name)) {
    char* end = nullptr;
    long seconds = std::strtol(text, &end, 10);
    if (end != text && *end == '\0' && seconds >= 0) return std::chrono::seconds(seconds);
  }
  return fallback;
}

}  // namespace mv
