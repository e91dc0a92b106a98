#include "setup/screen/import_confirmations.h"

#include <initializer_list>
#include <string_view>

#include "common/cp437_upper_case.h"
#include "setup/screen/field_editor.h"

namespace mv {
namespace {

// Reads keys until one of `answers` (upper-cased) or ESC; returns it.
char askUntil(Console& console, std::string_view answers) {
  for (;;) {
    char c = upperCaseChar(static_cast<char>(waitKey(console)));
    if (c == kKeyEsc || (c != 0 && answers.find(c) != std::string_view::npos)) return c;
  }
}

// A window in the given colour, inside and frame alike.
void openAsking(Screen& screen, int left, int top, int right, int bottom, std::string_view title,
                uint8_t attribute) {
  screen.driver.textAttribute = attribute;
  screen.windows.openWindow(left, top, right, bottom, title, attribute, attribute);
}

// The rectangle of a window, 1-based absolute corners, frame included.
struct Corners {
  int left, top, right, bottom;
};

// A window in white on red with a question of the lines after an empty one;
// closed after the answer. True when it was Y or J.
bool askYesNo(Screen& screen, Corners frame, std::string_view title,
              std::initializer_list<std::string_view> lines) {
  openAsking(screen, frame.left, frame.top, frame.right, frame.bottom, title, kMessageAttribute);
  for (std::string_view line : lines) {
    screen.driver.writeLine();
    screen.driver.write(line);
  }
  char answer = askUntil(screen.console, "YJN");
  screen.windows.closeWindow();
  return answer == 'Y' || answer == 'J';
}

}  // namespace

bool confirmSetupFdImport(Screen& screen) {
  return askYesNo(screen, {6, 7, 74, 13}, " Import SETUP.FD ",
                  {" This will change your current adress-setup and some pathnames.",
                   " It is strongly recommended, that you check your setup in window 2",
                   " carefully after import.                          Continue ? (Y/N)"});
}

char confirmFolderImport(Screen& screen) {
  ScreenDriver& driver = screen.driver;
  openAsking(screen, 9, 7, 72, 11, " Import Foldersetup ", kMessageAttribute);
  driver.writeLine();
  driver.write(" This will delete your current folder-setup, Continue ? (Y/N)");
  char answer = askUntil(screen.console, "YJN");
  if (answer != 'Y' && answer != 'J') {
    screen.windows.closeWindow();
    return 0;
  }
  openAsking(screen, 13, 8, 67, 12, " Select Source ", kFieldAttribute);
  driver.writeLine();
  driver.write(" Import from 'A'reas.bbs or  'F'older.fd (A/F/ESC)");
  char source = askUntil(screen.console, "AF");
  screen.windows.closeWindow();
  screen.windows.closeWindow();
  return source == kKeyEsc ? 0 : source;
}

bool confirmCreateDirectory(Screen& screen, const std::string& path) {
  return askYesNo(screen, {6, 9, 75, 14}, " Create Directory ",
                  {" " + path, " does not exist. Create it ? (Y/N)"});
}

bool confirmLeaveUnsaved(Screen& screen) {
  return askYesNo(screen, {12, 9, 69, 13}, " Leave Setup ", {" Leave the setup without saving it ? (Y/N)"});
}

}  // namespace mv
