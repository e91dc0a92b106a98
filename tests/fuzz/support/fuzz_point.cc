#include "tests/fuzz/support/fuzz_point.h"

#include <stdlib.h>

#include <algorithm>
#include <filesystem>

#include "common/run_date.h"
#include "platform/files.h"
#include "tests/fuzz/support/fuzz_check.h"
#include "tests/support/point_record.h"
#include "tosser/startup.h"

namespace mvfuzz {

FuzzPoint::FuzzPoint() {
  std::string pattern = (std::filesystem::temp_directory_path() / "point-XXXXXX").string();
  check(mkdtemp(pattern.data()) != nullptr, "cannot create the point directory");
  root_ = pattern;
  // The record holds paths of up to 62 characters.
  check(path("extractor").size() <= 62, "the temporary directory's path is too long for the record");
  mvtest::makeMailDirectories(root_);
  writeFileContents(path("packer"), "");
  writeFileContents(path("extractor"), "");
  resetBase();
}

FuzzPoint::~FuzzPoint() {
  std::error_code ignored;
  std::filesystem::remove_all(root_, ignored);
}

std::string FuzzPoint::path(std::string_view relative) const { return mv::joinPath(root_, relative); }

mv::ConfigRecord FuzzPoint::record() const {
  mv::ConfigRecord r = mvtest::pointRecord(root_);
  r.LogFile.clear();
  r.Packer = path("packer");
  r.Extractor = path("extractor");
  r.Aka[1] = {"2:250/12.7", "2:251/1", {2, 250, 12, 7}, {2, 251, 1, 0}, true, true, "SECRET"};
  r.Areas[0] = {"BAD.MAIL", mv::kNoRoute};
  r.Areas[1] = {"MY.ECHO", 0};
  r.Areas[2] = {"POINTS.CHAT", 1};
  r.Areas[3] = {"LOCAL.ONLY", mv::kNoRoute};
  r.Areas[199] = {"LAST.ECHO", 1};
  r.Tearlines[0] = {"--- OldEdit", "--- NewEdit 2.0"};
  r.Tearlines[1] = {"---", "--- Merivond"};
  r.CopyRules[0] = {1, 5, "JOE"};
  r.CopyRules[1] = {2, 6, "SYSOP"};
  r.CopyRules[2] = {3, 200, "TEST"};
  return r;
}

mv::BaseFileNames FuzzPoint::baseFiles() const {
  std::string dir = path("msgbase");
  return {mv::joinPath(dir, "MSGHDR.BBS"),  mv::joinPath(dir, "MSGTXT.BBS"),
          mv::joinPath(dir, "MSGIDX.BBS"),  mv::joinPath(dir, "MSGTOIDX.BBS"),
          mv::joinPath(dir, "MSGINFO.BBS"), mv::joinPath(dir, "ECHOMAIL.BBS")};
}

void FuzzPoint::resetBase() const { mvtest::writeEmptyBase(path("msgbase")); }

void FuzzPoint::emptyDirectory(std::string_view relative) const {
  for (const auto& entry : std::filesystem::directory_iterator(path(relative)))
    std::filesystem::remove(entry.path());
}

void prepareRun(mv::Run& run, const mv::ConfigRecord& record, const mv::BaseFileNames& base) {
  run.config = record;
  run.baseFiles = base;
  run.start = {1991, 3, 5, 2, 21, 14, 0};
  run.runDateText = mv::makeRunDateText(run.start);
  run.logHeader = mv::makeLogHeader(run.start, run.runDateText);
  run.log.enable("");
}

InDirectory::InDirectory(const std::string& dir) : previous_(mv::currentDirectory()) {
  check(mv::changeDirectory(dir), "cannot change into the point directory");
}

InDirectory::~InDirectory() { mv::changeDirectory(previous_); }

void checkOnlyFiles(const std::string& dir, std::initializer_list<std::string_view> names,
                    std::string_view what) {
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    std::string name = entry.path().filename().string();
    check(std::find(names.begin(), names.end(), name) != names.end(), what);
  }
}

std::string fileContents(const std::string& path) {
  std::string contents;
  if (!mv::readWholeFile(path, contents)) contents.clear();
  return contents;
}

void writeFileContents(const std::string& path, std::string_view bytes) {
  mv::File file;
  check(file.open(path, mv::File::Mode::kCreate) && file.write(bytes) && file.close(), "cannot write a file");
}

}  // namespace mvfuzz
