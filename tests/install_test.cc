// The install: `cmake --install --strip` into a fresh prefix puts the programs,
// the manuals and the README where they belong, and a point directory made from
// that install, with its own copy of the installed mvconfig, tosses a bundle
// with the installed, stripped tosser.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/point.h"

namespace {

using mvtest::CommandResult;
using mvtest::readFile;
using mvtest::runCommand;

std::vector<std::string> splitList(const std::string& list) {
  std::vector<std::string> items;
  std::istringstream in(list);
  for (std::string item; std::getline(in, item, ',');) items.push_back(item);
  return items;
}

// A stripped program has no symbol table, whose section name a linked one holds.
bool hasSymbolTable(const std::string& program) {
  return readFile(program).find(".symtab") != std::string::npos;
}

class Install : public ::testing::Test {
 protected:
  void SetUp() override {
    CommandResult r = runCommand(prefix.path(),
                                 {MV_CMAKE, "--install", MV_BUILD_DIR, "--prefix", prefix.path(), "--strip"});
    ASSERT_EQ(r.exitCode, 0) << r.output;
  }
  std::string installed(const std::string& dir, const std::string& name) const {
    return prefix.path() + "/" + dir + "/" + name;
  }
  std::string bin(const std::string& program) const { return installed(MV_BIN_DIR, program); }

  mvtest::TempDir prefix;
};

TEST_F(Install, EveryFileInItsPlaceAndEveryProgramStripped) {
  std::vector<std::string> programs = splitList(MV_INSTALLED_PROGRAMS);
  ASSERT_GE(programs.size(), 3u);
  for (const std::string& program : programs) {
    SCOPED_TRACE(program);
    namespace fs = std::filesystem;
    ASSERT_TRUE(fs::exists(bin(program)));
    EXPECT_NE(fs::status(bin(program)).permissions() & fs::perms::others_exec, fs::perms::none);
    EXPECT_FALSE(hasSymbolTable(bin(program)));
    EXPECT_TRUE(hasSymbolTable(std::string(MV_BUILD_DIR) + "/" + program));
  }
  EXPECT_FALSE(std::filesystem::exists(bin("mvtool"))) << "a helper of the tests and the demo";
  for (const std::string& page : splitList(MV_MAN_PAGES)) {
    std::string name = std::filesystem::path(page).filename().string();
    std::string section = std::string(MV_MAN_DIR) + "/man" + name.back();
    EXPECT_EQ(readFile(installed(section, name)), readFile(page)) << name;
  }
  EXPECT_EQ(readFile(installed(MV_DOC_DIR, "README.md")), readFile(MV_README));
}

TEST_F(Install, APointDirectoryFromTheInstallTossesABundle) {
  mvtest::TempDir point;
  for (const char* sub : {"netmail", "msgbase", "in", "out"}) mvtest::makeDirectory(point.file(sub));
  // The setup carries the configuration, so the point gets its own copy of it;
  // the tosser is the installed one.
  std::filesystem::copy_file(bin("mvconfig"), point.file("mvconfig"));
  mvtest::writeFile(point.file("settings.txt"),
                    "netmail=" + point.file("netmail") + "\nmsgbase=" + point.file("msgbase") +
                        "\ninbound=" + point.file("in") + "\noutbound=" + point.file("out") +
                        "\nlog=" + point.file("merivond.log") +
                        "\npacker=/usr/bin/zip\npack-options=-q -j\nextractor=/usr/bin/unzip\n"
                        "extract-options=-o -q\naka0=3250/7 250/12\ndefault-area=1\n"
                        "area1=BAD.MAIL\narea2=MY.ECHO 0\n");
  const std::string mvtool = std::string(MV_BUILD_DIR) + "/mvtool";
  CommandResult r = runCommand(point.path(), {mvtool, "write-record", "mvconfig", "settings.txt"});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  r = runCommand(point.path(), {point.file("mvconfig"), "/MB"});
  ASSERT_EQ(r.exitCode, 0) << r.output;

  mvtest::writeFile(point.file("boss.txt"),
                    "from 250/12\nto 3250/7\n\n"
                    "message\narea MY.ECHO\nsender Sysop Boss\nrecipient All\nsubject Welcome\n"
                    "text\nHello points.\n * Origin: The boss node (250/12)\n.\n\n"
                    "message\nsender Sysop Boss\nrecipient Joe Point\nsubject Your point number\n"
                    "text\nYou are 3250/7.\n.\n");
  r = runCommand(point.path(), {mvtool, "make-packet", "boss.txt", "00000001.PKT"});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  r = runCommand(point.path(), {"/usr/bin/zip", "-q", "-j", "in/0000FFFB.MO0", "00000001.PKT"});
  ASSERT_EQ(r.exitCode, 0) << r.output;

  r = runCommand(point.path(), {bin("merivond"), "T"});
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("1 MY.ECHO tossed"), std::string::npos) << r.output;
  EXPECT_FALSE(mvtest::fileExists(point.file("in/0000FFFB.MO0")));
  EXPECT_TRUE(mvtest::fileExists(point.file("netmail/1.msg")));
  r = runCommand(point.path(), {bin("mvbase"), "list"});
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("MY.ECHO"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("Welcome"), std::string::npos) << r.output;
}

}  // namespace
