// The text and Y/N editors with scripted keys, the help window over a field, and
// the help and message line.
#include <gtest/gtest.h>

#include <functional>

#include "setup/screen/field_editor.h"
#include "tests/support/console_script.h"

namespace mv {
namespace {

using mvtest::ScriptConsole;

using Script = std::function<void(ScriptConsole&)>;

struct EditCase {
  const char* name;
  std::string before;
  TextField field;
  Script keys;
  std::string after;
  // What editText() returns: 13 also for Right behind the text, 126 for Left at the first
  // position, and the scan code without its 0 for an extended exit key.
  uint8_t exitKey;
};

// The number is the longest text the field takes. The flags, in order, admit blanks, restrict
// typing to address characters and turn the result into capitals.
constexpr TextField kAny = {10, false, false, false};
constexpr TextField kBlanks = {10, true, false, false};
constexpr TextField kAddress = {20, false, true, false};
constexpr TextField kUpper = {62, false, false, true};
// Text handed in is cut to the length but not filtered: "abcdef" becomes "abc" here although
// letters cannot be typed into this field.
constexpr TextField kNumber = {3, false, true, false};

TEST(EditText, Keys) {
  // Editing starts with the cursor behind the text: for "ac", Left puts it on the "c" and "b" goes
  // in before it. F10 opens the help window and the next key closes it, which is why the "x" is
  // missing from "aZb". The letters A, Q and C have the numbers 65, 81 and 67, the scan codes of
  // F7, PgDn and F9, so the full-field case shows that a letter is not taken for an exit key. A
  // typed tilde is 126, Left's exit code, and is refused.
  const EditCase cases[] = {
      {"digit into a full field", "200", kNumber, [](ScriptConsole& c) { c.type("5").key(13); }, "200", 13},
      {"backspace at the end", "200", kNumber, [](ScriptConsole& c) { c.key(8).key(13); }, "20", 13},
      {"backspace at the start", "ab", kAny, [](ScriptConsole& c) { c.press(kScanHome).key(8).key(13); },
       "ab", 13},
      {"address characters only", "", kAddress, [](ScriptConsole& c) { c.type("A2:x250/1.-7").key(13); },
       "2:250/1.7", 13},
      {"typing inserts", "ac", kAny, [](ScriptConsole& c) { c.press(kScanLeft).type("b").key(13); }, "abc",
       13},
      {"home then insert", "bc", kAny, [](ScriptConsole& c) { c.press(kScanHome).type("a").key(13); }, "abc",
       13},
      {"end after home", "ab", kAny,
       [](ScriptConsole& c) { c.press(kScanHome).press(kScanEnd).type("c").key(13); }, "abc", 13},
      {"del under the cursor", "abc", kAny,
       [](ScriptConsole& c) { c.press(kScanHome).press(kScanDel).key(13); }, "bc", 13},
      {"del at the end", "abc", kAny, [](ScriptConsole& c) { c.press(kScanDel).key(13); }, "abc", 13},
      {"right at the end leaves", "ab", kAny, [](ScriptConsole& c) { c.press(kScanRight); }, "ab", 13},
      {"right inside moves", "ab", kAny,
       [](ScriptConsole& c) { c.press(kScanHome).press(kScanRight).type("x").key(9); }, "axb", 9},
      {"left at the first position leaves", "ab", kAny,
       [](ScriptConsole& c) { c.press(kScanHome).press(kScanLeft); }, "ab", 126},
      {"too long is cut", "abcdef", kNumber, [](ScriptConsole& c) { c.key(27); }, "abc", 27},
      {"blanks around are removed", "", kBlanks, [](ScriptConsole& c) { c.type("  a b  ").key(13); }, "a b",
       13},
      {"only blanks give empty", "", kBlanks, [](ScriptConsole& c) { c.type("   ").key(13); }, "", 13},
      {"blank refused", "", kAny, [](ScriptConsole& c) { c.type("a b").key(13); }, "ab", 13},
      {"upper-case result", "", kUpper, [](ScriptConsole& c) { c.type("mail.echo").key(13); }, "MAIL.ECHO",
       13},
      {"case kept", "", kAny, [](ScriptConsole& c) { c.type("/tmp/In").key(13); }, "/tmp/In", 13},
      {"tilde, umlaut and control characters refused", "", kAny,
       [](ScriptConsole& c) { c.type("a~\x81\x01z").key(13); }, "az", 13},
      {"letters into a full field neither change nor leave", "abcdefghij", kAny,
       [](ScriptConsole& c) { c.type("AQC").key(13); }, "abcdefghij", 13},
      {"F10 is not an exit key", "ab", kAny,
       [](ScriptConsole& c) { c.press(kScanLeft).press(kScanF10).type("x").type("Z").key(13); }, "aZb", 13},
      {"other extended keys ignored", "a", kAny,
       [](ScriptConsole& c) { c.press(kScanF11).press(kScanShiftTab).type("b").key(13); }, "ab", 13},
      {"ctrl-x leaves with its code", "a", kAny, [](ScriptConsole& c) { c.type("b").key(kKeyCtrlX); }, "ab",
       kKeyCtrlX},
      {"ctrl-c leaves with its code", "a", kAny, [](ScriptConsole& c) { c.key(kKeyCtrlC); }, "a", kKeyCtrlC},
      {"other control keys stay ignored", "a", kAny,
       [](ScriptConsole& c) { c.key(1).key(17).key(26).key(13); }, "a", 13},
  };
  for (const EditCase& t : cases) {
    ScriptConsole console;
    Screen screen(console);
    // The keys have to be queued before editText() runs, as it reads them straight away and an
    // exhausted script throws.
    t.keys(console);
    std::string text = t.before;
    EXPECT_EQ(editText(screen, 1, 1, text, t.field), t.exitKey) << t.name;
    EXPECT_EQ(text, t.after) << t.name;
    // Nothing left over shows that the last key ended the editing and not an earlier one.
    EXPECT_EQ(console.keysLeft(), 0u) << t.name;
  }
}

TEST(EditText, ExtendedExitKeysGiveTheirScanCodes) {
  // F1 to F9, Up, PgUp, Down, PgDn and Ins. F10 (68) is absent because it opens the help window,
  // and Home, End and Del because they work inside the text.
  for (uint8_t scan : {59, 60, 61, 62, 63, 64, 65, 66, 67, 72, 73, 80, 81, 82}) {
    ScriptConsole console;
    Screen screen(console);
    console.press(scan);
    std::string text = "x";
    EXPECT_EQ(editText(screen, 1, 1, text, kAny), scan);
  }
}

TEST(EditText, FieldCoversMaximumPlusOneColumnsAndShowsTheCursor) {
  ScriptConsole console;
  Screen screen(console);
  // The window's inside starts at column 2, row 7, counted from 1. The editor's column 15, row 2
  // is therefore column 16, row 8 of the screen, which cell() and text(), counting from 0, call 15
  // and 7.
  screen.driver.setWindow(screenRectangle(2, 7, 79, 19));
  console.cell(78, 7) = {'#', 0x07};  // the column after the field's last one
  console.type("/x").press(kScanLeft).key(13);
  std::string text = "/var/spool";
  editText(screen, 15, 2, text, {62, false, false, false});
  const ScriptConsole::Snapshot& editing = console.shown.back();  // before the last key
  EXPECT_EQ(editing.text(15, 7, 12), "/var/spool/x");
  // Snapshot cells lie row by row, 80 to a row. The field has attribute 0x0F while it is edited
  // and 0x70 once it is left.
  EXPECT_EQ(editing.cells[7 * 80 + 15].attribute, 0x0F);
  EXPECT_EQ(editing.cells[7 * 80 + 15 + 62].attribute, 0x0F);  // column 63 of the field
  // The text has 12 characters; Left takes the cursor from offset 12 to 11.
  EXPECT_EQ(editing.cursorColumn, 15 + 11);                    // on the "x"
  EXPECT_EQ(editing.cursorRow, 7);
  EXPECT_EQ(console.text(15, 7, 12), "/var/spool/x");
  for (int i = 0; i < 63; ++i) EXPECT_EQ(console.cell(15 + i, 7).attribute, 0x70) << i;
  // The field covers columns 15 to 77, which is 62 + 1; the extra one gives the cursor a place
  // behind a full text.
  EXPECT_EQ(console.cell(78, 7), (Cell{'#', 0x07}));
  EXPECT_EQ(console.cell(14, 7).attribute, 0x07);
}

TEST(EditText, HelpWindowOpensOverTheFieldAndCloses) {
  ScriptConsole console;
  Screen screen(console);
  screen.driver.setWindow(screenRectangle(2, 7, 79, 19));
  // The console takes one snapshot for each key it waits for, and a key of two codes counts once:
  // 0 is for "a", 1 for "b", 2 for Left, 3 for F10 and 4 for F1, when the help window is open.
  console.type("ab").press(kScanLeft).press(kScanF10).press(kScanF1).type("c").key(13);
  std::string text;
  editText(screen, 15, 2, text, kAny);
  // The snapshot before the key that closed the help window.
  const ScriptConsole::Snapshot& help = console.shown[4];
  // The title is centred in a frame of 65 columns: (65 - 12) / 2 gives 26 before it, and the odd
  // column falls behind it.
  EXPECT_EQ(help.text(7, 5, 65).substr(26, 12), " Helpwindow ");
  EXPECT_EQ(help.cells[5 * 80 + 7].character, 0xC9);
  EXPECT_EQ(help.text(8, 6, 51), " PAGE_UP/DOWN:      switch between the four windows");
  EXPECT_EQ(help.text(8, 20, 61), " ESC:               check setup, write setup to disk and exit");
  EXPECT_EQ(help.text(8, 21, 50), " CTRL-X, CTRL-C:    exit without writing the setup");
  EXPECT_EQ(help.cells[22 * 80 + 7].character, 0xC8);  // the frame's bottom, on row 23
  EXPECT_EQ(help.cells[6 * 80 + 9].attribute, 0x0F);
  // F1 closed it; editing went on at the same position.
  EXPECT_EQ(text, "acb");
  EXPECT_EQ(console.cell(7, 5).character, ' ');
}

// The letters j and y stand for yes and n for no; "x" is passed over. A letter changes the value
// but does not leave the field, so an exit key has to follow. The 13 after F10 closes the help
// window and is not taken as Enter in the field.
TEST(EditYesNo, Keys) {
  struct Case {
    char before;
    Script keys;
    char after;
    uint8_t exitKey;
  } cases[] = {
      {'N', [](ScriptConsole& c) { c.type("j").key(13); }, 'Y', 13},
      {'Y', [](ScriptConsole& c) { c.type("n").key(9); }, 'N', 9},
      {'N', [](ScriptConsole& c) { c.type("yx").key(27); }, 'Y', 27},
      {'N', [](ScriptConsole& c) { c.type("x").press(kScanRight); }, 'N', 13},
      {'Y', [](ScriptConsole& c) { c.press(kScanLeft); }, 'Y', 126},
      {'Y', [](ScriptConsole& c) { c.press(kScanHome).press(kScanPgDn); }, 'Y', 81},
      {'N', [](ScriptConsole& c) { c.press(kScanF10).key(13).type("J").press(kScanF9); }, 'Y', 67},
      {'N', [](ScriptConsole& c) { c.type("y").key(kKeyCtrlX); }, 'Y', kKeyCtrlX},
      {'Y', [](ScriptConsole& c) { c.key(kKeyCtrlC); }, 'Y', kKeyCtrlC},
  };
  for (const Case& t : cases) {
    ScriptConsole console;
    Screen screen(console);
    t.keys(console);
    char c = t.before;
    EXPECT_EQ(editYesNo(screen, 5, 3, c), t.exitKey);
    EXPECT_EQ(c, t.after);
    EXPECT_EQ(console.keysLeft(), 0u);
    EXPECT_EQ(console.cell(4, 2), (Cell{static_cast<uint8_t>(t.after), 0x70}));
    // The first snapshot shows the letter with attribute 0x07 while the editor waits; 0x70 above
    // is what it gets on leaving.
    EXPECT_EQ(console.shown.front().cells[2 * 80 + 4].attribute, 0x07);
  }
}

TEST(StatusLine, MessageCoversTheRowAndTheHelpLineOnlyItsText) {
  ScriptConsole console;
  Screen screen(console);
  showMessage(screen, "Invalid default area");
  EXPECT_EQ(console.row(24), "Invalid default area" + std::string(60, ' '));
  for (int i = 0; i < 80; ++i) EXPECT_EQ(console.cell(i, 24).attribute, 0x4F);
  showHelpLine(screen, "Help");
  // Four cells are overwritten and the "li" of "Invalid" stays behind them, so a caller that wants
  // a clean row has to clear it before showHelpLine().
  EXPECT_EQ(console.text(0, 24, 6), "Helpli");
  EXPECT_EQ(console.cell(3, 24).attribute, 0x70);
  EXPECT_EQ(console.cell(4, 24).attribute, 0x4F);
}

TEST(TextHelpers, TrailingBlanksAndSeparators) {
  EXPECT_EQ(stripTrailingBlanks(" a b  "), " a b");
  EXPECT_EQ(stripTrailingBlanks("   "), "");
  struct Case {
    // One slash at most is taken away: "//" becomes "/". A lone "/" stays, since without it the
    // root directory would turn into an empty path.
    std::string before, after;
  } paths[] = {{"/var/in/", "/var/in"}, {"/var/in", "/var/in"}, {"/", "/"}, {"", ""}, {"//", "/"}};
  // Taken by value because dropTrailingSlash() changes the string in place.
  for (Case c : paths) {
    dropTrailingSlash(c.before);
    EXPECT_EQ(c.before, c.after);
  }
}

TEST(WaitKey, DropsTheScanCodeOfAnExtendedKey) {
  ScriptConsole console;
  console.press(kScanF1).type("a");
  EXPECT_EQ(waitKey(console), 0);
  // If the scan code were left in the queue, this call would return 59, which reads as a
  // semicolon.
  EXPECT_EQ(waitKey(console), 'a');
}

}  // namespace
}  // namespace mv
