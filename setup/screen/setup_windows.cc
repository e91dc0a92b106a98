#include "setup/screen/setup_windows.h"

#include <string>

#include "setup/screen/direct_output.h"
#include "setup/screen/field_editor.h"
#include "setup/screen/field_moves.h"

namespace mv {
namespace {

struct WindowFrame {
  int left, top, right, bottom;
  const char* title;
};

constexpr WindowFrame kFrames[] = {
    {1, 6, 80, 20, " Window 1: Miscellaneous "},
    {1, 6, 80, 19, " Window 2: Origin and Destination Adresses "},
    {2, 6, 79, 18, " Window 3: Retear and usercopy function "},
    {4, 6, 77, 21, " Window 4: Areas and Routing "},
};

// The text padded with blanks to `width` columns; a longer text stays whole.
std::string padded(const std::string& text, size_t width) {
  return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

std::string rightAligned(int n, size_t width) { 
  std::string text = std::to_string(n);
  return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

// ---- Window 1: directories, programs, default area, Binkley ----

struct Window1Field {
  const char* label;
  TextField field;
  bool directory;  // loses one trailing separator after editing
  const char* help;
};

constexpr TextField kPath = {62, false, false, false};
constexpr TextField kOptions = {30, true, false, false};

constexpr Window1Field kWindow1[] = {
    {"Netmail-Path: ", kPath, true, "ABSOLUTE path to the netmail (*.msg - files)"},
    {"Qbbs/Ra-Path: ", kPath, true, "ABSOLUTE path to the Hudson-style message-base"},
    {"Inbound:      ", kPath, true, "ABSOLUTE path to your inbound (where received pakets are located)"},
    {"Outbound:     ", kPath, true, "ABSOLUTE path to the outbound (packets to send)"},
    {"Logfile:      ", kPath, false, "Name and ABSOLUTE path of the logfile (optional)"},
    {"Packer:       ", kPath, false, "Name and ABSOLUTE path of the compression-program"},
    {"  Opt.:       ", kOptions, false, "Command-line parameters for the compression-program (optional)"},
    {"Extracter:    ", kPath, false,
     "Name and ABSOLUTE path of the decompression-program (GUS or SPAZ recommended)"},
    {"  Opt.:       ", kOptions, false, "Command-line parameters for the decompression-program (optional)"},
    {"Default-Area: ", {3, false, true, false}, false, "Default area (1-200) for 'unknown' messages"},
    {"Binkley:      ", {}, false, "Y -> If you are using a binkley-mailer"},
};
constexpr int kBinkleyField = 110;

// The text of fields 100..109.
std::string& window1Text(SetupState& state, int n) {
  ConfigRecord& r = state.record;
  switch (n) {
    case 100: return r.NetmailPath;
    case 101: return r.QbbsPath;
    case 102: return r.InboundPath;
    case 103: return r.OutboundPath;
    case 104: return r.LogFile;
    case 105: return r.Packer;
    case 106: return r.PackOptions;
    case 107: return r.Extractor;
    case 108: return r.ExtractOptions;
    default: return state.form.DefaultAreaText;
  }
}

void drawWindow1(ScreenDriver& driver, SetupState& state) {
  for (int n = 100; n <= kBinkleyField; ++n) {
    std::string value = n == kBinkleyField ? std::string(1, state.form.BinkleyYN) : window1Text(state, n);
    driver.writeLine(kWindow1[n - 100].label + value);
  }
}

// ---- Window 2: the ten address entries ----

void drawWindow2(ScreenDriver& driver, const SetupState& state) {
  for (int e = 0; e < kAddressEntries; ++e) {
    const AddressEntry& aka = state.record.Aka[e];
    driver.writeLine("AKA" + std::to_string(e) + ": " + padded(aka.OriginText, 22) + "Boss: " +
                     padded(aka.BossText, 17) + "4d: " + state.form.FourDYN[e] + "  Ts: " +
                     state.form.TsYN[e] + "  Pw: " + aka.PacketPassword);
  }
}

// ---- Window 3: tear lines and copy rules ----

void drawWindow3(ScreenDriver& driver, const SetupState& state) {
  driver.writeLine("Tearlines:");
  for (int i = 1; i <= 3; ++i) {
    const TearTextPair& pair = state.form.TearTexts[i - 1];
    driver.writeLine("T_" + std::to_string(i) + ": " + padded(pair.OldTearText, 35) + "= " +
                     pair.NewTearText);
  }
  driver.writeLine();
  driver.writeLine("Userfoldermanagement:");
  for (int i = 1; i <= 3; ++i) {
    const CopyRuleTextPair& rule = state.form.CopyRuleTexts[i - 1];
    driver.writeLine("ID_" + std::to_string(i) + ": " + padded(rule.SearchFieldText, 5) + "String: " +
                     padded(state.record.CopyRules[i - 1].SearchText, 39) + "Board: " +
                     padded(rule.TargetBoardText, 4));
  }
}

// ---- Window 4: the area list ----

constexpr int kCurrentAreaRow = 8;

int areaLineOf(int fieldNumber) { return (fieldNumber - 400) / 3 + 1; }

// A digit 0..9 at the start of a route text, or -1.
int routeDigit(const std::string& route) {
  return !route.empty() && route[0] >= '0' && route[0] <= '9' ? route[0] - '0' : -1;
}

// The route sub-window over window 4: the boss addresses of the ten entries, a
// warning when the line's route leads nowhere, and the route's editor.
uint8_t editRoute(Screen& screen, SetupState& state, int line) {
  ScreenDriver& driver = screen.driver;
  AreaLine& area = state.form.AreaLines[line - 1];
  screen.windows.openWindow(50, 2, 78, 17, " Route line " + std::to_string(line) + " ", 0x70, 0x70);
  for (int i = 0; i < kAddressEntries; ++i) {
    const std::string& boss = state.record.Aka[i].BossText;
    driver.writeLine(std::to_string(i) + " =  " + (boss.empty() ? "not defined" : boss));
  }
  if (!area.BoardText.empty()) {
    int d = routeDigit(area.RouteText);
    if (d < 0) {
      writeStatus(screen.console, 51, 15, kMessageAttribute, "no routing for this folder ");
    } else if (state.record.Aka[d].BossText.empty()) {
      writeStatus(screen.console, 53, 15, kMessageAttribute, "Route " + area.RouteText + " is not defined");
    }
  }
  driver.gotoXY(1, 12);
  driver.write("Enter route [0..9]: ");
  uint8_t key = editText(screen, 21, 12, area.RouteText, {1, false, true, false});
  screen.windows.closeWindow();
  // The blank covers the digit of a route that was just deleted.
  driver.gotoXY(67, kCurrentAreaRow);
  driver.write(area.RouteText + " ");
  return key;
}

// ---- The field steps ----

// Shows the message or the help text, runs the editor, then clears both.
template <typename Edit>
uint8_t fieldStep(Screen& screen, SetupState& state, const std::string& help, Edit edit) {
  if (!state.SetupMessage.empty()) {
    showMessage(screen, state.SetupMessage);
  } else {
    showHelpLine(screen, help);
  }
  uint8_t key = edit();
  state.SetupMessage.clear();
  showHelpLine(screen, std::string(80, ' '));
  return key;
}

uint8_t editField1(Screen& screen, SetupState& state, int n) {
  const Window1Field& f = kWindow1[n - 100];
  int row = n - 98;
  return fieldStep(screen, state, f.help, [&] {
    if (n == kBinkleyField) return editYesNo(screen, 15, row, state.form.BinkleyYN);
    std::string& text = window1Text(state, n);
    uint8_t key = editText(screen, 15, row, text, f.field);
    if (f.directory && dropTrailingBackslash(text)) {
      // The field shows what is kept.
      screen.driver.gotoXY(15, row);
      screen.driver.write(text + " ");
    }
    return key;
  });
}

uint8_t editField2(Screen& screen, SetupState& state, int n) {
  int e = (n - 200) / 5;
  int row = e + 2;
  AddressEntry& aka = state.record.Aka[e];
  std::string number = std::to_string(e);
  switch (n % 5) {
    case 0:
      return fieldStep(screen, state, "Your network-adress (origin)  no. " + number,
                       [&] { return editText(screen, 7, row, aka.OriginText, {20, false, true, false}); });
    case 1:
      return fieldStep(screen, state, "Destination-adress (Boss-node) to use with your adress no. " + number,
                       [&] { return editText(screen, 35, row, aka.BossText, {15, false, true, false}); });
    case 2:
      return fieldStep(screen, state, "Y = use 4d-packet-adressing (no. " + number + ")",
                       [&] { return editYesNo(screen, 56, row, state.form.FourDYN[e]); });
    case 3:
      return fieldStep(screen, state,
                       "IF ((Boss-node uses tosscan 1.0) AND (4d-adressing is selected)) THEN Y",
                       [&] { return editYesNo(screen, 63, row, state.form.TsYN[e]); });
    default:
      return fieldStep(screen, state, "Password for the paketheader (optional)",
                       [&] { return editText(screen, 70, row, aka.PacketPassword, {8, false, false, true}); });
  }
}

uint8_t editField3(Screen& screen, SetupState& state, int n) {
  int m = n - 300;
  if (m < 6) {
    int i = m / 2 + 1;
    TearTextPair& pair = state.form.TearTexts[i - 1];
    std::string number = std::to_string(i);
    constexpr TextField kTear = {32, true, false, false};
    if (m % 2 == 0) {
      return fieldStep(screen, state, "Old tearline " + number + " (without dashes) (optional)",
                       [&] { return editText(screen, 6, i + 2, pair.OldTearText, kTear); });
    }
    return fieldStep(screen, state, "New tearline " + number + " (without dashes)",
                     [&] { return editText(screen, 43, i + 2, pair.NewTearText, kTear); });
  }
  int i = m / 3 - 1;
  CopyRuleTextPair& rule = state.form.CopyRuleTexts[i - 1];
  std::string number = std::to_string(i);
  switch (m % 3 + 2) {
    case 2:
      return fieldStep(screen, state,
                       "Search-field " + number + " (FU= from user, TU= to user, RE= subject) (optional)",
                       [&] { return editText(screen, 7, i + 7, rule.SearchFieldText, {2, false, false, true}); });
    case 3:
      return fieldStep(screen, state, "Searchstring " + number + " (not case-sensitive)", [&] {
        return editText(screen, 20, i + 7, state.record.CopyRules[i - 1].SearchText, {36, true, false, true});
      });
    default:
      return fieldStep(screen, state, "Number of the folder (1 - 200) for the usercopy's",
                       [&] { return editText(screen, 66, i + 7, rule.TargetBoardText, {3, false, true, false}); });
  }
}

uint8_t editField4(Screen& screen, SetupState& state, int n) {
  int line = areaLineOf(n);
  AreaLine& area = state.form.AreaLines[line - 1];
  switch ((n - 400) % 3) {
    case 0:
      return fieldStep(screen, state, "Qbbs/Ra - Folder (1 - 200)", [&] {
        return editText(screen, 7, kCurrentAreaRow, area.BoardText, {3, false, true, false});
      });
    case 1:
      return fieldStep(screen, state, "Incomming echo-mail is identified by this folder-tag", [&] {
        return editText(screen, 13, kCurrentAreaRow, area.TagText, {50, false, false, true});
      });
    default:
      return fieldStep(screen, state, "'Origin/destination'- pair to use (0 - 9) (optional)",
                       [&] { return editRoute(screen, state, line); });
  }
}

// A field number that names no field of its window stands for the window's first.
int knownField(int fieldNumber) {
  int window = windowOf(fieldNumber);
  if (window == 0) return 100;
  static constexpr int kLastFields[] = {110, 249, 314, 999};
  return fieldNumber <= kLastFields[window - 1] ? fieldNumber : firstField(window);
}

}  // namespace

void drawWindow(Screen& screen, SetupState& state, int fieldNumber) {
  ScreenDriver& driver = screen.driver;
  screen.windows.closeWindow();
  driver.textAttribute = kFieldAttribute;
  int window = windowOf(knownField(fieldNumber));
  const WindowFrame& f = kFrames[window - 1];
  screen.windows.openWindow(f.left, f.top, f.right, f.bottom, f.title, 0x70, 0x70);
  driver.writeLine();
  switch (window) {
    case 1: drawWindow1(driver, state); break;
    case 2: drawWindow2(driver, state); break;
    case 3: drawWindow3(driver, state); break;
    default: driver.writeLine("Line  Area  Foldername" + std::string(44, ' ') + "Route");
  }
}

void drawAreaList(Screen& screen, const SetupState& state, int fieldNumber) {
  ScreenDriver& driver = screen.driver;
  int current = areaLineOf(fieldNumber);
  for (int row = 3; row <= 13; ++row) {
    int i = current - kCurrentAreaRow + row;
    driver.gotoXY(1, row);
    if (i >= 1 && i <= kBoards) {
      const AreaLine& area = state.form.AreaLines[i - 1];
      driver.write(rightAligned(i, 3) + "   " + padded(area.BoardText, 6) + padded(area.TagText, 54) +
                   area.RouteText + " ");
    }
    // Also takes away what a longer route text left behind on this row.
    driver.clearToEndOfLine();
  }
}

uint8_t editField(Screen& screen, SetupState& state, int fieldNumber) {
  int n = knownField(fieldNumber);
  switch (windowOf(n)) {
    case 1: return editField1(screen, state, n);
    case 2: return editField2(screen, state, n);
    case 3: return editField3(screen, state, n);
    default: return editField4(screen, state, n);
  }
}

uint8_t runWindow(Screen& screen, SetupState& state, int fieldNumber) {
  int n = knownField(fieldNumber);
  drawWindow(screen, state, n);
  for (;;) {
    if (windowOf(n) == 4) drawAreaList(screen, state, n);
    uint8_t key = editField(screen, state, n);
    if (isWindowCommand(n, key)) return key;
    n = moveField(n, key);
  }
}

}  // namespace mv
