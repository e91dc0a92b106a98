// The real mvconfig on a real terminal: tmux runs it in a pane of 80 x 25 (or
// smaller), the keys go in with send-keys and the screen comes back with
// capture-pane.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "common/config_record.h"
#include "common/executable_stamp.h"
#include "platform/files.h"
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

// From window 1: the address 3250/7 with its boss 250/12 in window 2, then
// area line 1 (board 1, BAD.MAIL) in window 4, up to its route sub-window.
void enterAddressAndFirstArea(const TmuxPane& pane) {
  pane.keys({"NPage"});
  ASSERT_TRUE(pane.waitFor("Window 2: Origin and Destination Adresses")) << pane.screen();
  enter(pane, "3250/7");
  enter(pane, "250/12");
  pane.keys({"F4"});
  ASSERT_TRUE(pane.waitFor("Window 4: Areas and Routing")) << pane.screen();
  enter(pane, "1");
  enter(pane, "bad.mail");
  ASSERT_TRUE(pane.waitFor("Route line 1")) << pane.screen();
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

  enterAddressAndFirstArea(pane);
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
  ASSERT_TRUE(pane.waitFor("The setup needs a terminal of 80 x 24 or more;")) << pane.screen();
  EXPECT_TRUE(pane.waitFor("this one has 60 x 20.")) << pane.screen();
  EXPECT_TRUE(pane.waitFor("make it larger, or quit: Esc, q, Ctrl-C.")) << pane.screen();
  pane.keys({"x"});  // nothing to see, nothing typed
  // One row short is still too small, one row more is enough.
  pane.tmux({"resize-window", "-t", "0", "-x", "80", "-y", "23"});
  ASSERT_TRUE(pane.waitFor("this one has 80 x 23.")) << pane.screen();
  pane.tmux({"resize-window", "-t", "0", "-x", "80", "-y", "24"});
  ASSERT_TRUE(pane.waitFor("Press any key to continue")) << pane.screen();
  EXPECT_EQ(pane.screen().find("The setup needs"), std::string::npos);
}

// The command of a pane that runs mvconfig, leaves its exit code in `path` and
// then waits for a line, so that what it wrote at its end stays on the screen.
// The terminal description is xterm's, which lacks the Home key that tmux
// sends (ESC [ 1 ~).
std::string mvconfigThenWait(const std::string& path) {
  return withExitCodeIn("TERM=xterm-256color ./mvconfig", path) + "; read line";
}

TEST(TerminalSetup, TooSmallTerminalQuitsUnsavedOnEscQOrCtrlC) {
  mvtest::TempDir point;
  std::filesystem::copy_file(MV_MVCONFIG, point.file("mvconfig"));
  const std::string program = mvtest::readFile(point.file("mvconfig"));
  for (const char* key : {"Escape", "q", "C-c"}) {
    std::string exitFile = point.file(std::string("exit-") + key);
    TmuxPane pane(point.path(), mvconfigThenWait(exitFile), 60, 20);
    ASSERT_TRUE(pane.waitFor("this one has 60 x 20.")) << key << "\n" << pane.screen();
    // A key sequence that starts with ESC, even one that the terminal
    // description lacks, does not quit: the setup is still there when the pane
    // grows, and goes on waiting when it shrinks again.
    pane.keys({"Home"});
    pane.tmux({"resize-window", "-t", "0", "-x", "80", "-y", "24"});
    ASSERT_TRUE(pane.waitFor("Press any key to continue")) << key << "\n" << pane.screen();
    pane.tmux({"resize-window", "-t", "0", "-x", "60", "-y", "20"});
    ASSERT_TRUE(pane.waitFor("this one has 60 x 20.")) << key << "\n" << pane.screen();
    pane.keys({key});
    ASSERT_TRUE(waitForFile(exitFile)) << key << "\n" << pane.screen();
    EXPECT_EQ(mvtest::readFile(exitFile), "1\n") << key;
    EXPECT_TRUE(pane.waitFor("The setup was not saved")) << key << "\n" << pane.screen();
  }
  EXPECT_EQ(mvtest::readFile(point.file("mvconfig")), program);
}

// The screen once the program has drawn all of it: the same in two captures a
// moment apart.
std::string settledScreen(const TmuxPane& pane) {
  std::string before = pane.screen();
  for (int i = 0; i < 50; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::string now = pane.screen();
    if (now == before) break;
    before = now;
  }
  return before;
}

// The rows of a captured screen.
std::vector<std::string> rowsOf(const std::string& screen) {
  std::vector<std::string> rows;
  size_t start = 0;
  for (size_t end; (end = screen.find('\n', start)) != std::string::npos; start = end + 1)
    rows.push_back(screen.substr(start, end - start));
  return rows;
}

// At 80 x 24 the screen is that of 80 x 25 without its row 24, which only ever
// holds the start screen's background: the help and message line is the last
// row. Both panes get the same keys; at each step their screens are compared.
TEST(TerminalSetup, EightyByTwentyFourShowsAllButTheBackgroundRow) {
  mvtest::TempDir point;
  std::filesystem::copy_file(MV_MVCONFIG, point.file("mvconfig"));
  TmuxPane full(point.path(), "./mvconfig", 80, 25);
  TmuxPane short24(point.path(), "./mvconfig", 80, 24);
  const struct {
    std::vector<std::string> keys;
    const char* shows;
  } steps[] = {
      {{}, "Press any key to continue"},
      {{"x"}, "ABSOLUTE path to the netmail (*.msg - files)"},
      {{"F10"}, "CTRL-X, CTRL-C:    exit without writing the setup"},
      {{"x", "Escape"}, "Invalid netmail-path: empty"},
      {{"F4"}, "Qbbs/Ra - Folder (1 - 200)"},
      {{"Right"}, "Incomming echo-mail is identified by this folder-tag"},
      {{"Right"}, "Route line 1"},
  };
  for (const auto& step : steps) {
    for (const TmuxPane* pane : {&full, &short24}) {
      if (!step.keys.empty()) pane->keys(step.keys);
      ASSERT_TRUE(pane->waitFor(step.shows)) << step.shows << "\n" << pane->screen();
    }
    std::vector<std::string> expected = rowsOf(settledScreen(full));
    ASSERT_EQ(expected.size(), 25u);
    expected.erase(expected.begin() + 23);
    EXPECT_EQ(rowsOf(settledScreen(short24)), expected) << step.shows << "\n" << short24.screen();
  }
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

// Under tmux with TERM=xterm-256color, Home arrives as ESC [ 1 ~, which that
// terminal description does not know; other sequences (a key with a modifier,
// one that no key sends) are not in it either. Each is read whole: Home moves
// to the start of the field, the others do nothing, and none is taken for ESC
// or types a character.
TEST(TerminalSetup, EscapeSequencesTheTerminalDescriptionLacks) {
  mvtest::TempDir point;
  std::filesystem::copy_file(MV_MVCONFIG, point.file("mvconfig"));
  const std::string program = mvtest::readFile(point.file("mvconfig"));
  TmuxPane pane(point.path(), "TERM=xterm-256color ./mvconfig", 80, 24);
  ASSERT_TRUE(pane.waitFor("Press any key to continue")) << pane.screen();
  pane.keys({"x"});
  ASSERT_TRUE(pane.waitFor("ABSOLUTE path to the netmail")) << pane.screen();
  pane.text("abc");
  pane.keys({"Home"});
  pane.text("X");
  ASSERT_TRUE(pane.waitFor("Netmail-Path: Xabc ")) << pane.screen();
  for (const char* sequence : {"\x1b[1;5P", "\x1b[99~", "\x1b[200~", "\x1bOz"}) pane.text(sequence);
  pane.text("Y");
  ASSERT_TRUE(pane.waitFor("Netmail-Path: XYabc ")) << pane.screen();
  std::string screen = settledScreen(pane);
  EXPECT_NE(screen.find("ABSOLUTE path to the netmail"), std::string::npos) << "no ESC came: " << screen;
  // ESC alone still is ESC.
  pane.keys({"Escape"});
  EXPECT_TRUE(pane.waitFor("Invalid netmail-path: not absolute")) << pane.screen();
  EXPECT_EQ(mvtest::readFile(point.file("mvconfig")), program);
}

// A fresh copy cannot be saved; Ctrl-X (or Ctrl-C) asks and leaves it unsaved.
TEST(TerminalSetup, FreshCopyIsLeftWithoutSaving) {
  mvtest::TempDir point;
  std::filesystem::copy_file(MV_MVCONFIG, point.file("mvconfig"));
  const std::string program = mvtest::readFile(point.file("mvconfig"));
  std::string exitFile = point.file("exitcode");
  TmuxPane pane(point.path(), mvconfigThenWait(exitFile), 80, 24);
  ASSERT_TRUE(pane.waitFor("Press any key to continue")) << pane.screen();
  pane.keys({"x"});
  ASSERT_TRUE(pane.waitFor("ABSOLUTE path to the netmail")) << pane.screen();
  pane.keys({"Escape"});
  ASSERT_TRUE(pane.waitFor("Invalid netmail-path: empty")) << pane.screen();
  pane.keys({"C-x"});
  ASSERT_TRUE(pane.waitFor("Leave the setup without saving it ? (Y/N)")) << pane.screen();
  pane.keys({"n"});  // no: the setup goes on
  ASSERT_TRUE(pane.waitFor("Leave Setup", false)) << pane.screen();
  EXPECT_TRUE(pane.waitFor("Window 1: Miscellaneous")) << pane.screen();
  pane.keys({"C-c"});
  ASSERT_TRUE(pane.waitFor("Leave the setup without saving it ? (Y/N)")) << pane.screen();
  pane.keys({"y"});
  ASSERT_TRUE(waitForFile(exitFile)) << pane.screen();
  EXPECT_EQ(mvtest::readFile(exitFile), "1\n");
  EXPECT_TRUE(pane.waitFor("The setup was not saved")) << pane.screen();
  EXPECT_EQ(mvtest::readFile(point.file("mvconfig")), program);
}

// A newcomer's point from an empty directory at 80 x 24: the save names the
// directories that do not exist and creates them on request.
TEST(TerminalSetup, PointDirectoriesCreatedByTheSave) {
  mvtest::TempDir point;
  std::filesystem::copy_file(MV_MVCONFIG, point.file("mvconfig"));
  std::string exitFile = point.file("exitcode");
  TmuxPane pane(point.path(), withExitCodeIn("./mvconfig", exitFile), 80, 24);
  ASSERT_TRUE(pane.waitFor("Press any key to continue")) << pane.screen();
  pane.keys({"x"});
  ASSERT_TRUE(pane.waitFor("ABSOLUTE path to the netmail")) << pane.screen();
  for (const char* sub : {"netmail", "msgbase", "in", "out"}) enter(pane, point.file(sub));
  pane.keys({"Enter"});  // no log file
  enter(pane, "/usr/bin/zip");
  pane.keys({"Enter"});
  enter(pane, "/usr/bin/unzip");
  enterAddressAndFirstArea(pane);
  pane.keys({"Escape"});
  for (const char* sub : {"netmail", "msgbase", "in", "out"}) {
    // The question's window (its frame in front of the path), one directory after the other.
    ASSERT_TRUE(pane.waitFor("\u2551 " + point.file(sub) + " ")) << sub << "\n" << pane.screen();
    EXPECT_NE(pane.screen().find("does not exist. Create it ? (Y/N)"), std::string::npos) << pane.screen();
    pane.keys({"y"});
  }
  ASSERT_TRUE(waitForFile(exitFile)) << pane.screen();
  EXPECT_EQ(mvtest::readFile(exitFile), "0\n");
  for (const char* sub : {"netmail", "msgbase", "in", "out"})
    EXPECT_TRUE(mv::isDirectory(point.file(sub))) << sub;
  mv::ConfigRecord saved;
  ASSERT_EQ(mv::readRecordFromFile(point.file("mvconfig"), saved), mv::RecordRead::kRead);
  EXPECT_EQ(saved.OutboundPath, point.file("out"));
  EXPECT_EQ(runCommand(point.path(), {point.file("mvconfig"), "MB"}).exitCode, 0);
}
}  // namespace
