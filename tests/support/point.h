// Test fixtures around the real programs: temporary directories, a point directory
// with a configured copy of mvconfig, and running merivond or mvconfig in it.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "common/config_record.h"

namespace mvtest {

// A fresh directory under the system's temporary directory, removed with its
// contents when the object goes away.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

struct CommandResult {
  int exitCode = -1;   // -1 when the program was ended by a signal
  std::string output;  // standard output and standard error, interleaved
};

// A program started in directory dir without waiting for it, standard input
// from /dev/null or, when `input` is given, that text, standard output and error
// captured; for tests that kill it or run several at once. Destroying it kills
// a program still running.
class BackgroundCommand {
 public:
  BackgroundCommand(const std::string& dir, const std::vector<std::string>& argv,
                    const std::vector<std::string>& environment = {}, const std::string* input = nullptr);
  ~BackgroundCommand();
  BackgroundCommand(const BackgroundCommand&) = delete;
  BackgroundCommand& operator=(const BackgroundCommand&) = delete;
  // Ends it at once with SIGKILL.
  void kill();
  CommandResult wait();

 private:
  TempDir capture_;
  int pid_ = -1;
};

// argv of a run: the program's path, then the arguments.
std::vector<std::string> commandLine(const std::string& program, const std::vector<std::string>& arguments);

// Runs argv[0] with the arguments in directory dir and waits for it, standard
// input as above. `environment` entries ("NAME=value") are added to the
// inherited environment.
CommandResult runCommand(const std::string& dir, const std::vector<std::string>& argv,
                         const std::vector<std::string>& environment = {},
                         const std::string* input = nullptr);

// The sanitizer option that a run under libfaketime needs (withFakeClock adds
// it), as the environment of runs that fake no clock in the tests whose other
// runs fake it, so that their runs differ in the clock only.
extern const std::vector<std::string> kSanitizerOptions;

// `environment` with the entries that run a program under libfaketime, preloaded rather
// than through the faketime wrapper, so that killing the process kills the
// program itself and leaves nothing of the wrapper behind. `spec` is a FAKETIME
// text: "@2026-12-21 10:00:00" starts the clock at that local time, "+0 x10"
// lets it go ten times as fast (the scan's wait for the next second is short).
std::vector<std::string> withFakeClock(std::vector<std::string> environment, const std::string& spec);

std::string readFile(const std::string& path);
// Every regular file of dir (not its subdirectories) by name, with its bytes.
std::map<std::string, std::string> directoryContents(const std::string& dir);
void writeFile(const std::string& path, const std::string& contents);
bool fileExists(const std::string& path);
void makeDirectory(const std::string& path);

// A small tmpfs mounted over a directory for the time of a test; only root may
// mount, so mounted() tells whether the test can go on.
class SmallFileSystem {
 public:
  SmallFileSystem(const std::string& dir, const std::string& options);
  ~SmallFileSystem();
  SmallFileSystem(const SmallFileSystem&) = delete;
  SmallFileSystem& operator=(const SmallFileSystem&) = delete;
  bool mounted() const { return mounted_; }

 private:
  std::string dir_;
  bool mounted_ = false;
};

// What the tosser writes first: an empty line, then its banner with the release.
std::string tosserBanner();

// Encodes the record into the record block of the program file, every other
// byte unchanged.
void writeRecordAt(const std::string& executable, const mv::ConfigRecord& record);

// A point directory: netmail, msgbase, in and out below a temporary directory,
// a copy of the built mvconfig, and a record that makes a valid setup with zip and
// unzip as packer and extractor, one 2d address (3250/7 via boss 250/12), areas
// on boards 1 and 2, default area 1, and a log file.
class PointDir {
 public:
  PointDir();
  // A point whose four mail directories are below `mailRoot` (a file system of
  // the test's own), the rest in its temporary directory.
  explicit PointDir(const std::string& mailRoot);
  const std::string& root() const { return dir_.path(); }
  std::string path(const std::string& relative) const { return dir_.file(relative); }
  std::string netmail() const { return mailRoot_ + "/netmail"; }
  std::string msgbase() const { return mailRoot_ + "/msgbase"; }
  std::string inbound() const { return mailRoot_ + "/in"; }
  std::string outbound() const { return mailRoot_ + "/out"; }
  std::string logFile() const { return path("merivond.log"); }
  std::string mvconfig() const { return path("mvconfig"); }

  mv::ConfigRecord record;
  // Writes `record` into the point's mvconfig.
  void writeRecord() const;
  // Creates an empty message base (empty files, MSGINFO.BBS of 406 zero bytes).
  void createMessageBase() const;

  CommandResult merivond(const std::vector<std::string>& arguments,
                         const std::vector<std::string>& environment = {}) const;
  CommandResult mvconfigRun(const std::vector<std::string>& arguments,
                            const std::vector<std::string>& environment = {}) const;
  // The file operations that a run of mvbase-faults with these arguments makes
  // (it must end with exit code 0).
  long mvbaseFaultSteps(const std::vector<std::string>& arguments, const std::string* input = nullptr) const;
  // Runs mvbase (or the given build of it) in the point directory.
  CommandResult mvbase(const std::vector<std::string>& arguments,
                       const std::vector<std::string>& environment = {}, const std::string* input = nullptr,
                       const char* program = MV_MVBASE) const;

 private:
  TempDir dir_;
  std::string mailRoot_;
};

// The file operations that a toss of merivond-faults makes in a fresh point of
// the default setup whose inbound holds `packets` (name, bytes).
long tossOperations(const std::vector<std::pair<std::string, std::string>>& packets);

// A run of merivond-faults in `point` held at its nth file operation: it
// creates control/paused when it gets there and goes on once control/resume
// exists.
BackgroundCommand heldRun(const PointDir& point, const std::vector<std::string>& arguments, long n,
                          const TempDir& control, std::vector<std::string> environment = {});

// Waits up to 30 seconds for the file to exist; false when it did not come.
bool waitForFile(const std::string& path);

// The lines of the README's indented block whose first line is `first`,
// without their indentation; empty (and a test failure) when there is none.
// Tests that run what the README shows take it from there.
std::string readmeBlock(const std::string& first);

}  // namespace mvtest
