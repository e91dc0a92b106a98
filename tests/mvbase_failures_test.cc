// How mvbase says a failure: on standard error, after "mvbase: ", with exit
// code 88, also when the failure comes from finishing a scan that merivond S
// left behind; and a post that cannot be turned into code page 437 at all is
// refused with nothing stored.
#include <dlfcn.h>
#include <gnu/libc-version.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <sstream>

#include "tests/support/point.h"

namespace {

using mvtest::CommandResult;
using mvtest::readFile;
using mvtest::TempDir;
using mvtest::writeFile;

// A run with standard output and standard error kept apart.
struct SplitRun {
  int exitCode = -1;
  std::string out;
  std::string err;
  std::string shell;  // what sh and the setup said
};

std::string shellQuoted(const std::string& text) { return "'" + text + "'"; }

// Runs `argv` through sh in the point directory: `setup` first (a shell
// command; its own exit code ends the run when it fails), then the program
// with its output captured apart.
SplitRun runSplit(const mvtest::PointDir& point, const std::vector<std::string>& argv,
                  const std::vector<std::string>& environment = {}, const std::string& setup = "true",
                  const std::vector<std::string>& wrapper = {}, const std::string* input = nullptr) {
  TempDir capture;
  std::vector<std::string> line = wrapper;
  line.insert(line.end(), {"/bin/sh", "-c",
                           setup + " || exit; exec \"$@\" >" + shellQuoted(capture.file("out")) + " 2>" +
                               shellQuoted(capture.file("err")),
                           "sh"});
  line.insert(line.end(), argv.begin(), argv.end());
  CommandResult r = mvtest::runCommand(point.root(), line, environment, input);
  SplitRun split;
  split.exitCode = r.exitCode;
  if (mvtest::fileExists(capture.file("out"))) split.out = readFile(capture.file("out"));
  if (mvtest::fileExists(capture.file("err"))) split.err = readFile(capture.file("err"));
  split.shell = r.output;
  return split;
}

// The bundles in the outbound and the packets each holds.
std::map<std::string, std::vector<std::string>> bundles(const mvtest::PointDir& point) {
  std::map<std::string, std::vector<std::string>> found;
  for (const auto& [name, bytes] : mvtest::directoryContents(point.outbound())) {
    if (!std::regex_match(name, std::regex("[0-9A-F]{8}\\.[A-Z]{2}[0-9]"))) continue;
    CommandResult r =
        mvtest::runCommand(point.root(), {"/usr/bin/unzip", "-Z1", point.outbound() + "/" + name});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    std::vector<std::string>& packets = found[name];
    std::istringstream lines(r.output);
    for (std::string line; std::getline(lines, line);) packets.push_back(line);
  }
  return found;
}

std::string scanJournal(const mvtest::PointDir& point) { return point.msgbase() + "/merivond-scan.jnl"; }

void setPacker(mvtest::PointDir& point, const std::string& packer) {
  point.record.Packer = packer;
  point.writeRecord();
}

// A post for merivond S to export, and a scan whose packer fails once the
// journal holds the packet and the marks are cleared: the journal stays.
void leaveAScan(mvtest::PointDir& point, bool binkley) {
  point.createMessageBase();
  point.record.Binkley = binkley;
  point.writeRecord();
  std::string text = "Left behind\n";
  ASSERT_EQ(
      point.mvbase({"post", "--area", "my.echo", "--to", "All", "--subject", "Waiting"}, {}, &text).exitCode,
      0);
  setPacker(point, "/bin/false");
  CommandResult scan = point.merivond({"S"});
  ASSERT_EQ(scan.exitCode, 88) << scan.output;
  ASSERT_TRUE(scan.output.ends_with("\nArchiv-utility returns error-code\n")) << scan.output;
  ASSERT_TRUE(mvtest::fileExists(scanJournal(point)));
}

std::string busyFlag(const mvtest::PointDir& point) { return point.outbound() + "/00fa000c.bsy"; }

// pack and rebuild finish a scan left behind first. Whatever stops them there
// is said on standard error with the prefix, exit 88, and the journal stays;
// once the cause is gone the same command finishes the scan (the message goes
// out once) and does its work.
TEST(MvbaseLeftScan, AFailureFinishingItIsSaidOnStandardErrorAndTheJournalStays) {
  const struct {
    const char* what;
    bool binkley;
    std::function<void(mvtest::PointDir&)> cause;  // once the scan is left
    std::function<void(mvtest::PointDir&)> mend;
    std::string failure;  // after "mvbase: "; "JOURNAL" stands for the journal's path
  } rows[] = {
      {"the packer fails again", false, [](mvtest::PointDir&) {},
       [](mvtest::PointDir& point) { setPacker(point, "/usr/bin/zip"); },
       "Archiv-utility returns error-code"},
      {"the mailer is busy with the boss", true,
       [](mvtest::PointDir& point) {
         setPacker(point, "/usr/bin/zip");
         writeFile(busyFlag(point), std::to_string(getpid()) + "\n");  // a live process
       },
       [](mvtest::PointDir& point) { std::filesystem::remove(busyFlag(point)); },
       "the scan left behind has a packet waiting for the busy mailer (JOURNAL): once merivond S has bundled "
       "it, try again"},
  };
  for (const char* command : {"pack", "rebuild"}) {
    for (const auto& row : rows) {
      SCOPED_TRACE(std::string(command) + ": " + row.what);
      mvtest::PointDir point;
      leaveAScan(point, row.binkley);
      row.cause(point);
      std::string failure = std::regex_replace(row.failure, std::regex("JOURNAL"), scanJournal(point));
      std::string headers = readFile(point.msgbase() + "/MSGHDR.BBS");

      SplitRun r = runSplit(point, mvtest::commandLine(MV_MVBASE, {command}), {"MERIVOND_BUSY_WAIT=0"});
      EXPECT_EQ(r.exitCode, 88);
      EXPECT_EQ(r.err, "mvbase: " + failure + "\n");
      EXPECT_EQ(r.out.find(failure), std::string::npos) << r.out;
      EXPECT_TRUE(mvtest::fileExists(scanJournal(point)));
      EXPECT_EQ(readFile(point.msgbase() + "/MSGHDR.BBS"), headers);
      EXPECT_TRUE(bundles(point).empty());

      row.mend(point);
      r = runSplit(point, mvtest::commandLine(MV_MVBASE, {command}), {"MERIVOND_BUSY_WAIT=0"});
      EXPECT_EQ(r.exitCode, 0) << r.err;
      EXPECT_NE(r.out.find("Unfinished scan completed: 1 messages marked, 1 packets done\n"),
                std::string::npos)
          << r.out;
      EXPECT_FALSE(mvtest::fileExists(scanJournal(point)));
      std::map<std::string, std::vector<std::string>> sent = bundles(point);
      ASSERT_EQ(sent.size(), 1u);
      EXPECT_EQ(sent.begin()->second.size(), 1u);
      EXPECT_EQ(point.merivond({"S"}).exitCode, 1) << "nothing is left to export";
    }
  }
}

// A journal that cannot be applied is refused by every command that finishes
// a scan, the refusal on standard error only; nothing is changed.
TEST(MvbaseLeftScan, AJournalThatCannotBeAppliedIsRefusedOnStandardError) {
  mvtest::PointDir point;
  point.createMessageBase();
  writeFile(scanJournal(point), "no journal at all, but long enough");
  std::map<std::string, std::string> before = mvtest::directoryContents(point.msgbase());
  for (const char* command : {"pack", "rebuild"}) {
    SCOPED_TRACE(command);
    SplitRun r = runSplit(point, mvtest::commandLine(MV_MVBASE, {command}));
    EXPECT_EQ(r.exitCode, 88);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "mvbase: The scan journal " + scanJournal(point) +
                         " can not be applied: it is no Merivond journal, or its header is damaged. Nothing "
                         "was changed; look at it, then remove it by hand\n");
    std::map<std::string, std::string> after = mvtest::directoryContents(point.msgbase());
    after.erase("merivond.lck");
  after.erase("merivond-writer.lck");
    after.erase("merivond-writer.lck");
    EXPECT_EQ(after, before);
  }
}

// The directory of glibc's gconv modules: "gconv" beside the C library.
std::string gconvDirectory() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&gnu_get_libc_version), &info) == 0 || info.dli_fname == nullptr)
    return "";
  std::filesystem::path dir = std::filesystem::path(info.dli_fname).parent_path() / "gconv";
  return std::filesystem::is_directory(dir) ? dir.string() : "";
}

// With the gconv modules out of sight (an empty directory mounted over theirs
// in a mount namespace of the run's own, as on a system installed without
// them) iconv cannot convert to CP437: a post would be nothing but "?". Both
// posts are refused and nothing reaches the base or the netmail folder.
TEST(MvbasePostConversion, APostIsRefusedWhenCodePage437CannotBeWritten) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to mount over the gconv modules in a mount namespace";
  const std::string unshare = "/usr/bin/unshare";
  if (access(unshare.c_str(), X_OK) != 0) GTEST_SKIP() << "needs " << unshare;
  std::string gconv = gconvDirectory();
  if (gconv.empty()) GTEST_SKIP() << "no gconv directory beside the C library";
  mvtest::PointDir point;
  if (CommandResult probe = mvtest::runCommand(point.root(), {unshare, "--mount", "/bin/true"});
      probe.exitCode != 0)
    GTEST_SKIP() << "no mount namespace here: " << probe.output;
  point.createMessageBase();
  TempDir empty;
  // Exit 125: the mount failed; 124: CP437 still converts.
  const std::string hide =
      "mount --bind " + shellQuoted(empty.path()) + " " + shellQuoted(gconv) +
      " || exit 125; printf x | iconv -f UTF-8 -t CP437 >/dev/null 2>&1 && exit 124; true";
  const std::string failure =
      "mvbase: iconv can not convert UTF-8 to CP437 (glibc's gconv module for code page 437 is missing or "
      "can "
      "not be loaded); nothing was written\n";
  const std::string text = "Gr\u00fc\u00dfe\n";
  std::map<std::string, std::string> base = mvtest::directoryContents(point.msgbase());
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"post", "--area", "my.echo", "--to", "All", "--subject", "Hallo", "--from",
                                 "J\u00f6rg"},
        std::vector<std::string>{"netmail", "post", "--address", "2:250/12", "--to", "Sysop", "--subject",
                                 "Hallo"}}) {
    SCOPED_TRACE(arguments[0]);
    SplitRun r =
        runSplit(point, mvtest::commandLine(MV_MVBASE, arguments), {}, hide, {unshare, "--mount"}, &text);
    if (r.exitCode == 125) GTEST_SKIP() << "no mount in a new mount namespace here: " << r.shell;
    ASSERT_NE(r.exitCode, 124) << "CP437 still converts with " << gconv << " out of sight";
    EXPECT_EQ(r.exitCode, 88);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, failure);
    std::map<std::string, std::string> after = mvtest::directoryContents(point.msgbase());
    after.erase("merivond.lck");
  after.erase("merivond-writer.lck");
    after.erase("merivond-writer.lck");
    EXPECT_EQ(after, base);
    EXPECT_TRUE(mvtest::directoryContents(point.netmail()).empty());
  }
  // Outside the namespace the same post goes through.
  SplitRun r = runSplit(
      point,
      mvtest::commandLine(MV_MVBASE, {"post", "--area", "my.echo", "--to", "All", "--subject", "Hallo"}), {},
      "true", {}, &text);
  EXPECT_EQ(r.exitCode, 0) << r.err;
}

}  // namespace
