#include "mvbase/last_read.h"

#include "common/base_files.h"
#include "common/base_records.h"
#include "common/byte_order.h"
#include "common/cp437_upper_case.h"
#include "common/io_error.h"
#include "mvbase/tool_exit.h"
#include "platform/files.h"

namespace mv {
namespace {

// USERS.BBS of the QuickBBS family, and RemoteAccess 2's larger records.
constexpr size_t kUserSize = 158;
constexpr size_t kLargeUserSize = 1016;
constexpr size_t kUserNameLength = 35;

std::string lastReadPath(const std::string& baseDirectory) {
  return baseFilePath(baseDirectory, "LASTREAD.BBS");
}

}  // namespace

uint32_t operatorRecord(const std::string& baseDirectory, const std::string& operatorName) {
  std::string path = baseFilePath(baseDirectory, "USERS.BBS");
  if (operatorName.empty() || !pathExists(path)) return 0;
  std::string users;
  if (IoResult read = readWholeFile(path, users); !read) runtimeError(ioFailure("Can not read", path, read));
  size_t size = users.size() % kUserSize == 0 ? kUserSize : kLargeUserSize;
  std::string wanted = upperCase(operatorName);
  for (size_t at = 0; at + size <= users.size(); at += size) {
    size_t length = std::min<size_t>(static_cast<uint8_t>(users[at]), kUserNameLength);
    if (upperCase(std::string_view(users).substr(at + 1, length)) == wanted)
      return static_cast<uint32_t>(at / size);
  }
  return 0;
}

std::array<uint16_t, kBoards> readLastRead(const std::string& baseDirectory, uint32_t record) {
  std::array<uint16_t, kBoards> marks{};
  std::string path = lastReadPath(baseDirectory);
  if (!pathExists(path)) return marks;
  File file;
  uint8_t bytes[LastReadRecord::kSize];
  size_t got = 0;
  IoResult read = file.open(path, File::Mode::kRead);
  if (read) read = file.readAt(int64_t{record} * int64_t{LastReadRecord::kSize}, bytes, sizeof bytes, got);
  if (!read) runtimeError(ioFailure("Can not read", path, read));
  return got == sizeof bytes ? LastReadRecord::decode(bytes).lastRead : marks;
}

bool markRead(const std::string& baseDirectory, uint32_t record, unsigned board, uint16_t number) {
  std::array<uint16_t, kBoards> marks = readLastRead(baseDirectory, record);
  if (board < 1 || board > kBoards || marks[board - 1] >= number) return false;
  std::string path = lastReadPath(baseDirectory);
  File file;
  IoResult written =
      file.open(path, pathExists(path) ? File::Mode::kReadWrite : File::Mode::kCreateExclusive);
  // The records before it, when the file is shorter, are written as zeros:
  // nothing read there yet.
  int64_t start = int64_t{record} * int64_t{LastReadRecord::kSize};
  if (written && file.size() < start) written = file.truncate(start);
  if (written && file.size() < start + int64_t{LastReadRecord::kSize}) {
    // A record that was not there (or torn): the other boards' marks start at 0.
    LastReadRecord whole{marks};
    whole.lastRead[board - 1] = number;
    uint8_t bytes[LastReadRecord::kSize];
    whole.encode(bytes);
    written = file.writeAt(start, bytes, sizeof bytes);
  } else if (written) {
    // One word of the record: the readers' own marks of the other boards stay.
    uint8_t word[2];
    putWord(word, number);
    written = file.writeAt(start + 2 * (board - 1), word, sizeof word);
  }
  if (written) written = file.sync();
  if (IoResult closed = file.close(); written && !closed) written = closed;
  if (!written) runtimeError(ioFailure("Write error on", path, written));
  return true;
}

}  // namespace mv
