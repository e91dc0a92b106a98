/*
 * Runs real programs as child processes in throwaway directories and collects their exit codes and
 * output. runCommand() and the PointDir methods that run a program go through BackgroundCommand,
 * which starts the child in its constructor, sends its output to a file in a directory of its own
 * and reads that file back in wait(). PointDir sets up the mail directories and a copy of mvconfig
 * whose record block writeRecord() patches. The fault helpers start other builds of the programs
 * and exchange with them through files named in environment variables.
 */
#include "tests/support/point.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "common/config_record.h"
#include "common/executable_stamp.h"
#include "common/version.h"
#include "platform/process.h"
#include "tests/support/point_record.h"

namespace mvtest {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "mvtest-XXXXXX").string();
  // mkdtemp replaces the six X in place, so pattern holds the real name only after the call.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

namespace {

// The tosser waits for inbound files younger than its settle time, which the
// files a test has just written always are: the tests toss at once unless they
// set a settle time of their own.
std::vector<std::string> withoutSettleWait(std::vector<std::string> environment) {
  for (const std::string& entry : environment)
    if (entry.starts_with("MERIVOND_SETTLE_WAIT=")) return environment;
  environment.push_back("MERIVOND_SETTLE_WAIT=0");
  return environment;
}

}  // namespace

BackgroundCommand::BackgroundCommand(const std::string& dir, const std::vector<std::string>& argv,
                                     const std::vector<std::string>& environment, const std::string* input) {
  // The captured output lies in capture_, not in dir, so it does not show up among the files a
  // test lists there.
  mv::Spawn spawn{argv, withoutSettleWait(environment), dir, "/dev/null", capture_.file("output")};
  if (input) {
    spawn.input = capture_.file("input");
    writeFile(spawn.input, *input);
  }
  pid_ = mv::startProgram(spawn);
}

BackgroundCommand::~BackgroundCommand() {
  // The wait() reaps the killed child, and both calls come before capture_ is removed with its
  // files.
  if (pid_ > 0) {
    kill();
    wait();
  }
}

void BackgroundCommand::kill() {
  // After wait() pid_ is -1, and kill(-1, SIGKILL) would hit every process the user may signal.
  if (pid_ > 0) ::kill(pid_, SIGKILL);
}

CommandResult BackgroundCommand::wait() {
  CommandResult result;
  // A second wait() returns an exit code of -1 and no output, since the first one has already
  // taken the result.
  if (pid_ <= 0) return result;
  mv::ChildOutcome outcome = mv::waitProgram(pid_);
  if (outcome.signal != 0) {
    // A process killed under libfaketime leaves its shared memory behind, and
    // a later process of the same id could not start under it.
    std::error_code ignored;
    std::filesystem::remove("/dev/shm/faketime_shm_" + std::to_string(pid_), ignored);
    std::filesystem::remove("/dev/shm/sem.faketime_sem_" + std::to_string(pid_), ignored);
  }
  pid_ = -1;
  result.exitCode = outcome.exitCode;
  result.output = readFile(capture_.file("output"));
  return result;
}

std::vector<std::string> commandLine(const std::string& program, const std::vector<std::string>& arguments) {
  std::vector<std::string> argv{program};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return argv;
}

CommandResult runCommand(const std::string& dir, const std::vector<std::string>& argv,
                         const std::vector<std::string>& environment, const std::string* input) {
  return BackgroundCommand(dir, argv, environment, input).wait();
}

std::string readFile(const std::string& path) {
  // A file that cannot be opened reads as an empty string, the same as an empty file; callers that
  // pass the text to std::stol then get an exception.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream contents;
  contents << in.rdbuf();
  return contents.str();
}

// libfaketime comes before the sanitizer runtime in a sanitized build, which
// the runtime accepts once told not to check the order.
const std::vector<std::string> kSanitizerOptions = {"ASAN_OPTIONS=verify_asan_link_order=0"};

// libfaketime keeps a shared memory object and a semaphore named by the pid of
// the process it runs in, made with O_EXCL and removed when that process ends
// normally. A process that the tests kill leaves them behind, and a later
// process given the same pid then fails at its start ("shm_open failed: File
// exists"). So the ones of processes that no longer live are removed before a
// run under the fake clock.
void removeDeadFakeClockObjects() {
  std::error_code error;
  // With the error_code a missing /dev/shm gives an empty loop instead of an exception.
  for (const auto& entry : std::filesystem::directory_iterator("/dev/shm", error)) {
    std::string name = entry.path().filename().string();
    for (const char* prefix : {"faketime_shm_", "sem.faketime_sem_"}) {
      if (!name.starts_with(prefix)) continue;
      std::string digits = name.substr(std::string(prefix).size());
      if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) continue;
      pid_t pid = static_cast<pid_t>(std::stol(digits));
      // Signal 0 sends nothing and only tests the pid. EPERM means that a process of another user
      // has it, so only ESRCH lets the object be removed.
      if (kill(pid, 0) != 0 && errno == ESRCH) std::filesystem::remove(entry.path(), error);
    }
  }
}

std::vector<std::string> withFakeClock(std::vector<std::string> environment, const std::string& spec) {
  removeDeadFakeClockObjects();
  environment.insert(environment.end(), {"LD_PRELOAD=" MV_LIBFAKETIME, "FAKETIME=" + spec});
  environment.insert(environment.end(), kSanitizerOptions.begin(), kSanitizerOptions.end());
  return environment;
}

std::map<std::string, std::string> directoryContents(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    if (entry.is_regular_file()) files[entry.path().filename().string()] = readFile(entry.path().string());
  return files;
}

void writeFile(const std::string& path, const std::string& contents) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

bool fileExists(const std::string& path) { return std::filesystem::exists(path); }

void makeDirectory(const std::string& path) { std::filesystem::create_directories(path); }

SmallFileSystem::SmallFileSystem(const std::string& dir, const std::string& options) : dir_(dir) {
  // Without root or when the mount fails mounted_ stays false, and the destructor then leaves
  // whatever is at dir alone.
  mounted_ = geteuid() == 0 && mount("tmpfs", dir.c_str(), "tmpfs", 0, options.c_str()) == 0;
}

SmallFileSystem::~SmallFileSystem() {
  if (mounted_) umount(dir_.c_str());
}

std::string tosserBanner() { return std::string("\nMerivond V ") + mv::kVersion + "\n"; }

void writeRecordAt(const std::string& executable, const mv::ConfigRecord& record) {
  std::string image = readFile(executable);
  std::optional<size_t> at = mv::findRecord(image);
  if (!at) throw std::runtime_error("no record block in " + executable);
  mv::encodeConfigRecord(record, reinterpret_cast<uint8_t*>(image.data()) + *at);
  // Opened with in and out, the file is neither truncated nor created; the whole image, its size
  // unchanged, is written over it from offset 0.
  std::fstream f(executable, std::ios::binary | std::ios::in | std::ios::out);
  f.write(image.data(), static_cast<std::streamsize>(image.size()));
  if (!f) throw std::runtime_error("cannot write record into " + executable);
}

PointDir::PointDir() : PointDir(std::string()) {}

// dir_ is declared before mailRoot_ and so exists when its path is taken here as the default root.
PointDir::PointDir(const std::string& mailRoot) : mailRoot_(mailRoot.empty() ? dir_.path() : mailRoot) {
  makeMailDirectories(mailRoot_);
  // The copy has to be there before writeRecord() below, which looks for the record block in it. A
  // later change to record reaches the file only through another writeRecord().
  std::filesystem::copy_file(MV_MVCONFIG, mvconfig());
  record = pointRecord(root(), mailRoot_);
  record.Areas[0] = {"BAD.MAIL", mv::kNoRoute};
  record.Areas[1] = {"MY.ECHO", 0};
  writeRecord();
}

void PointDir::writeRecord() const { writeRecordAt(mvconfig(), record); }

void PointDir::createMessageBase() const { writeEmptyBase(msgbase()); }

CommandResult PointDir::merivond(const std::vector<std::string>& arguments,
                                 const std::vector<std::string>& environment) const {
  return runCommand(root(), commandLine(MV_MERIVOND, arguments), environment);
}

CommandResult PointDir::mvbase(const std::vector<std::string>& arguments,
                               const std::vector<std::string>& environment, const std::string* input,
                               const char* program) const {
  return runCommand(root(), commandLine(program, arguments), environment, input);
}

long PointDir::mvbaseFaultSteps(const std::vector<std::string>& arguments, const std::string* input) const {
  // The count goes to a directory apart from the point, so that it adds no file there.
  TempDir scratch;
  CommandResult r = mvbase(arguments, {"MV_FAULT_COUNT=" + scratch.file("count")}, input, MV_MVBASE_FAULTS);
  if (r.exitCode != 0) throw std::runtime_error("mvbase-faults failed: " + r.output);
  return std::stol(readFile(scratch.file("count")));
}

CommandResult PointDir::mvconfigRun(const std::vector<std::string>& arguments,
                                    const std::vector<std::string>& environment) const {
  return runCommand(root(), commandLine(mvconfig(), arguments), environment);
}

long tossOperations(const std::vector<std::pair<std::string, std::string>>& packets) {
  PointDir point;
  point.createMessageBase();
  point.writeRecord();
  for (const auto& [name, bytes] : packets) writeFile(point.inbound() + "/" + name, bytes);
  TempDir count;
  CommandResult r =
      runCommand(point.root(), {MV_MERIVOND_FAULTS, "T"}, {"MV_FAULT_COUNT=" + count.file("n")});
  // EXPECT_TRUE does not leave the function, so the count is still read after an unexpected exit
  // code.
  EXPECT_TRUE(r.exitCode == 0 || r.exitCode == 2) << r.output;
  return std::stol(readFile(count.file("n")));
}

BackgroundCommand heldRun(const PointDir& point, const std::vector<std::string>& arguments, long n,
                          const TempDir& control, std::vector<std::string> environment) {
  // Both files lie in control's directory, so control has to outlive the held run: without it the
  // resume file cannot be created.
  environment.insert(environment.end(), {"MV_FAULT_AT=" + std::to_string(n), "MV_FAULT_ACTION=pause",
                                         "MV_FAULT_PAUSED=" + control.file("paused"),
                                         "MV_FAULT_RESUME=" + control.file("resume")});
  return BackgroundCommand(point.root(), commandLine(MV_MERIVOND_FAULTS, arguments), environment);
}

bool waitForFile(const std::string& path) {
  // 3000 rounds of 10 ms make the 30 seconds; the check after the loop catches a file that came
  // during the last sleep.
  for (int i = 0; i < 3000 && !fileExists(path); ++i) usleep(10000);
  return fileExists(path);
}

std::string readmeBlock(const std::string& first) {
  std::string readme = readFile(MV_README);
  // The newlines on both sides make first match a whole line; at stays on the newline before the
  // line to copy.
  size_t at = readme.find("\n    " + first + "\n");
  EXPECT_NE(at, std::string::npos) << first;
  std::string block;
  for (size_t end; at != std::string::npos && readme.compare(at + 1, 4, "    ") == 0; at = end) {
    end = readme.find('\n', at + 1);
    // With at 10, an indented line "ab" has its text at 15 and its newline at 17, so 17 - 10 - 4 =
    // 3 characters are copied: "ab" and the newline.
    block += readme.substr(at + 5, end - at - 4);
  }
  return block;
}

}  // namespace mvtest
