#include "common/free_names.h"

#include <cerrno>

namespace mv {

std::string numberedName(const std::string& path, int attempt) {
  if (attempt == 0) return path;
  size_t dot = path.rfind('.');
  size_t slash = path.rfind('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) dot = path.size();
  return path.substr(0, dot) + "-" + std::to_string(attempt) + path.substr(dot);
}

IoResult renameToFreeName(const std::string& from, const std::string& to, std::string& got) {
  constexpr int kAttempts = 1000;
  for (int attempt = 0;; ++attempt) {
    std::string name = numberedName(to, attempt);
    IoResult renamed = renameNoReplace(from, name);
    if (renamed) {
      got = name;
      return renamed;
    }
    if (renamed.error() != EEXIST || attempt + 1 == kAttempts) {
      got = name;
      return renamed;
    }
  }
}

}  // namespace mv
