// The real mvconfig on a real terminal: tmux runs it in a pane of 80 x 25, the
// keys go in with send-keys and the screen comes back with capture-pane.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <thread>

#include "common/config_record.h"
#include "common/executable_stamp.h"
#include "tests/support/point.h"

namespace {

using mvtest::runCommand;

constexpr const char* kTmux = "/usr/bin/tmux";

// A tmux server of its own (its socket in a temporary directory) with one pane
// that runs a command in a directory.
class TmuxPane {
 public:
  TmuxPane(const std::string& dir, const std::string& command, int columns, int rows,
           const std::vector<std::string>& environment = {"LANG=C.UTF-8"})
      : dir_(dir), socket_(sockets_.file("tmux")) {
    // The command processor of the setup: says where it is and waits for a line.
    std::string shell = sockets_.file("shell");
    mvtest::writeFile(shell, "#!/bin/sh\necho 'In the shell; exit with a line'\nread line\n");
    chmod(shell.c_str(), 0755);
    std::vector<std::string> arguments{
        "new-session", "-d", "-x", std::to_string(columns), "-y", std::to_string(rows),
        "-c",          dir,  "-e", "COMSPEC=" + shell};
    for (const std::string& variable : environment) arguments.insert(arguments.end(), {"-e", variable});
    arguments.push_back(command);
    tmux(arguments);
  }
  ~TmuxPane() { tmux({"kill-server"}); }

  mvtest::CommandResult tmux(std::vector<std::string> arguments) const {
    arguments.insert(arguments.begin(), {kTmux, "-S", socket_, "-f", "/dev/null"});
    return runCommand(dir_, arguments, mvtest::kSanitizerOptions);
  }
  void keys(const std::vector<std::string>& names) const {
    std::vector<std::string> arguments{"send-keys", "-t", "0"};
    arguments.insert(arguments.end(), names.begin(), names.end());
    tmux(arguments);
  }
  void text(const std::string& literal) const { tmux({"send-keys", "-t", "0", "-l", "--", literal}); }
  std::string screen() const { return tmux({"capture-pane", "-p", "-t", "0"}).output; }
  // The screen with its attributes as escape sequences.
  std::string attributes() const { return tmux({"capture-pane", "-p", "-e", "-t", "0"}).output; }

  // Waits until the screen shows `expected` (or, with shown false, no longer shows
  // it); false after five seconds.
  bool waitFor(const std::string& expected, bool shown = true) const {
    for (int i = 0; i < 250; ++i) {
      if ((screen().find(expected) != std::string::npos) == shown) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

 private:
  mvtest::TempDir sockets_;
  std::string dir_;
  std::string socket_;
};

// Types a value into the current field and goes to the next one; waits until the
// screen shows it, so that no key overtakes the screen.
void enter(const TmuxPane& pane, const std::string& value) {
  pane.text(value);
  ASSERT_TRUE(pane.waitFor(value)) << pane.screen();
  pane.keys({"Enter"});
}

// A pane's command that runs `command` and then leaves its exit code in `path`.
// The code is written under another name and renamed, so that the file is whole
// as soon as it is there.
std::string withExitCodeIn(const std::string& command, const std::string& path) {
  return command + "; echo $? > " + path + ".part && mv " + path + ".part " + path;
}

// Waits up to five seconds for a file that a pane's command writes when it ends.
bool waitForFile(const std::string& path) {
  for (int i = 0; i < 250 && !mvtest::fileExists(path); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return mvtest::fileExists(path);
}

TEST(TerminalSetup, ConfigureAPointFromNothingThenToss) {
  mvtest::TempDir point;
  for (const char* sub : {"netmail", "msgbase", "in", "out"}) mvtest::makeDirectory(point.file(sub));
  std::filesystem::copy_file(MV_MVCONFIG, point.file("mvconfig"));
  std::string exitFile = point.file("exitcode");
  TmuxPane pane(point.path(), withExitCodeIn("./mvconfig", exitFile), 80, 25);

  ASSERT_TRUE(pane.waitFor("Press any key to continue")) << pane.screen();
  std::string welcome = pane.screen();
  EXPECT_NE(welcome.find("\u2554\u2550"), std::string::npos) << welcome;  // the frame in Unicode
  EXPECT_NE(welcome.find("Welcome to the interactive Setup of Merivond,"), std::string::npos);
  EXPECT_NE(welcome.find("\u2593\u2593\u2593"), std::string::npos);
  pane.keys({"x"});
  ASSERT_TRUE(pane.waitFor("Window 1: Miscellaneous")) << pane.screen();
  EXPECT_TRUE(pane.waitFor("ABSOLUTE path to the netmail (*.msg - files)"));

  enter(pane, point.file("netmail") + "/");  // the separator at the end goes
  enter(pane, point.file("msgbase"));
  enter(pane, point.file("in"));
  enter(pane, point.file("out"));
  enter(pane, point.file("merivond.log"));
  enter(pane, "/usr/bin/zip");
  enter(pane, "-q -j");
  enter(pane, "/usr/bin/unzip");
  enter(pane, "-o -q");
  pane.keys({"BSpace", "BSpace", "BSpace"});
  enter(pane, "1");

  pane.keys({"F10"});
  ASSERT_TRUE(pane.waitFor("F10:               this window")) << pane.screen();
  pane.keys({"Escape"});
  ASSERT_TRUE(pane.waitFor("Helpwindow", false)) << pane.screen();

  // The shell and back: the same window, drawn from the same cells (and then again
  // at its first field, whose help text is on the last row).
  std::string beforeShell = pane.screen();
  pane.keys({"Tab"});
  ASSERT_TRUE(pane.waitFor("In the shell; exit with a line")) << pane.screen();
  EXPECT_EQ(pane.screen().find("Window 1"), std::string::npos);
  pane.text("exit");
  pane.keys({"Enter"});
  ASSERT_TRUE(pane.waitFor("ABSOLUTE path to the netmail")) << pane.screen();
  std::string afterShell = pane.screen();
  EXPECT_EQ(afterShell.substr(0, afterShell.rfind('\n', afterShell.size() - 2)),
            beforeShell.substr(0, beforeShell.rfind('\n', beforeShell.size() - 2)));

  pane.keys({"NPage"});
  ASSERT_TRUE(pane.waitFor("Window 2: Origin and Destination Adresses")) << pane.screen();
  enter(pane, "3250/7");
  enter(pane, "250/12");

  pane.keys({"F4"});
  ASSERT_TRUE(pane.waitFor("Window 4: Areas and Routing")) << pane.screen();
  enter(pane, "1");
  enter(pane, "bad.mail");
  ASSERT_TRUE(pane.waitFor("Route line 1")) << pane.screen();
  EXPECT_TRUE(pane.waitFor("no routing for this folder")) << pane.screen();
  pane.keys({"Enter"});
  enter(pane, "2");
  enter(pane, "my.echo");
  ASSERT_TRUE(pane.waitFor("0 =  250/12")) << pane.screen();
  pane.text("0");
  pane.keys({"Enter"});
  ASSERT_TRUE(pane.waitFor("MY.ECHO")) << pane.screen();
  std::string areas = pane.screen();
  EXPECT_NE(areas.find("  1   1     BAD.MAIL"), std::string::npos) << areas;
  EXPECT_NE(areas.find("  2   2     MY.ECHO"), std::string::npos) << areas;

  pane.keys({"Escape"});
  ASSERT_TRUE(waitForFile(exitFile)) << pane.screen();
  EXPECT_EQ(mvtest::readFile(exitFile), "0\n");

  // The record went into the program file.
  mv::ConfigRecord saved;
  ASSERT_EQ(mv::readRecordFromFile(point.file("mvconfig"), saved), mv::RecordRead::kRead);
  EXPECT_EQ(saved.NetmailPath, point.file("netmail"));
  EXPECT_EQ(saved.QbbsPath, point.file("msgbase"));
  EXPECT_EQ(saved.Packer, "/usr/bin/zip");
  EXPECT_EQ(saved.ExtractOptions, "-o -q");
  EXPECT_EQ(saved.DefaultArea, 1);
  EXPECT_EQ(saved.Aka[0].OriginText, "3250/7");
  EXPECT_EQ(saved.Areas[1].Tag, "MY.ECHO");
  EXPECT_EQ(saved.Areas[1].Route, 0);
  EXPECT_EQ(saved.Areas[0].Route, mv::kNoRoute);

  // The tosser accepts the configuration: with a message base and no mail, a toss
  // passes every start-up check and ends with "no inbound mail".
  ASSERT_EQ(runCommand(point.path(), {point.file("mvconfig"), "MB"}).exitCode, 0);
  mvtest::CommandResult toss = runCommand(point.path(), {MV_MERIVOND, "T"});
  EXPECT_EQ(toss.exitCode, 2) << toss.output;
  EXPECT_TRUE(mvtest::fileExists(point.file("merivond.log")));
}

TEST(TerminalSetup, SmallTerminalGetsAMessageUntilItGrows) {
  mvtest::TempDir point;
  std::filesystem::copy_file(MV_MVCONFIG, point.file("mvconfig"));
  TmuxPane pane(point.path(), "./mvconfig", 60, 20);
  ASSERT_TRUE(pane.waitFor("The setup needs a terminal of 80 columns and 25 rows;")) << pane.screen();
  EXPECT_TRUE(pane.waitFor("this one has 60 x 20.")) << pane.screen();
  pane.keys({"x"});  // nothing to see, nothing typed
  pane.tmux({"resize-window", "-t", "0", "-x", "80", "-y", "25"});
  ASSERT_TRUE(pane.waitFor("Press any key to continue")) << pane.screen();
  EXPECT_EQ(pane.screen().find("The setup needs"), std::string::npos);
}

// A resize that comes just as a key is read is not lost behind the key. Each
// pane grows by the command that also sends a key the setup has no use for at
// any size (no code page 437 character); which of the two reaches the setup
// first varies, hence a few panes.
TEST(TerminalSetup, ResizeThatComesWithAKeyIsSeen) {
  mvtest::TempDir point;
  std::filesystem::copy_file(MV_MVCONFIG, point.file("mvconfig"));
  for (int run = 0; run < 3; ++run) {
    TmuxPane pane(point.path(), "./mvconfig", 60, 20);
    ASSERT_TRUE(pane.waitFor("this one has 60 x 20.")) << pane.screen();
    pane.tmux(
        {"send-keys", "-t", "0", "-l", "\u20ac", ";", "resize-window", "-t", "0", "-x", "80", "-y", "25"});
    ASSERT_TRUE(pane.waitFor("Press any key to continue")) << "run " << run << "\n" << pane.screen();
  }
}

TEST(TerminalSetup, TerminalWithoutColoursOrUnicode) {
  mvtest::TempDir point;
  std::filesystem::copy_file(MV_MVCONFIG, point.file("mvconfig"));
  TmuxPane pane(point.path(), "TERM=vt100 ./mvconfig", 80, 25, {"LANG=C", "LC_ALL=C"});
  ASSERT_TRUE(pane.waitFor("Press any key to continue")) << pane.screen();
  pane.keys({"x"});
  ASSERT_TRUE(pane.waitFor("Window 1: Miscellaneous")) << pane.screen();
  // The frame in the terminal's line-drawing set (which capture-pane shows by its
  // letters: l corner, q line), the fields in reverse video, the field being
  // edited in bold, and no colour anywhere.
  std::string screen = pane.screen();
  EXPECT_NE(screen.find("\nlqqqq"), std::string::npos) << screen;
  EXPECT_NE(screen.find("qqqq Window 1: Miscellaneous qqqq"), std::string::npos) << screen;
  std::string attributes = pane.attributes();
  EXPECT_NE(attributes.find("\x1b[7m"), std::string::npos) << attributes;
  EXPECT_NE(attributes.find("\x1b[0;1m"), std::string::npos) << attributes;
  EXPECT_FALSE(std::regex_search(attributes, std::regex("\x1b\\[(3|4|9|10)[0-7]m"))) << attributes;
}

// The terminal failures end the setup as its other failures do: the message on
// standard error, exit code 1, the program file as it was.
TEST(TerminalSetup, WithoutATerminalTheSetupDoesNotStart) {
  mvtest::TempDir point;
  std::filesystem::copy_file(MV_MVCONFIG, point.file("mvconfig"));
  mvtest::CommandResult r = runCommand(point.path(), {"/bin/sh", "-c", "./mvconfig 2> errors"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.output, "");
  EXPECT_EQ(mvtest::readFile(point.file("errors")), "The setup screen needs a terminal\n");
}

TEST(TerminalSetup, LostTerminalEndsTheSetupUnsaved) {
  mvtest::TempDir point;
  std::filesystem::copy_file(MV_MVCONFIG, point.file("mvconfig"));
  const std::string program = mvtest::readFile(point.file("mvconfig"));
  std::string exitFile = point.file("exitcode");
  // The shell and the setup ignore the hang-up that the closing pane sends, so
  // the setup finds its terminal gone when it waits for the next key.
  TmuxPane pane(point.path(), withExitCodeIn("trap '' HUP; ./mvconfig 2> errors", exitFile), 80, 25);
  ASSERT_TRUE(pane.waitFor("Press any key to continue")) << pane.screen();
  pane.keys({"x"});
  ASSERT_TRUE(pane.waitFor("Window 1: Miscellaneous")) << pane.screen();
  enter(pane, "/tmp");
  pane.tmux({"kill-server"});
  ASSERT_TRUE(waitForFile(exitFile));
  EXPECT_EQ(mvtest::readFile(exitFile), "1\n");
  EXPECT_EQ(mvtest::readFile(point.file("errors")), "The terminal was lost; the setup was not saved\n");
  EXPECT_EQ(mvtest::readFile(point.file("mvconfig")), program);
}
}  // namespace
