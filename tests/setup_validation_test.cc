/*
 * Calls the setup validation directly, without starting the program, and checks the returned field
 * number, the message and the converted record. Input comes from two places: texts still to be
 * converted are in state.form, while paths, address texts and search texts are already in
 * state.record. validateSetup returns 0 or the number of the field at fault and converts into
 * state.record as it goes, even when a later field fails. validateAndSave does the same and then
 * writes the record into the program file named by selfPath. The tests start from a setup known to
 * be valid and change only what they are about.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "common/executable_stamp.h"
#include "platform/files.h"
#include "setup/load_form.h"
#include "setup/validate_and_save.h"
#include "tests/support/point.h"

namespace {

using mv::SetupState;
using mvtest::PointDir;

// A point directory whose record makes a valid setup, loaded as the setup program
// loads it, with the point's mvconfig as the program file.
class Validation : public ::testing::Test {
 protected:
  // The order matters: loadForm fills the form from the record, so the record must be there first.
  // If this setup is not valid, the ASSERT stops the test before its body, and later failures can
  // be put down to the test's own change.
  void SetUp() override {
    state.record = point.record;
    mv::loadForm(state);
    state.selfPath = point.mvconfig();
    ASSERT_EQ(mv::validateSetup(state), 0) << state.SetupMessage;
  }
  // Address entries count from 0, as in the field numbers and the report, but area lines count
  // from 1: line(200) is the last one, at index 199.
  mv::AddressEntry& aka(int k) { return state.record.Aka[k]; }
  mv::AreaLine& line(int i) { return state.form.AreaLines[i - 1]; }

  PointDir point;
  SetupState state;
};

// One fault and the answer it must get. The change is a function because faults lie in the form,
// in the record or in both.
struct FailureRow {
  const char* what;
  std::function<void(SetupState&)> change;
  int field;
  const char* message;
};

// Sets address entry k to the texts in 4d (or 2d) form.
std::function<void(SetupState&)> address(int k, bool fourD, const char* origin, const char* boss) {
  // The function runs after address() has returned, so it captures by copy. Only the pointers are
  // copied, which is enough for string literals but not for the buffer of a temporary string.
  return [=](SetupState& s) {
    s.record.Aka[k].OriginText = origin;
    s.record.Aka[k].BossText = boss;
    s.form.FourDYN[k] = fourD ? 'Y' : 'N';
  };
}

std::function<void(SetupState&)> areaLine(int i, const char* board, const char* tag, const char* route) {
  // The parameters follow the field numbers, board before tag, while the members of AreaLine are
  // tag, board, route.
  return [=](SetupState& s) { s.form.AreaLines[i - 1] = {tag, board, route}; };
}

TEST_F(Validation, OutboundTooLongForAFileAttachSubject) {
  // Cut to exactly 60 characters, whatever the length of the temporary directory's name, as long
  // as that is shorter than 60. The directory is created because a missing one would be refused
  // for that reason.
  std::string longOutbound = point.path(std::string(59, 'o')).substr(0, 60);
  mvtest::makeDirectory(longOutbound);
  state.record.OutboundPath = longOutbound;
  EXPECT_EQ(mv::validateSetup(state), 103);
  EXPECT_EQ(state.SetupMessage, "Outbound path too long for file-attach mail (59 characters at most)");
  // The shorter path is a different directory and has to be created too. One character more would
  // make the bundle path 73 long.
  state.record.OutboundPath.pop_back();  // 59 characters: the bundle path is 72
  mvtest::makeDirectory(state.record.OutboundPath);
  EXPECT_EQ(mv::validateSetup(state), 0) << state.SetupMessage;
  // The directory of 60 characters still exists, so the Binkley switch is all that differs from
  // the refused setup at the start.
  state.record.OutboundPath = longOutbound;
  state.form.BinkleyYN = 'Y';  // a flow file line has no such limit
  EXPECT_EQ(mv::validateSetup(state), 0) << state.SetupMessage;
}

TEST_F(Validation, EveryMessageWithItsField) {
  // The validation must not move the process to another directory, whether it succeeds or fails;
  // this is compared after each row.
  const std::string start = mv::currentDirectory();
  const std::string file = point.path("plain-file");
  mvtest::writeFile(file, "x");
  // In the messages the part at fault is marked: a separator between underscores is missing or
  // misplaced, a capital letter is a bad number. "2250/12" lacks the colon and gives 'z_:_n/n.p',
  // "a:250/12" has a bad zone and gives 'Z:n/n.p'. A separator that comes after too many digits
  // counts as missing, as with "12345:1/1". Functions that use the plain file refer to the local
  // string above, which outlives the loop.
  const FailureRow rows[] = {
      {"netmail empty", [](SetupState& s) { s.record.NetmailPath.clear(); }, 100,
       "Invalid netmail-path: empty"},
      {"netmail missing", [](SetupState& s) { s.record.NetmailPath += "/none"; }, 100,
       "Invalid netmail-path: does not exist"},
      {"netmail relative, though it exists here", [](SetupState& s) { s.record.NetmailPath = "."; }, 100,
       "Invalid netmail-path: not absolute"},
      {"message base missing", [](SetupState& s) { s.record.QbbsPath += "/none"; }, 101,
       "Invalid message-base path: does not exist"},
      {"message base below a file", [&](SetupState& s) { s.record.QbbsPath = file + "/msgbase"; }, 101,
       "Invalid message-base path: not a directory"},
      {"inbound empty", [](SetupState& s) { s.record.InboundPath.clear(); }, 102,
       "Invalid inbound path: empty"},
      {"inbound relative", [](SetupState& s) { s.record.InboundPath = "in"; }, 102,
       "Invalid inbound path: not absolute"},
      {"outbound a file", [&](SetupState& s) { s.record.OutboundPath = file; }, 103,
       "Invalid outbound path: not a directory"},
      {"packer empty", [](SetupState& s) { s.record.Packer.clear(); }, 105, "Can't locate compressing-tool"},
      {"packer missing", [](SetupState& s) { s.record.Packer = "/usr/bin/no-such-zip"; }, 105,
       "Can't locate compressing-tool"},
      {"extractor a directory", [](SetupState& s) { s.record.Extractor = "/usr/bin"; }, 107,
       "Can't locate extracting-tool"},
      {"default area 201", [](SetupState& s) { s.form.DefaultAreaText = "201"; }, 109,
       "Invalid default area"},
      {"default area 0", [](SetupState& s) { s.form.DefaultAreaText = "0"; }, 109, "Invalid default area"},
      {"default area empty", [](SetupState& s) { s.form.DefaultAreaText.clear(); }, 109,
       "Invalid default area"},
      {"default area 2a", [](SetupState& s) { s.form.DefaultAreaText = "2a"; }, 109, "Invalid default area"},

      {"4d origin without colon", address(3, true, "2250/12", "2:250/12"), 215,
       "Invalid origin, use 'z_:_n/n.p'"},
      {"4d origin colon too far", address(3, true, "12345:1/1", "2:250/12"), 215,
       "Invalid origin, use 'z_:_n/n.p'"},
      {"4d origin zone", address(3, true, "a:250/12", "2:250/12"), 215, "Invalid origin, use 'Z:n/n.p'"},
      {"4d origin slash too far", address(3, true, "2:250123/1", "2:250/12"), 215,
       "Invalid origin, use 'z:n_/_n.p'"},
      {"4d origin empty net", address(3, true, "2:/12", "2:250/12"), 215, "Invalid origin, use 'z:N/n.p'"},
      {"4d origin dot too far", address(3, true, "2:250/123456.1", "2:250/12"), 215,
       "Invalid origin, use 'z:n/n_._p'"},
      {"4d origin empty node", address(3, true, "2:250/.1", "2:250/12"), 215,
       "Invalid origin, use 'z:n/N.p'"},
      {"4d origin long point", address(3, true, "2:250/12.123456", "2:250/12"), 215,
       "Invalid origin, use 'z:n/n.P'"},
      {"4d origin empty point", address(3, true, "2:250/12.", "2:250/12"), 215,
       "Invalid origin, use 'z:n/n.P'"},
      {"4d origin long node", address(3, true, "2:250/123456", "2:250/12"), 215,
       "Invalid origin, use 'z:n/N'"},
      {"4d boss missing", address(3, true, "2:250/12.7", ""), 216, "Missing destination"},
      {"4d boss without zone", address(3, true, "2:250/12.7", "250/12"), 216,
       "Invalid destination, use 'z_:_n/n'"},
      {"4d boss zone", address(3, true, "2:250/12.7", "x:250/12"), 216, "Invalid destination, use 'Z:n/n'"},
      {"4d boss without slash", address(3, true, "2:250/12.7", "2:250"), 216,
       "Invalid destination, use 'z:n_/_n'"},
      {"4d boss net", address(3, true, "2:250/12.7", "2:x/12"), 216, "Invalid destination, use 'z:N/n'"},
      {"4d boss is a point", address(1, true, "2:250/12", "2:250/1.5"), 206,
       "Destination must not be a point"},
      {"4d boss node", address(3, true, "2:250/12.7", "2:250/"), 216, "Invalid destination, use 'z:n/N'"},
      {"2d origin with zone", address(2, false, "2:250/12", "250/12"), 210,
       "No zone allowed, use 'net/node'"},
      {"2d origin without slash", address(2, false, "25012", "250/12"), 210,
       "Invalid origin, use 'net_/_node'"},
      {"2d origin net", address(2, false, "/12", "250/12"), 210, "Invalid origin, use 'Net/node'"},
      {"2d origin net above 65535", address(2, false, "70000/1", "250/12"), 210,
       "Invalid origin, use 'Net/node'"},
      {"2d origin with point", address(2, false, "250/12.3", "250/12"), 210,
       "No point allowed, use 'net/node'"},
      {"2d origin node", address(2, false, "250/123456", "250/12"), 210, "Invalid origin, use 'z:net/Node'"},
      {"2d boss missing", address(2, false, "250/12", ""), 211, "Missing destination"},
      {"2d boss with zone", address(2, false, "250/12", "2:250/12"), 211, "No zone allowed, use 'net/node'"},
      {"2d boss without slash", address(2, false, "250/12", "250"), 211,
       "Invalid destination, use 'net_/_node'"},
      {"2d boss net", address(2, false, "250/12", "/12"), 211, "Invalid destination, use 'Net/node'"},
      {"2d boss with point", address(2, false, "250/12", "250/12.1"), 211,
       "No point allowed, use 'net/node'"},
      {"2d boss node", address(2, false, "250/12", "250/"), 211, "Invalid destination, use 'net/Node'"},
      {"first faulty entry wins",
       [](SetupState& s) {
         // Entry 6 is changed first, but the entries are checked in ascending order, so entry 4 is
         // reported: 200 + 5 * 4 = 220. Its boss is missing as well, which is not reached because
         // the origin comes first.
         address(6, false, "x", "")(s);
         address(4, false, "250/12.3", "")(s);
       },
       220, "No point allowed, use 'net/node'"},
      {"no address", [](SetupState& s) { s.record.Aka[0].OriginText.clear(); }, 200,
       "At least, one origin and one destination must be defined"},

      {"tear 2 without new text",
       [](SetupState& s) {
         // An old text needs a new one. The reverse is allowed: an empty old text with a new one
         // stands for the bare "---".
         s.form.TearTexts[1] = {"Old", ""};
       },
       303, "New tearline not defined"},
      {"copy rule 1 board 0",
       [](SetupState& s) {
         // The ID is valid and a search text is given, so the board alone can be at fault. Boards
         // run from 1 to 200; 0 and 201 are both refused.
         s.form.CopyRuleTexts[0] = {"FU", "0"};
         s.record.CopyRules[0].SearchText = "X";
       },
       308, "Invalid boardnumber"},
      {"copy rule 1 id",
       [](SetupState& s) {
         s.form.CopyRuleTexts[0] = {"XX", "5"};
       },
       306, "Invalid ID"},
      {"copy rule 2 without text",
       [](SetupState& s) {
         s.form.CopyRuleTexts[1] = {"TU", "17"};
       },
       310, "You should define a searchstring here"},
      {"copy rule 1 comes before tear 2",
       [](SetupState& s) {
         s.form.TearTexts[1] = {"Old", ""};
         s.form.CopyRuleTexts[0] = {"XX", "5"};
       },
       306, "Invalid ID"},
      {"copy rule 3 board 201",
       [](SetupState& s) {
         s.form.CopyRuleTexts[2] = {"RE", "201"};
         s.record.CopyRules[2].SearchText = "X";
       },
       314, "Invalid boardnumber"},

      {"board in use", areaLine(3, "2", "OTHER", ""), 406, "Board number is already in use"},
      {"board 201", areaLine(3, "201", "OTHER", ""), 406, "Invalid boardnumber"},
      {"board not a number", areaLine(200, "1x", "OTHER", ""), 997, "Invalid boardnumber"},
      {"folder board too long for the field", areaLine(3, "***", "OTHER", ""), 406, "Invalid boardnumber"},
      {"tag missing", areaLine(3, "12", "", ""), 407, "Folder tag not defined"},
      {"route not a digit", areaLine(3, "12", "OTHER", "x"), 408, "Invalid export tag"},
      {"route to an unused entry", areaLine(3, "12", "OTHER", "3"), 408, "Undefined export tag"},
      {"last line", areaLine(200, "12", "OTHER", "9"), 999, "Undefined export tag"},
      {"no area",
       [](SetupState& s) {
         // Clearing the boards is enough, as a line without a board is skipped whatever tag or
         // route it holds. The error is put on the first area field.
         for (mv::AreaLine& l : s.form.AreaLines) l.BoardText.clear();
       },
       400, "At least, one area shoud be defined"},
  };
  // The state is restored before each change, since validateSetup itself writes into the record
  // and the message. Without this the faults of earlier rows would add up and hide the one being
  // tested.
  const SetupState valid = state;
  for (const FailureRow& row : rows) {
    state = valid;
    row.change(state);
    EXPECT_EQ(mv::validateSetup(state), row.field) << row.what;
    EXPECT_EQ(state.SetupMessage, row.message) << row.what;
    EXPECT_EQ(mv::currentDirectory(), start) << row.what;
  }
}

TEST_F(Validation, MissingDirectoryIsNamedForTheOfferToCreateIt) {
  // Two levels are missing here. The path and the start of the message are kept apart from
  // SetupMessage, which also says why the path was refused.
  state.record.InboundPath = point.path("new/in");
  EXPECT_EQ(mv::validateSetup(state), 102);
  EXPECT_EQ(state.missingDirectory.path, point.path("new/in"));
  EXPECT_EQ(state.missingDirectory.refusal, "Invalid inbound path");
  // Refused for another reason, or valid: none is named.
  state.record.InboundPath = "new/in";
  // Still field 102, but now because the path is relative. The call before left a name in the
  // state, so an empty one shows that validateSetup clears it.
  EXPECT_EQ(mv::validateSetup(state), 102);
  EXPECT_EQ(state.missingDirectory.path, "");
  state.record.InboundPath = point.inbound();
  EXPECT_EQ(mv::validateSetup(state), 0) << state.SetupMessage;
  EXPECT_EQ(state.missingDirectory.path, "");
}

TEST_F(Validation, DirectoryThatCannotBeWrittenIn) {
  const std::string locked = point.path("locked");
  mvtest::makeDirectory(locked);
  // Root may write in any directory, but not on a read-only file system.
  mvtest::SmallFileSystem readOnly(locked, "ro,size=64k");
  // The read-only mount is tried first because it also binds root. Without it an ordinary user can
  // still be kept out by the directory's mode, but root cannot, and the test is skipped.
  if (!readOnly.mounted()) {
    if (geteuid() == 0) GTEST_SKIP() << "root writes in any directory, and no tmpfs can be mounted here";
    ASSERT_EQ(chmod(locked.c_str(), 0555), 0);
  }
  state.record.NetmailPath = locked;
  EXPECT_EQ(mv::validateSetup(state), 100);
  EXPECT_EQ(state.SetupMessage, "Invalid netmail-path: not writable");
  // The directory exists, so there is nothing to create and no offer must be made.
  EXPECT_EQ(state.missingDirectory.path, "");
}

TEST_F(Validation, AddressesAreConverted) {
  // address() only builds the change; the second pair of brackets applies it to the state at once.
  address(0, true, "2:250/12.7", "2:250/12")(state);
  state.form.TsYN[0] = 'Y';
  // Node 0 is a valid number, unlike an empty node, which is refused. Leaving out the point in the
  // origin gives point 0.
  address(1, true, "2:250/12", "21:1/0")(state);
  address(2, false, "3250/7", "250/12")(state);
  // Asks for Ts on a 2d entry, which has to be ignored without an error.
  state.form.TsYN[2] = 'Y';
  // Old numbers that must be replaced in all four parts: 3250/7 has neither zone nor point, so
  // both become 0 and do not stay 9.
  aka(2).Origin = {9, 9, 9, 9};
  // An unused entry loses its boss text and numbers; its password stays.
  aka(5) = {"", "2:250/99", {1, 2, 3, 4}, {5, 6, 7, 8}, true, true, "PW"};
  ASSERT_EQ(mv::validateSetup(state), 0) << state.SetupMessage;

  EXPECT_EQ(aka(0).Origin, (mv::NetAddress{2, 250, 12, 7}));
  EXPECT_EQ(aka(0).Boss, (mv::NetAddress{2, 250, 12, 0}));
  EXPECT_TRUE(aka(0).FourD);
  EXPECT_TRUE(aka(0).Ts);
  EXPECT_EQ(aka(1).Origin, (mv::NetAddress{2, 250, 12, 0}));
  EXPECT_EQ(aka(1).Boss, (mv::NetAddress{21, 1, 0, 0}));
  EXPECT_FALSE(aka(1).Ts);
  EXPECT_EQ(aka(2).Origin, (mv::NetAddress{0, 3250, 7, 0}));
  EXPECT_EQ(aka(2).Boss, (mv::NetAddress{0, 250, 12, 0}));
  EXPECT_FALSE(aka(2).FourD);
  EXPECT_FALSE(aka(2).Ts) << "Ts only goes with 4d";
  EXPECT_EQ(aka(5), (mv::AddressEntry{"", "", {}, {}, false, false, "PW"}));
}

TEST_F(Validation, WindowOneAndThreeAreConverted) {
  state.form.DefaultAreaText = "200";
  state.form.BinkleyYN = 'Y';
  // The form holds tear lines without their leading "---". An empty old text beside a new one
  // becomes "---" with no blank after it, while "Old editor" becomes "--- Old editor".
  state.form.TearTexts[0] = {"", "Merivond V 1.32"};
  state.form.TearTexts[1] = {"Old editor", "New editor"};
  // With both texts empty the pair is unused, and the stale texts set in the record on the next
  // line have to be erased, not kept.
  state.form.TearTexts[2] = {"", ""};
  state.record.Tearlines[2] = {"--- stale", "--- stale"};
  // The form has the ID and the board, while the search text is edited in the record itself. TU is
  // stored as 2 and RE as 3. The second rule has no ID, so its board and the old rule in the
  // record are cleared without an error.
  state.form.CopyRuleTexts[0] = {"TU", "17"};
  state.record.CopyRules[0].SearchText = "SYSOP";
  state.form.CopyRuleTexts[1] = {"", "5"};
  state.record.CopyRules[1] = {1, 5, "DROPPED"};
  state.form.CopyRuleTexts[2] = {"RE", "200"};
  state.record.CopyRules[2].SearchText = "MERIVOND";
  ASSERT_EQ(mv::validateSetup(state), 0) << state.SetupMessage;

  const mv::ConfigRecord& r = state.record;
  EXPECT_EQ(r.DefaultArea, 200);
  EXPECT_TRUE(r.Binkley);
  EXPECT_EQ(r.Tearlines[0], (mv::TearlinePair{"---", "--- Merivond V 1.32"}));
  EXPECT_EQ(r.Tearlines[1], (mv::TearlinePair{"--- Old editor", "--- New editor"}));
  EXPECT_EQ(r.Tearlines[2], (mv::TearlinePair{"", ""}));
  EXPECT_EQ(r.CopyRules[0], (mv::CopyRule{2, 17, "SYSOP"}));
  EXPECT_EQ(r.CopyRules[1], (mv::CopyRule{0, 0, ""})) << "a search text without an ID is dropped";
  EXPECT_EQ(r.CopyRules[2], (mv::CopyRule{3, 200, "MERIVOND"}));
}

TEST_F(Validation, AreaLinesAreSortedIntoTheTable) {
  // Empties the lines loaded from the record. The areas of the old table must disappear too,
  // because the table is built anew from the form and not merged with it.
  for (mv::AreaLine& l : state.form.AreaLines) l = {};
  line(1) = {"FIVE", "5", ""};
  line(2) = {"SEVEN", "7", "0"};
  line(3) = {"NO.BOARD", "", "x"};  // skipped whatever it holds
  line(4) = {"LATER.FIVE", "05", "0"};
  line(200) = {std::string(50, 'T'), "200", "0"};
  ASSERT_EQ(mv::validateSetup(state), 0) << state.SetupMessage;
  // Goes over the whole table, so an area put on a wrong board is found as well. Unused boards
  // need kNoRoute, as 0 would be a real route to address entry 0.
  for (int b = 1; b <= mv::kBoards; ++b) {
    const mv::AreaEntry& area = state.record.Areas[b - 1];
    if (b == 5) {
      EXPECT_EQ(area, (mv::AreaEntry{"LATER.FIVE", 0})) << "5 and 05 differ as texts; the later line wins";
    } else if (b == 7) {
      EXPECT_EQ(area, (mv::AreaEntry{"SEVEN", 0}));
    } else if (b == 200) {
      EXPECT_EQ(area, (mv::AreaEntry{std::string(50, 'T'), 0}));
    } else {
      EXPECT_EQ(area, (mv::AreaEntry{"", mv::kNoRoute})) << "board " << b;
    }
  }
}

TEST_F(Validation, SavesTheRecordIntoTheProgramFile) {
  // Differs from the point's default area, so the value read back shows that the file was written.
  state.form.DefaultAreaText = "2";
  ASSERT_EQ(mv::validateAndSave(state), 0) << state.SetupMessage;
  EXPECT_EQ(state.SetupMessage, "");
  mv::ConfigRecord saved;
  ASSERT_EQ(mv::readRecordFromFile(point.mvconfig(), saved), mv::RecordRead::kRead);
  EXPECT_EQ(saved, state.record);
  EXPECT_EQ(saved.DefaultArea, 2);
}

TEST_F(Validation, ReadOnlyProgramIsSavedAndStaysReadOnly) {
  ASSERT_EQ(chmod(point.mvconfig().c_str(), 0555), 0);
  state.form.DefaultAreaText = "2";
  ASSERT_EQ(mv::validateAndSave(state), 0) << state.SetupMessage;
  struct stat st;
  ASSERT_EQ(stat(point.mvconfig().c_str(), &st), 0);
  // The mask drops the file type, which stat returns in the same number, and keeps the permission
  // bits with setuid, setgid and sticky.
  EXPECT_EQ(st.st_mode & 07777, 0555u);
  mv::ConfigRecord saved;
  ASSERT_EQ(mv::readRecordFromFile(point.mvconfig(), saved), mv::RecordRead::kRead);
  EXPECT_EQ(saved.DefaultArea, 2);
}

TEST_F(Validation, FailedSaveIsReportedOnTheMessageLine) {
  // The setup is still valid, so the failure comes from writing. It returns 100, the same number
  // as a bad netmail path, and only the message tells the two apart. The save must not create a
  // new file that would hold a record but no program.
  std::filesystem::remove(point.mvconfig());
  EXPECT_EQ(mv::validateAndSave(state), 100);
  EXPECT_EQ(state.SetupMessage, "Can't write the setup into mvconfig");
  EXPECT_FALSE(mvtest::fileExists(point.mvconfig()));
}

TEST_F(Validation, InvalidSetupIsNotSaved) {
  const std::string before = mvtest::readFile(point.mvconfig());
  state.form.DefaultAreaText = "7";
  // An unknown ID stops the validation after the default area has been converted. The record in
  // memory is then partly new, and the program file must still equal its earlier contents byte for
  // byte.
  state.form.CopyRuleTexts[0] = {"XX", ""};
  EXPECT_EQ(mv::validateAndSave(state), 306);
  EXPECT_EQ(state.record.DefaultArea, 7) << "converted before the failure, in memory only";
  EXPECT_EQ(mvtest::readFile(point.mvconfig()), before);
}

}  // namespace
