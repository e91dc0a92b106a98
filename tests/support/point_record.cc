#include "tests/support/point_record.h"

#include <filesystem>
#include <stdexcept>

#include "common/executable_stamp.h"
#include "tests/support/base_builder.h"

namespace mvtest {

void makeMailDirectories(const std::string& mailRoot) {
  for (const char* dir : {"netmail", "msgbase", "in", "out"})
    std::filesystem::create_directories(mailRoot + "/" + dir);
}

void writeEmptyBase(const std::string& dir) { BaseBuilder().write(dir); }

mv::ConfigRecord pointRecord(const std::string& root, const std::string& mailRoot) {
  const std::string mail = mailRoot.empty() ? root : mailRoot;
  mv::ConfigRecord r;
  r.NetmailPath = mail + "/netmail";
  r.QbbsPath = mail + "/msgbase";
  r.InboundPath = mail + "/in";
  r.OutboundPath = mail + "/out";
  r.LogFile = root + "/merivond.log";
  r.Packer = "/usr/bin/zip";
  r.PackOptions = "-q -j";
  r.Extractor = "/usr/bin/unzip";
  r.ExtractOptions = "-o -q";
  r.Aka[0] = {"3250/7", "250/12", {0, 3250, 7, 0}, {0, 250, 12, 0}, false, false, ""};
  r.DefaultArea = 1;
  return r;
}

void makeFourDPoint(mv::AddressEntry& aka) {
  aka.OriginText = "2:250/12.7";
  aka.BossText = "2:250/12";
  aka.Origin = {2, 250, 12, 7};
  aka.Boss = {2, 250, 12, 0};
  aka.FourD = true;
}

void installMvconfig(const std::string& mvconfig, const std::string& root, const mv::ConfigRecord& record) {
  std::filesystem::copy_file(mvconfig, root + "/mvconfig");
  if (!mv::saveRecordIntoFile(root + "/mvconfig", record))
    throw std::runtime_error("cannot save the record into " + root + "/mvconfig");
}

}  // namespace mvtest
