#include "platform/boot_time.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace mv {

std::optional<int64_t> systemBootTime() {
  FILE* file = std::fopen("/proc/stat", "re");
  if (!file) return std::nullopt;
  std::string text = "\n";
  char buffer[4096];
  for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, got);
  std::fclose(file);
  size_t at = text.find("\nbtime ");
  if (at == std::string::npos) return std::nullopt;
  const char* digits = text.c_str() + at + 7;
  char* end = nullptr;
  long long seconds = std::strtoll(digits, &end, 10);
  if (end == digits || seconds <= 0) return std::nullopt;
  return seconds;
}

}  // namespace mv
