#include "setup/new_message_base.h"

#include <cstdio>
#include <string>
#include <vector>

#include "common/message_base.h"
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
  return {{"MSGHDR.BBS", {}},   {"MSGTXT.BBS", {}},
          {"MSGTOIDX.BBS", {}}, {"MSGIDX.BBS", {}},
          {"LASTREAD.BBS", std::move(lastReadBytes)}, {"MSGINFO.BBS", std::move(infoBytes)}};
}

bool writeBaseFile(const std::string& path, const std::vector<uint8_t>& contents) {
  File file;
  return file.open(path, File::Mode::kCreate) && file.write(contents.data(), contents.size()) &&
         file.close();
}

}  // namespace

void createMessageBase(SetupState& state) {
  if (!changeDirectory(state.record.QbbsPath)) setupError(1);
  std::string header = resolveName("", "MSGHDR.BBS");
  if (fileSize(header) >= 0) setupError(4);
  for (const BaseFile& file : newBaseFiles()) {
    if (!writeBaseFile(resolveName("", file.name), file.contents)) {
      deleteFile(header);
      setupFailure(std::string("Can't create ") + file.name);
    }
  }
  std::printf("New nessage-base is ready to use\n");
  changeDirectory(state.startDirectory);
}

}  // namespace mv
