#include <gtest/gtest.h>

#include <unistd.h>

#include <deque>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/executable_stamp.h"
#include "platform/files.h"
#include "setup/load_form.h"
#include "setup/main_loop.h"
#include "tests/support/point.h"

namespace {

using mv::LoopAction;
using mv::LoopCommand;

constexpr uint8_t kCtrlC = 3, kCtrlX = 24, kTab = 9, kEsc = 27, kF1 = 59, kF2 = 60, kF3 = 61, kF4 = 62,
                  kF5 = 63, kF6 = 64, kF7 = 65, kF8 = 66, kF9 = 67, kPgUp = 73, kPgDn = 81, kIns = 82,
                  kReturn = 13, kUp = 72;

TEST(MainLoopKeys, WindowMoves) {
  const struct {
    uint8_t key;
    int field;
    int to;
  } rows[] = {
      {kPgUp, 100, 400}, {kPgUp, 110, 400}, {kPgUp, 249, 100}, {kPgUp, 300, 200}, {kPgUp, 999, 300},
      {kPgDn, 105, 200}, {kPgDn, 200, 300}, {kPgDn, 314, 400}, {kPgDn, 400, 100}, {kPgDn, 998, 100},
      {kF1, 420, 100},   {kF2, 100, 200},   {kF3, 249, 300},   {kF4, 300, 400},   {kF1, 100, 100},
  };
  for (const auto& row : rows)
    EXPECT_EQ(mv::actionOfKey(row.key, row.field), (LoopAction{LoopCommand::kGoTo, row.to}))
        << int(row.key) << " at " << row.field;
}

TEST(MainLoopKeys, Commands) {
  const struct {
    uint8_t key;
    int field;
    LoopCommand command;
  } rows[] = {
      {kIns, 100, LoopCommand::kImportSetupFd}, {kIns, 249, LoopCommand::kImportSetupFd},
      {kIns, 305, LoopCommand::kNothing},       {kIns, 400, LoopCommand::kImportFolders},
      {kIns, 999, LoopCommand::kImportFolders}, {kF5, 310, LoopCommand::kImportSetupFd},
      {kF6, 100, LoopCommand::kImportFolders},  {kF7, 200, LoopCommand::kExportAreasBbs},
      {kF8, 400, LoopCommand::kExportReport},   {kTab, 300, LoopCommand::kDosShell},
      {kF9, 100, LoopCommand::kDosShell},       {kEsc, 249, LoopCommand::kSaveAndLeave},
      {kReturn, 100, LoopCommand::kNothing},    {kUp, 400, LoopCommand::kNothing},
      {126, 200, LoopCommand::kNothing},        {kPgDn, 0, LoopCommand::kNothing},
      {24, 100, LoopCommand::kLeaveUnsaved},    {3, 999, LoopCommand::kLeaveUnsaved},
  };
  for (const auto& row : rows)
    EXPECT_EQ(mv::actionOfKey(row.key, row.field).command, row.command)
        << int(row.key) << " at " << row.field;
}

TEST(MainLoopKeys, WindowOfFieldNumber) {
  const struct {
    int field, window;
  } rows[] = {{99, 0},  {100, 1}, {199, 1}, {200, 2},  {299, 2}, {300, 3},
              {399, 3}, {400, 4}, {999, 4}, {1000, 0}, {0, 0}};
  for (const auto& row : rows) EXPECT_EQ(mv::windowOf(row.field), row.window) << row.field;
}

// The screen as the main loop sees it, answering from a script: the exit key of
// each window run and the answers of the confirmations. It records what it was
// asked to do.
class ScriptedScreen : public mv::SetupScreen {
 public:
  std::deque<uint8_t> exitKeys;
  bool confirmFd = true;
  char folderSource = 'A';
  bool createDirectories = true;
  bool leaveUnsaved = true;
  std::vector<int> windowsRun;
  std::vector<std::string> directoriesOffered;
  int confirmations = 0;
  int shells = 0;
  bool finished = false;

  void showWelcome() override {}
  uint8_t runWindow(int fieldNumber) override {
    windowsRun.push_back(fieldNumber);
    if (exitKeys.empty()) throw std::runtime_error("the loop asked for more keys than scripted");
    uint8_t key = exitKeys.front();
    exitKeys.pop_front();
    return key;
  }
  bool confirmSetupFdImport() override {
    ++confirmations;
    return confirmFd;
  }
  char confirmFolderImport() override {
    ++confirmations;
    return folderSource;
  }
  bool confirmCreateDirectory(const std::string& path) override {
    directoriesOffered.push_back(path);
    return createDirectories;
  }
  bool confirmLeaveUnsaved() override {
    ++confirmations;
    return leaveUnsaved;
  }
  void runDosShell() override { ++shells; }
  void finish() override { finished = true; }
};

// A valid setup in a point directory, which is the current (start) directory.
class MainLoop : public ::testing::Test {
 protected:
  void SetUp() override {
    start = mv::currentDirectory();
    ASSERT_TRUE(mv::changeDirectory(point.root()));
    unsetenv("FD");
    state.record = point.record;
    mv::loadForm(state);
    state.selfPath = point.mvconfig();
  }
  void TearDown() override { mv::changeDirectory(start); }
  // Runs the keys; true when the loop ended with the setup saved.
  bool run(std::initializer_list<uint8_t> keys, int field) {
    screen.exitKeys = keys;
    return mv::runMainLoop(state, screen, field);
  }
  // Runs the keys; the loop must still be going when they are used up.
  void runWithoutEnd(std::initializer_list<uint8_t> keys, int field) {
    EXPECT_THROW(run(keys, field), std::runtime_error);
    EXPECT_FALSE(screen.finished);
  }
  mv::ConfigRecord savedRecord() const {
    mv::ConfigRecord saved;
    mv::readRecordFromFile(point.mvconfig(), saved);
    return saved;
  }

  mvtest::PointDir point;
  mv::SetupState state;
  ScriptedScreen screen;
  std::string start;
};

TEST_F(MainLoop, EscWithValidSetupSavesAndFinishes) {
  state.form.DefaultAreaText = "2";
  run({kPgDn, kEsc}, 400);
  EXPECT_EQ(screen.windowsRun, (std::vector<int>{400, 100}));
  EXPECT_TRUE(screen.finished);
  EXPECT_EQ(savedRecord().DefaultArea, 2);
}

TEST_F(MainLoop, EscWithInvalidSetupGoesToTheFaultyField) {
  state.form.AreaLines[2] = {"", "12", ""};
  runWithoutEnd({kEsc, kEsc}, 300);
  EXPECT_EQ(screen.windowsRun, (std::vector<int>{300, 407, 407}));
  EXPECT_EQ(state.SetupMessage, "Folder tag not defined");
}

TEST_F(MainLoop, F7AndF8ExportOnlyAValidSetup) {
  state.form.DefaultAreaText = "0";
  runWithoutEnd({kF7, kF8, kF1, kEsc}, 200);
  EXPECT_FALSE(mvtest::fileExists(point.path("AREAS.BBS")));
  EXPECT_FALSE(mvtest::fileExists(point.path("MERIVOND.TXT")));
  EXPECT_EQ(screen.windowsRun, (std::vector<int>{200, 109, 109, 100, 109}));
  EXPECT_EQ(state.SetupMessage, "Invalid default area");
}

TEST_F(MainLoop, F7SavesExportsAndGoesOnInWindowOne) {
  state.form.DefaultAreaText = "2";
  run({kF7, kF8, kEsc}, 300);
  EXPECT_EQ(screen.windowsRun, (std::vector<int>{300, 100, 100}));
  EXPECT_EQ(savedRecord().DefaultArea, 2);
  EXPECT_NE(mvtest::readFile(point.path("AREAS.BBS")).find("2  MY.ECHO"), std::string::npos);
  EXPECT_NE(mvtest::readFile(point.path("MERIVOND.TXT")).find("Default area: 2\r\n"), std::string::npos);
}

TEST_F(MainLoop, ImportsAskFirstAndReenterTheSameField) {
  mvtest::writeFile(point.path("AREAS.BBS"), "7 NEW.ECHO\r\n");
  screen.confirmFd = false;
  screen.folderSource = 0;
  run({kF5, kIns, kF3, kIns, kF4, kIns, kF6, kEsc}, 203);
  EXPECT_EQ(screen.windowsRun, (std::vector<int>{203, 203, 203, 300, 300, 400, 400, 400}));
  EXPECT_EQ(screen.confirmations, 4) << "Ins in window 3 asks nothing";
  EXPECT_EQ(state.form.AreaLines[0].TagText, "BAD.MAIL") << "nothing imported without a yes";

  screen.confirmFd = true;
  screen.folderSource = 'A';
  screen.windowsRun.clear();
  run({kF5, kF6, kEsc}, 203);
  EXPECT_EQ(screen.windowsRun, (std::vector<int>{203, 203, 203}));
  EXPECT_EQ(state.form.AreaLines[0].TagText, "NEW.ECHO");
  EXPECT_EQ(state.form.AreaLines[0].BoardText, "7");
  EXPECT_EQ(state.SetupMessage, "") << "the SETUP.FD failure message was emptied by the save";
  EXPECT_EQ(savedRecord().Areas[6].Tag, "NEW.ECHO");
}

TEST_F(MainLoop, FailedImportLeavesItsMessage) {
  screen.folderSource = 'F';
  runWithoutEnd({kIns, kTab, kF9}, 400);
  EXPECT_EQ(screen.shells, 2);
  EXPECT_EQ(screen.windowsRun, (std::vector<int>{400, 400, 400, 400}));
  EXPECT_EQ(state.SetupMessage, "Can't open 'Folder.fd'");
  EXPECT_TRUE(state.form.AreaLines[0].TagText.empty());
}

TEST_F(MainLoop, LeavingUnsavedAsksAndWritesNothing) {
  const std::string program = mvtest::readFile(point.mvconfig());
  state.form.DefaultAreaText = "2";
  screen.leaveUnsaved = false;
  runWithoutEnd({kCtrlX}, 203);
  EXPECT_EQ(screen.confirmations, 1);
  EXPECT_EQ(screen.windowsRun, (std::vector<int>{203, 203})) << "a no goes on where it was";

  // Also from a setup that cannot be saved: the way out of a fresh copy.
  state.record.NetmailPath.clear();
  screen.leaveUnsaved = true;
  screen.windowsRun.clear();
  EXPECT_FALSE(run({kEsc, kCtrlC}, 100));
  EXPECT_EQ(screen.windowsRun, (std::vector<int>{100, 100}));
  EXPECT_EQ(state.SetupMessage, "Invalid netmail-path: empty");
  EXPECT_TRUE(screen.finished);
  EXPECT_EQ(mvtest::readFile(point.mvconfig()), program);
}

TEST_F(MainLoop, SaveOffersToCreateMissingDirectories) {
  const std::string fido = point.path("new/fido");
  state.record.NetmailPath = fido + "/netmail";
  state.record.InboundPath = fido + "/in";
  EXPECT_TRUE(run({kEsc}, 100));
  EXPECT_EQ(screen.directoriesOffered, (std::vector<std::string>{fido + "/netmail", fido + "/in"}));
  EXPECT_TRUE(mv::isDirectory(fido + "/netmail"));
  EXPECT_TRUE(mv::isDirectory(fido + "/in"));
  EXPECT_EQ(savedRecord().InboundPath, fido + "/in");
}

TEST_F(MainLoop, DirectoryNotCreatedStaysAtItsField) {
  state.record.OutboundPath = point.path("new/out");
  screen.createDirectories = false;
  runWithoutEnd({kF7}, 200);
  EXPECT_EQ(screen.directoriesOffered, (std::vector<std::string>{point.path("new/out")}));
  EXPECT_EQ(screen.windowsRun, (std::vector<int>{200, 103}));
  EXPECT_EQ(state.SetupMessage, "Invalid outbound path: does not exist");
  EXPECT_FALSE(mvtest::fileExists(point.path("new")));
  EXPECT_FALSE(mvtest::fileExists(point.path("AREAS.BBS")));

  // A directory that cannot be created says why.
  mvtest::writeFile(point.path("new"), "a file where a directory should be");
  screen.createDirectories = true;
  screen.windowsRun.clear();
  runWithoutEnd({kF8}, 200);
  EXPECT_EQ(screen.windowsRun, (std::vector<int>{200, 103}));
  EXPECT_EQ(state.SetupMessage, "Invalid outbound path: not a directory") << "the file stands in the path";
  // A link that leads nowhere counts as missing, but no directory can be made
  // in its place.
  ASSERT_EQ(symlink(point.path("nowhere/at/all").c_str(), point.path("link").c_str()), 0);
  state.record.OutboundPath = point.path("link/out");
  screen.windowsRun.clear();
  runWithoutEnd({kEsc}, 200);
  EXPECT_EQ(screen.windowsRun, (std::vector<int>{200, 103}));
  EXPECT_EQ(state.SetupMessage, "Invalid outbound path: can't create it: Not a directory");
  EXPECT_FALSE(mvtest::fileExists(point.path("nowhere")));
}

}  // namespace
