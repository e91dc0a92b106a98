#include "setup/new_message_base.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "common/base_files.h"
#include "common/base_lock.h"
#include "common/base_records.h"
#include "common/run_lock.h"
#include "delivery/left_behind.h"
#include "platform/files.h"
#include "setup/setup_error.h"

namespace mv {
namespace {

struct BaseFile {
  const char* name;
  std::vector<uint8_t> contents;
};

std::vector<BaseFile> newBaseFiles() {
  LastReadRecord lastRead;
  lastRead.lastRead.fill(1);
  std::vector<uint8_t> lastReadBytes(LastReadRecord::kSize);
  lastRead.encode(lastReadBytes.data());
  std::vector<uint8_t> infoBytes(MessageInfo::kSize);
  MessageInfo{}.encode(infoBytes.data());
  return {{"MSGHDR.BBS", {}},
          {"MSGTXT.BBS", {}},
          {"MSGTOIDX.BBS", {}},
          {"MSGIDX.BBS", {}},
          {"LASTREAD.BBS", std::move(lastReadBytes)},
          {"MSGINFO.BBS", std::move(infoBytes)}};
}

// Writes the file and brings it to the disk; empty, or the reason of the failure.
std::string writeBaseFile(const std::string& path, const std::vector<uint8_t>& contents) {
  IoResult result =
      writeWholeFile(path, std::string_view(reinterpret_cast<const char*>(contents.data()), contents.size()));
  return result ? "" : result.reason();
}

// Takes the point's run lock, and the base's own lock where there are base
// files a reader may write, and applies the journals left behind, which may
// still change the files of the base.
void lockAndRecoverBase(const std::string& dir, const std::string& netmailDir, FileLock& lock,
                        BaseLock& baseLock) {
  auto waitingFor = [](const char* line) {
    return [line] {
      std::printf("%s\n", line);
      std::fflush(stdout);
    };
  };
  RunLockOutcome locked = acquireRunLock(lock, dir, FileLock::Kind::kExclusive, runLockWait(),
                                         waitingFor("Waiting for another Merivond run to finish"));
  if (locked.status != RunLockOutcome::Status::kHeld) setupFailure(locked.message);
  std::string info = baseFilePath(dir, "MSGINFO.BBS");
  if (pathExists(info) && !isDirectory(info))
    if (Status taken =
            baseLock.acquire(info, ByteLock::Kind::kWrite, runLockWait(), waitingFor(kBaseLockWaitingLine));
        !taken.ok())
      setupFailure(taken.message());
  BaseRecovery recovery = recoverBase(dir, netmailDir);
  for (const std::string& done : recovery.done) std::printf("%s\n", done.c_str());
  if (!recovery.failure.ok()) setupFailure(recovery.failure.message());
}

}  // namespace

void createMessageBase(SetupState& state) {
  const std::string& dir = state.record.QbbsPath;
  if (!canEnterDirectory(dir)) setupError(SetupError::kInvalidMessageBasePath);
  if (std::vector<SpellingClash> clashes = findSpellingClashes(dir); !clashes.empty())
    setupFailure(spellingClashMessage(dir, clashes));
  FileLock lock;
  BaseLock baseLock;
  lockAndRecoverBase(dir, state.record.NetmailPath, lock, baseLock);
  std::string header = baseFilePath(dir, "MSGHDR.BBS");
  if (fileSize(header) >= 0) setupError(SetupError::kMessageBaseExists);
  // MSGHDR.BBS comes last, once the others are on the disk: a run cut short
  // leaves no MSGHDR.BBS, so that /MB can simply be run again.
  std::vector<BaseFile> files = newBaseFiles();
  std::rotate(files.begin(), files.begin() + 1, files.end());
  for (const BaseFile& file : files) {
    bool last = &file == &files.back();
    std::string reason;
    if (last)
      if (IoResult synced = syncDirectory(dir); !synced) reason = synced.reason();
    if (reason.empty()) reason = writeBaseFile(last ? header : baseFilePath(dir, file.name), file.contents);
    if (!reason.empty()) setupFailure(std::string("Can't create ") + file.name + ": " + reason);
  }
  if (IoResult synced = syncDirectory(dir); !synced)
    setupFailure("Can't create MSGHDR.BBS: " + synced.reason());
  std::printf("New nessage-base is ready to use\n");
}

}  // namespace mv
