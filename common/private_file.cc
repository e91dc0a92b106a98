#include "common/private_file.h"

#include <cstdio>
#include <optional>

#include "platform/files.h"

namespace mv {

std::string openToOthers(const std::string& path, std::string_view holds) {
  std::optional<unsigned> mode = fileModeBits(path);
  if (!mode || (*mode & 077) == 0) return "";
  char octal[16];
  std::snprintf(octal, sizeof octal, "%04o", *mode & 07777u);
  return path + " may be read or written by others than its owner (mode " + octal + "), and it " +
         std::string(holds) + ": chmod 600 " + path;
}

}  // namespace mv
