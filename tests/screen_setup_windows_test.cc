// The setup windows on a scripted console: field moves, layouts, the area list and
// route sub-window, the field step's help and message line, the start screen, the
// import confirmations, the shell and the end.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>

#include "setup/load_form.h"
#include "setup/screen/console_setup_screen.h"
#include "setup/screen/field_moves.h"
#include "setup/screen/setup_windows.h"
#include "setup/setup_fields.h"
#include "tests/support/console_script.h"
#include "tests/support/point.h"

namespace mv {
namespace {

using mvtest::ScriptConsole;

// The hundreds of a field number name the window, except that window 4 runs from 400 to 999. Enter
// steps forward and 126 back, wrapping inside the window: 110 goes to 100. Up and Down move by a
// row of one field in window 1, five in window 2 (212 to 217) and three in window 4 (450 to 453),
// and keep the column across the ends: 203 goes up to 248. Window 3 has rows of two fields up to
// 305 and of three after it; there they land on the row's first field: 303 to 300, 311 to 306.
TEST(FieldMoves, ReturnPreviousUpAndDown) {
  struct Case {
    int from;
    uint8_t key;
    int to;
  } cases[] = {
      {100, 13, 101},  {110, 13, 100},  {100, 126, 110}, {105, 72, 104}, {110, 80, 100}, {249, 13, 200},
      {200, 126, 249}, {203, 72, 248},  {247, 80, 202},  {212, 80, 217}, {212, 72, 207}, {314, 13, 300},
      {300, 126, 314}, {300, 72, 312},  {301, 72, 312},  {301, 80, 302}, {303, 72, 300}, {305, 80, 306},
      {306, 72, 304},  {308, 80, 309},  {311, 72, 306},  {310, 80, 312}, {313, 80, 300}, {314, 72, 309},
      {999, 13, 400},  {400, 126, 999}, {998, 80, 401},  {400, 72, 997}, {450, 80, 453}, {450, 72, 447},
      {105, 82, 105},  {305, 82, 305},  {450, 9, 450},
  };
  // A key that is no move, such as Ins (82) or Tab (9), gives back the same field.
  for (const Case& c : cases) EXPECT_EQ(moveField(c.from, c.key), c.to) << c.from << " key " << int(c.key);
}

TEST(FieldMoves, CommandsOfTheMainLoop) {
  for (int field : {100, 249, 305, 999}) {
    // PgUp, PgDn, Tab, Esc, F1, F5, F9, Ctrl-C and Ctrl-X are handed to the caller of runWindow();
    // the four keys of the next loop are moves for moveField().
    for (uint8_t key : {73, 81, 9, 27, 59, 63, 67, 3, 24}) EXPECT_TRUE(isWindowCommand(field, key));
    for (uint8_t key : {13, 126, 72, 80}) EXPECT_FALSE(isWindowCommand(field, key));
  }
  EXPECT_TRUE(isWindowCommand(100, 82));
  EXPECT_TRUE(isWindowCommand(400, 82));
  // In window 3 Ins is no command, and as moveField() stays put for it, the same field is edited
  // again.
  EXPECT_FALSE(isWindowCommand(300, 82));
}

class SetupWindowsTest : public ::testing::Test {
 protected:
  // Runs after the members below are built. The setup screen works on this same state, so it sees
  // what loadForm() and the tests put there.
  SetupWindowsTest() { loadForm(state); }

  // Text at a 1-based absolute screen position.
  std::string at(int column, int row, int count) const { return console.text(column - 1, row - 1, count); }
  uint8_t attributeAt(int column, int row) const { return console.cell(column - 1, row - 1).attribute; }

  // The order of these members counts: setup is built from state and console, and screen is taken
  // from setup. They are built from top to bottom and destroyed in reverse.
  SetupState state;
  ScriptConsole console;
  ConsoleSetupScreen setup{state, console};
  Screen& screen = setup.screen();
};

TEST_F(SetupWindowsTest, Window1ShowsLabelsAndValues) {
  state.record.NetmailPath = "/point/netmail";
  state.record.ExtractOptions = "-o -q";
  // A field number picks the window, so 104 draws window 1.
  drawWindow(screen, state, 104);
  EXPECT_EQ(at(28, 6, 25), " Window 1: Miscellaneous ");
  EXPECT_EQ(at(2, 7, 78), std::string(78, ' '));
  EXPECT_EQ(at(2, 8, 28), "Netmail-Path: /point/netmail");
  EXPECT_EQ(at(2, 9, 14), "Qbbs/Ra-Path: ");
  EXPECT_EQ(at(2, 16, 19), "  Opt.:       -o -q");
  EXPECT_EQ(at(2, 17, 17), "Default-Area: 200");
  EXPECT_EQ(at(2, 18, 15), "Binkley:      N");
  // The labels take 14 columns from column 2 on, so the values begin at column 16.
  EXPECT_EQ(attributeAt(16, 8), 0x70);
}

TEST_F(SetupWindowsTest, Window2ColumnsOfAnAddressEntry) {
  AddressEntry& aka = state.record.Aka[3];
  aka.OriginText = "2:2490/1010.7";
  aka.BossText = "2:2490/1010";
  aka.PacketPassword = "SECRET";
  // The Y/N letter is kept in the form and the texts above in the record; the window draws from
  // both.
  state.form.FourDYN[3] = 'Y';
  drawWindow(screen, state, 200);
  EXPECT_EQ(at(19, 6, 43), " Window 2: Origin and Destination Adresses ");
  // Row 5 of the inside, columns 7, 35, 56, 63 and 70 of the inside.
  int row = 6 + 5;
  // Entry n stands on inside row n + 2: entry 3 on row 5, and entry 9 on row 11, which is screen
  // row 17.
  EXPECT_EQ(at(2, row, 6), "AKA3: ");
  EXPECT_EQ(at(1 + 7, row, 13), "2:2490/1010.7");
  EXPECT_EQ(at(1 + 29, row, 17), "Boss: 2:2490/1010");
  EXPECT_EQ(at(1 + 52, row, 5), "4d: Y");
  EXPECT_EQ(at(1 + 57, row, 7), "  Ts: N");
  EXPECT_EQ(at(1 + 64, row, 12), "  Pw: SECRET");
  EXPECT_EQ(at(2, 7 + 10, 6), "AKA9: ");
}

TEST_F(SetupWindowsTest, Window3TearLinesAndCopyRules) {
  state.form.TearTexts[1].OldTearText = "Old Tosser";
  // A copy rule is split in two: its search field and board number are texts of the form, its
  // search string sits in the record.
  state.form.CopyRuleTexts[2] = {"TU", "12"};
  state.record.CopyRules[2].SearchText = "SYSOP";
  drawWindow(screen, state, 300);
  EXPECT_EQ(at(21, 6, 40), " Window 3: Retear and usercopy function ");
  EXPECT_EQ(at(3, 8, 10), "Tearlines:");
  // The old text is empty and still takes its 35 columns, so the new one starts at a fixed place:
  // 5 for the label, 35, 2 for the equals sign and its blank, then 15.
  EXPECT_EQ(at(3, 9, 5 + 35 + 2 + 15), "T_1: " + std::string(35, ' ') + "= Merivond V 1.32");
  EXPECT_EQ(at(3 + 5, 10, 10), "Old Tosser");
  EXPECT_EQ(at(3, 13, 21), "Userfoldermanagement:");
  EXPECT_EQ(at(3, 16, 6), "ID_3: ");
  EXPECT_EQ(at(2 + 7, 16, 2), "TU");
  EXPECT_EQ(at(2 + 12, 16, 13), "String: SYSOP");
  EXPECT_EQ(at(2 + 59, 16, 9), "Board: 12");
}

TEST_F(SetupWindowsTest, AreaListKeepsTheCurrentLineInRowEight) {
  state.form.AreaLines[0] = {"BAD.MAIL", "1", ""};
  state.form.AreaLines[1] = {"MY.ECHO", "12", "3"};
  state.form.AreaLines[199] = {"LAST.ECHO", "200", "0"};
  drawWindow(screen, state, 400);
  // Window 4's inside starts at column 5, row 7; its row r is screen row 6 + r.
  EXPECT_EQ(at(5, 8, 71), "Line  Area  Foldername" + std::string(44, ' ') + "Route");
  drawAreaList(screen, state, 401);  // line 1: five cleared rows above it
  for (int r = 3; r <= 7; ++r) EXPECT_EQ(at(5, 6 + r, 72), std::string(72, ' ')) << r;
  EXPECT_EQ(at(5, 14, 72), "  1   1     BAD.MAIL" + std::string(46, ' ') + " " + std::string(5, ' '));
  EXPECT_EQ(at(5, 15, 68), "  2   12    MY.ECHO" + std::string(47, ' ') + "3 ");
  EXPECT_EQ(at(5, 19, 3), "  6");
  // (999 - 400) / 3 is 199, the last entry. Five lines before it, 195 stands on inside row 3,
  // screen row 9.
  drawAreaList(screen, state, 999);  // line 200: five cleared rows below it
  EXPECT_EQ(at(5, 14, 21), "200   200   LAST.ECHO");
  EXPECT_EQ(at(5 + 66, 14, 1), "0");
  EXPECT_EQ(at(5, 9, 3), "195");
  for (int r = 9; r <= 13; ++r) EXPECT_EQ(at(5, 6 + r, 72), std::string(72, ' ')) << r;
}

// The field table against the windows as they are drawn: a value put into each
// field through the member the table names shows where the table places that
// field's editor. Window 4 shows the fields of its current line.
TEST_F(SetupWindowsTest, EveryFieldIsEditedWhereItsWindowShowsIt) {
  // A value of the field's own: the last digits of its number, as many as fit.
  auto valueOf = [](int n) {
    std::string number = std::to_string(n);
    // With a maximum of 2, field 457 gets "57". min() is needed for fields longer than the number,
    // where number.size() - fit would otherwise wrap below zero.
    size_t fit = std::min(number.size(), static_cast<size_t>(fieldAt(n).spec->text.maximum));
    return number.substr(number.size() - fit);
  };
  for (int window = 1; window <= kSetupWindows; ++window) {
    // The whole window is filled before it is drawn, so that a wrong position in the table can
    // turn up a neighbour's value instead of a blank.
    for (int n = firstField(window); n <= lastField(window); ++n) {
      Field field = fieldAt(n);
      if (field.spec->editor == FieldEditor::kYesNo)
        field.spec->yesNoOf(state, field.group) = n % 2 ? 'Y' : 'N';
      else field.spec->textOf(state, field.group) = valueOf(n);
    }
    drawWindow(screen, state, firstField(window));
    // drawWindow() leaves the driver's window on the inside of the frame. Its left and top count
    // from 0 while the table's column and row count from 1, hence the - 1 in both sums below. In
    // window 1, left 1 and column 15 give 15, which is screen column 16.
    const ScreenWindow& inside = screen.driver.window();
    for (int n = firstField(window); n <= lastField(window); ++n) {
      Field field = fieldAt(n);
      // Drawn anew for each field: this brings the field's own line to inside row 8, while a line
      // far from the current one is not on the screen.
      if (window == 4) drawAreaList(screen, state, n);
      std::string expected =
          field.spec->editor == FieldEditor::kYesNo ? std::string(1, n % 2 ? 'Y' : 'N') : valueOf(n);
      EXPECT_EQ(console.text(inside.left + field.spec->column - 1, inside.top + field.row - 1,
                             static_cast<int>(expected.size())),
                expected)
          << "field " << n;
    }
  }
}

TEST_F(SetupWindowsTest, RouteSubWindowWarnings) {
  // Entry 0 gets a boss and entry 3 has none, so route 0 is defined and route 3 is not. The cases
  // show that a warning also needs a board number: without one, even the undefined route 3 is
  // passed over.
  state.record.Aka[0].BossText = "2:2490/1010";
  struct Case {
    const char* name;
    AreaLine line;
    int column;
    std::string warning;  // empty: row 15 shows no warning
  } cases[] = {
      {"route without boss", {"MY.ECHO", "12", "3"}, 53, "Route 3 is not defined"},
      {"no route", {"MY.ECHO", "12", ""}, 51, "no routing for this folder "},
      {"route not a digit", {"MY.ECHO", "12", "x"}, 51, "no routing for this folder "},
      {"route with boss", {"MY.ECHO", "12", "0"}, 51, ""},
      {"no board", {"MY.ECHO", "", "3"}, 51, ""},
  };
  for (const Case& c : cases) {
    ScriptConsole keys;
    ConsoleSetupScreen s(state, keys);
    state.form.AreaLines[4] = c.line;
    keys.key(27);
    EXPECT_EQ(s.runWindow(400 + 3 * 4 + 2), 27);
    const ScriptConsole::Snapshot& shown = keys.shown.back();
    EXPECT_EQ(shown.text(49, 1, 29).substr(7, 14), " Route line 5 ") << c.name;
    EXPECT_EQ(shown.text(50, 2, 16), "0 =  2:2490/1010") << c.name;
    EXPECT_EQ(shown.text(50, 5, 16), "3 =  not defined") << c.name;
    EXPECT_EQ(shown.text(50, 13, 20), "Enter route [0..9]: ") << c.name;
    // An empty route is read back as one blank, as text() returns the number of characters asked
    // for.
    EXPECT_EQ(shown.text(70, 13, 1), c.line.RouteText.substr(0, 1) + (c.line.RouteText.empty() ? " " : ""));
    if (c.warning.empty()) {
      EXPECT_EQ(shown.text(50, 14, 27), std::string(27, ' ')) << c.name;
    } else {
      EXPECT_EQ(shown.text(c.column - 1, 14, static_cast<int>(c.warning.size())), c.warning) << c.name;
      EXPECT_EQ(shown.cells[14 * 80 + c.column - 1].attribute, 0x4F) << c.name;
    }
    // Closed again; the route is shown in the line.
    EXPECT_EQ(keys.cell(49, 1), (Cell{' ', 0x07})) << c.name;
  }
}

TEST_F(SetupWindowsTest, RouteEditedInTheSubWindowLandsInTheLine) {
  state.form.AreaLines[0] = {"MY.ECHO", "12", "3"};
  // Backspace deletes the "3", the "a" is refused and the "1" is taken. Esc ends the editing but
  // does not undo it: the new route is stored all the same.
  console.key(8).type("a1").key(27);
  EXPECT_EQ(setup.runWindow(402), 27);
  EXPECT_EQ(state.form.AreaLines[0].RouteText, "1");
  EXPECT_EQ(at(4 + 67, 14, 2), "1 ");
}

TEST_F(SetupWindowsTest, MessageLineReplacesTheHelpTextForOneField) {
  state.SetupMessage = "Invalid default area";
  // Enter moves on from 109 to 110 and Esc ends there, so snapshot 0 belongs to field 109 with the
  // message and snapshot 1 to field 110 with its own help text.
  console.key(13).key(27);
  EXPECT_EQ(setup.runWindow(109), 27);
  const ScriptConsole::Snapshot& first = console.shown[0];
  EXPECT_EQ(first.text(0, 24, 80), "Invalid default area" + std::string(60, ' '));
  EXPECT_EQ(first.cells[24 * 80 + 79].attribute, 0x4F);
  const ScriptConsole::Snapshot& second = console.shown[1];
  EXPECT_EQ(second.text(0, 24, 80), "Y -> If you are using a binkley-mailer" + std::string(42, ' '));
  // showHelpLine() colours just its text, yet the last column has 0x70 here, so the field step has
  // to prepare the rest of the row itself.
  EXPECT_EQ(second.cells[24 * 80 + 79].attribute, 0x70);
  // The message is emptied once it has been shown; left in place, it would cover the help of the
  // next field as well.
  EXPECT_TRUE(state.SetupMessage.empty());
  EXPECT_EQ(console.row(24), std::string(80, ' '));
}

// The number in a help text is worked out from the field number. Window 2 counts its entries from
// 0: (210 - 200) / 5 gives "no. 2". Window 3 counts from 1: 302 is the old text of the second tear
// line, and 309 is the first field of the second copy rule.
TEST_F(SetupWindowsTest, HelpTextsCarryTheirNumbers) {
  struct Case {
    int field;
    std::string help;
  } cases[] = {
      {100, "ABSOLUTE path to the netmail (*.msg - files)"},
      {107, "Name and ABSOLUTE path of the decompression-program (GUS or SPAZ recommended)"},
      {210, "Your network-adress (origin)  no. 2"},
      {216, "Destination-adress (Boss-node) to use with your adress no. 3"},
      {222, "Y = use 4d-packet-adressing (no. 4)"},
      {248, "IF ((Boss-node uses tosscan 1.0) AND (4d-adressing is selected)) THEN Y"},
      {249, "Password for the paketheader (optional)"},
      {302, "Old tearline 2 (without dashes) (optional)"},
      {305, "New tearline 3 (without dashes)"},
      {309, "Search-field 2 (FU= from user, TU= to user, RE= subject) (optional)"},
      {313, "Searchstring 3 (not case-sensitive)"},
      {308, "Number of the folder (1 - 200) for the usercopy's"},
      {400, "Qbbs/Ra - Folder (1 - 200)"},
      {998, "Incomming echo-mail is identified by this folder-tag"},
      {999, "'Origin/destination'- pair to use (0 - 9) (optional)"},
  };
  for (const Case& c : cases) {
    ScriptConsole keys;
    ConsoleSetupScreen s(state, keys);
    keys.key(27);
    s.runWindow(c.field);
    // The padding relies on a help text of at most 80 characters; with a longer one the unsigned
    // subtraction would wrap.
    EXPECT_EQ(keys.shown.back().text(0, 24, 80), c.help + std::string(80 - c.help.size(), ' ')) << c.field;
  }
}

TEST_F(SetupWindowsTest, TypedValuesLandInRecordAndForm) {
  console.type("/point/in/").key(13);       // 100
  console.type("/point/msgbase/").key(13);  // 101
  console.press(kScanDown);                 // 103
  console.type("/point/Out//").key(13);     // 104
  console.type("/point/log/").press(kScanPgDn);
  EXPECT_EQ(setup.runWindow(100), kScanPgDn);
  // The three directories each lose one trailing slash, so "/point/Out//" keeps one of its two.
  // The log file's text is kept as typed.
  EXPECT_EQ(state.record.NetmailPath, "/point/in");
  EXPECT_EQ(at(16, 8, 11), "/point/in  ");  // the screen shows what is kept
  EXPECT_EQ(state.record.QbbsPath, "/point/msgbase");
  EXPECT_EQ(state.record.OutboundPath, "/point/Out/");
  EXPECT_EQ(state.record.LogFile, "/point/log/");

  console.press(kScanUp).type("y").key(27);  // 203 -> 248, Ts of entry 9
  EXPECT_EQ(setup.runWindow(203), 27);
  // Field 248 belongs to entry (248 - 200) / 5, which is 9.
  EXPECT_EQ(state.form.TsYN[9], 'Y');
  console.type("pw").press(kScanF7);
  EXPECT_EQ(setup.runWindow(249), kScanF7);
  // The password comes out in capitals, like the folder tag at the end of this test, while the
  // paths above keep their case.
  EXPECT_EQ(state.record.Aka[9].PacketPassword, "PW");

  console.press(kScanIns).type("X").press(kScanIns).type("Y").key(9);  // Ins repeats the field
  EXPECT_EQ(setup.runWindow(300), 9);
  // Editing starts again behind the stored "X", so the "Y" is added to it and does not replace it.
  EXPECT_EQ(state.form.TearTexts[0].OldTearText, "XY");

  console.press(kScanDown).type("area").press(kScanIns);  // 998 -> 401
  // In window 4 Ins is a command: it ends runWindow(), and the text typed before it has been
  // stored by then.
  EXPECT_EQ(setup.runWindow(998), kScanIns);
  EXPECT_EQ(state.form.AreaLines[0].TagText, "AREA");
}

TEST_F(SetupWindowsTest, WelcomeScreenThenHeader) {
  console.type(" ");
  // The key is awaited before the header is written, so row 0 is blank in the snapshot and filled
  // on the console afterwards.
  setup.showWelcome();
  const ScriptConsole::Snapshot& welcome = console.shown.back();
  EXPECT_EQ(welcome.text(0, 0, 80), std::string(80, ' '));
  EXPECT_EQ(welcome.text(0, 1, 3), "\xB2\xB2\xB2");
  EXPECT_EQ(welcome.cells[80 + 5].attribute, 0x17);
  EXPECT_EQ(welcome.text(0, 23, 1), "\xB2");
  EXPECT_EQ(welcome.text(0, 24, 80), "Press any key to continue" + std::string(55, ' '));
  EXPECT_EQ(welcome.text(11, 8, 58).substr(20, 17), " Merivond V 1.32 ");
  EXPECT_EQ(welcome.text(12, 9, 51), "      Welcome to the interactive Setup of Merivond,");
  EXPECT_EQ(welcome.text(12, 10, 55), " the ultimative echomailprozessor for any point-system.");
  EXPECT_NE(welcome.text(12, 11, 56), std::string(56, ' '));  // the two credit lines
  EXPECT_NE(welcome.text(12, 12, 56), std::string(56, ' '));
  EXPECT_EQ(console.row(0), "Merivond - Setup V 1.32" + std::string(45, ' ') + "F10 for Help");
  // The first window replaces the welcome window; the pattern comes back around it.
  console.key(27);
  setup.runWindow(100);
  EXPECT_EQ(at(1, 22, 3), "\xB2\xB2\xB2");
  EXPECT_EQ(at(40, 5, 1), "\xB2");
  EXPECT_EQ(at(1, 1, 8), "Merivond");
}

TEST_F(SetupWindowsTest, ImportConfirmations) {
  console.key(27);
  setup.runWindow(200);
  // A copy of the cells and not a reference, because each question below has to give back the
  // screen exactly as it was.
  Console::Cells window = console.cells;
  struct SetupFdCase {
    const char* keys;
    bool confirmed;
  } setupFdCases[] = {{"xY", true}, {"j", true}, {"aN", false}, {"\x1b", false}};
  // A key that is no answer is passed over and the question goes on waiting. Esc counts as no.
  for (const SetupFdCase& c : setupFdCases) {
    console.type(c.keys);
    EXPECT_EQ(setup.confirmSetupFdImport(), c.confirmed) << c.keys;
    EXPECT_EQ(console.keysLeft(), 0u) << c.keys;
    EXPECT_EQ(console.cells, window) << c.keys;
  }
  struct FolderCase {
    const char* keys;
    // 0 stands for no import, whether the first question was denied or Esc left the second one.
    // "jxf" says yes, skips the x and picks 'F'.
    char source;
  } folderCases[] = {{"YA", 'A'}, {"jxf", 'F'}, {"y\x1b", 0}, {"n", 0}, {"\x1b", 0}, {"xJqa", 'A'}};
  for (const FolderCase& c : folderCases) {
    console.type(c.keys);
    EXPECT_EQ(setup.confirmFolderImport(), c.source) << c.keys;
    EXPECT_EQ(console.keysLeft(), 0u) << c.keys;
    EXPECT_EQ(console.cells, window) << c.keys;
  }
  console.type("yA");
  setup.confirmFolderImport();
  // "yA" answers two questions with one key each, so the last snapshot but one is the first
  // question and the last is the second.
  const ScriptConsole::Snapshot& asking = console.shown[console.shown.size() - 2];
  EXPECT_EQ(asking.text(8, 6, 64).substr(22, 20), " Import Foldersetup ");
  EXPECT_EQ(asking.cells[6 * 80 + 8].attribute, 0x4F);
  EXPECT_EQ(asking.cells[6 * 80 + 8].character, 0xC9);
  const ScriptConsole::Snapshot& source = console.shown.back();
  EXPECT_EQ(source.cells[6 * 80 + 8].character, 0xDA);  // covered by the second window
  EXPECT_EQ(source.text(13, 9, 50), " Import from 'A'reas.bbs or  'F'older.fd (A/F/ESC)");
  EXPECT_EQ(source.cells[9 * 80 + 13].attribute, 0x70);
  console.type("n");
  setup.confirmSetupFdImport();
  const ScriptConsole::Snapshot& fd = console.shown.back();
  EXPECT_EQ(fd.text(6, 10, 66), " carefully after import.                          Continue ? (Y/N)");
  EXPECT_EQ(fd.cells[10 * 80 + 6].attribute, 0x4F);
}

TEST_F(SetupWindowsTest, QuestionsBeforeCreatingADirectoryAndLeavingUnsaved) {
  console.key(27);
  setup.runWindow(100);
  Console::Cells window = console.cells;
  // 12 + 50 makes 62 characters; with the blank before it the path takes 63 columns of the
  // question's row.
  const std::string path = "/home/point/" + std::string(50, 'n');  // as long as the field takes
  const struct {
    const char* keys;
    bool confirmed;
  } cases[] = {{"Y", true}, {"xj", true}, {"n", false}, {"\x1b", false}, {"\x18\x03N", false}};
  // Ctrl-X and Ctrl-C, the first two keys of the last case, leave a field in the editors but are
  // passed over here, so the N has to give the answer.
  for (const auto& c : cases) {
    console.type(c.keys);
    EXPECT_EQ(setup.confirmCreateDirectory(path), c.confirmed) << c.keys;
    EXPECT_EQ(console.keysLeft(), 0u) << c.keys;
    EXPECT_EQ(console.cells, window) << c.keys;
    // The first question has used up its keys, so they are queued once more for the second.
    console.type(c.keys);
    EXPECT_EQ(setup.confirmLeaveUnsaved(), c.confirmed) << c.keys;
    EXPECT_EQ(console.cells, window) << c.keys;
  }
  console.type("n");
  setup.confirmCreateDirectory(path);
  const ScriptConsole::Snapshot& create = console.shown.back();
  EXPECT_EQ(create.text(5, 8, 70).substr(26, 18), " Create Directory ");
  EXPECT_EQ(create.text(6, 10, 63), " " + path);
  EXPECT_EQ(create.text(6, 11, 34), " does not exist. Create it ? (Y/N)");
  EXPECT_EQ(create.cells[10 * 80 + 6].attribute, 0x4F);
  console.type("n");
  setup.confirmLeaveUnsaved();
  const ScriptConsole::Snapshot& leave = console.shown.back();
  EXPECT_EQ(leave.text(12, 10, 42), " Leave the setup without saving it ? (Y/N)");
  EXPECT_EQ(leave.cells[10 * 80 + 12].attribute, 0x4F);
}

TEST_F(SetupWindowsTest, FinishClearsTheScreenInLightGrey) {
  // The blank is for showWelcome() and Esc for runWindow(); finish() gets no key and would throw
  // if it waited for one.
  console.type(" ").key(27);
  setup.showWelcome();
  setup.runWindow(100);
  setup.finish();
  // ASSERT stops at the first wrong cell instead of reporting the whole screen cell by cell.
  for (const Cell& cell : console.cells) ASSERT_EQ(cell, (Cell{' ', 0x07}));
  EXPECT_EQ(console.cursorColumn, 0);
  EXPECT_EQ(console.cursorRow, 0);
}

TEST_F(SetupWindowsTest, ShellRunsAndTheScreenComesBack) {
  mvtest::TempDir dir;
  std::string shell = dir.file("shell");
  // The script leaves a marker file as proof that it ran. It needs the execute permission set
  // below to be started by its path.
  mvtest::writeFile(shell, "#!/bin/sh\necho ran > " + dir.file("marker") + "\n");
  chmod(shell.c_str(), 0755);
  console.key(27);
  setup.runWindow(300);
  Console::Cells before = console.cells;
  int column = console.cursorColumn;
  const char* saved = std::getenv("COMSPEC");
  // Copied because getenv() points into the environment, and setenv() may change or free what it
  // points to. From then on saved is just tested for null.
  std::string savedValue = saved ? saved : "";
  setenv("COMSPEC", shell.c_str(), 1);
  setup.runDosShell();
  // The marker can be relied on here because runDosShell() comes back after the shell has ended.
  EXPECT_EQ(mvtest::readFile(dir.file("marker")), "ran\n");
  EXPECT_EQ(console.cells, before);
  // The console is handed over and taken back in pairs: one suspend and one resume for one shell.
  EXPECT_EQ(console.suspended, 1);
  EXPECT_EQ(console.resumed, 1);
  setenv("COMSPEC", dir.file("missing").c_str(), 1);
  setup.runDosShell();  // cannot be started: nothing said, screen as before
  EXPECT_EQ(console.cells, before);
  EXPECT_EQ(console.cursorColumn, column);
  if (saved) setenv("COMSPEC", savedValue.c_str(), 1);
  else unsetenv("COMSPEC");
}

TEST_F(SetupWindowsTest, InterruptKeysEndTheShellNotTheSetup) {
  // What Ctrl-C and Ctrl-\ in the shell send: SIGINT and SIGQUIT to the whole
  // foreground group, the setup included. The shell then ends itself by SIGINT,
  // which it can only do when it did not inherit the signal as ignored.
  mvtest::TempDir dir;
  std::string shell = dir.file("shell");
  // $PPID is this test process and $$ the shell. If SIGINT or SIGQUIT kept its default action here
  // while the shell runs, the first two kills would end the test program itself. The third ends
  // the shell, so the echo is reached when SIGINT is ignored there.
  mvtest::writeFile(shell, "#!/bin/sh\nkill -INT $PPID\nkill -QUIT $PPID\nkill -INT $$\necho survived > " +
                               dir.file("marker") + "\n");
  chmod(shell.c_str(), 0755);
  struct sigaction before {};
  // With a null new action, sigaction() reports the current one and changes nothing.
  sigaction(SIGINT, nullptr, &before);
  const char* saved = std::getenv("COMSPEC");
  std::string savedValue = saved ? saved : "";
  setenv("COMSPEC", shell.c_str(), 1);
  setup.runDosShell();
  if (saved) setenv("COMSPEC", savedValue.c_str(), 1);
  else unsetenv("COMSPEC");
  EXPECT_FALSE(mvtest::fileExists(dir.file("marker"))) << "the shell ignored SIGINT";
  struct sigaction after {};
  sigaction(SIGINT, nullptr, &after);
  EXPECT_EQ(after.sa_handler, before.sa_handler) << "SIGINT's action is not given back";
  // The console is taken back even though the shell was ended by a signal and did not exit by
  // itself.
  EXPECT_EQ(console.resumed, 1);
}

}  // namespace
}  // namespace mv
