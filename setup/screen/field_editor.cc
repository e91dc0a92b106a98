#include "setup/screen/field_editor.h"

#include <optional>

#include "common/cp437_upper_case.h"
#include "common/text_search.h"
#include "setup/screen/direct_output.h"
#include "setup/screen/help_window.h"

namespace mv {
namespace {

constexpr std::string_view kAddressChars = "./0123456789:";

struct Key {
  bool extended = false;
  uint8_t code = 0;  // the character, or the scan code of an extended key
};

Key readKey(Console& console) {
  uint8_t code = console.readCode();
  if (code != 0) return {false, code};
  return {true, console.readCode()};
}

// The extended keys that leave either editor with their scan code as exit key.
bool isExitScan(uint8_t scan) {
  return (scan >= kScanF1 && scan <= kScanF9) || scan == kScanUp || scan == kScanPgUp || scan == kScanDown ||
         scan == kScanPgDn || scan == kScanIns;
}

// TAB, RETURN, ESC, and the two keys that leave the setup without saving.
bool isExitCharacter(uint8_t c) {
  return c == kKeyTab || c == kKeyReturn || c == kKeyEsc || isLeaveUnsavedKey(c);
}

// The text followed by blanks over maximum + 1 columns, at (column, row).
void writeField(ScreenDriver& driver, int column, int row, const std::string& text, int maximum) {
  driver.gotoXY(column, row);
  int blanks = maximum - static_cast<int>(text.size()) + 1;
  driver.write(text + std::string(static_cast<size_t>(blanks > 0 ? blanks : 0), ' '));
}

// Acts on one key of editText; gives the exit key when the key leaves the field.
std::optional<uint8_t> editTextKey(Screen& screen, Key key, std::string& text, size_t& p,
                                   const TextField& field) {
  const size_t maximum = static_cast<size_t>(field.maximum);
  if (key.extended) {
    switch (key.code) {
      case kScanRight:
        if (++p > text.size() + 1) return kKeyReturn;
        return std::nullopt;
      case kScanLeft:
        if (--p < 1) return kPreviousField;
        return std::nullopt;
      case kScanHome: p = 1; return std::nullopt;
      case kScanEnd: p = text.size() + 1; return std::nullopt;
      case kScanDel:
        if (p <= text.size()) text.erase(p - 1, 1);
        return std::nullopt;
      case kScanF10: showHelp(screen); return std::nullopt;
      default:
        if (isExitScan(key.code)) return key.code;
        return std::nullopt;
    }
  }
  uint8_t c = key.code;
  if (isExitCharacter(c)) return c;
  if (c == kKeyBackspace) {
    if (p > 1) text.erase(--p - 1, 1);
    return std::nullopt;
  }
  bool accepted = c == ' ' ? field.blanks
                           : c >= 33 && c <= 125 &&
                                 (!field.addressOnly ||
                                  kAddressChars.find(static_cast<char>(c)) != std::string_view::npos);
  if (accepted && text.size() < maximum) text.insert(p++ - 1, 1, static_cast<char>(c));
  return std::nullopt;
}

}  // namespace

uint8_t editText(Screen& screen, int column, int row, std::string& text, const TextField& field) {
  ScreenDriver& driver = screen.driver;
  if (text.size() > static_cast<size_t>(field.maximum)) text.resize(static_cast<size_t>(field.maximum));
  size_t p = text.size() + 1;
  std::optional<uint8_t> exitKey;
  while (!exitKey) {
    driver.textAttribute = kTextEditAttribute;
    writeField(driver, column, row, text, field.maximum);
    driver.gotoXY(column + static_cast<int>(p) - 1, row);
    exitKey = editTextKey(screen, readKey(screen.console), text, p, field);
  }
  text = std::string(stripLeadingBlanks(stripTrailingBlanks(text)));
  if (field.upperCase) text = upperCase(text);
  driver.textAttribute = kFieldAttribute;
  writeField(driver, column, row, text, field.maximum);
  return *exitKey;
}

uint8_t editYesNo(Screen& screen, int column, int row, char& character) {
  ScreenDriver& driver = screen.driver;
  driver.textAttribute = kYesNoEditAttribute;
  std::optional<uint8_t> exitKey;
  while (!exitKey) {
    driver.gotoXY(column, row);
    driver.write(std::string(1, character));
    Key key = readKey(screen.console);
    if (!key.extended) {
      char typed = upperCaseChar(static_cast<char>(key.code));
      if (typed == 'Y' || typed == 'J') character = 'Y';
      else if (typed == 'N') character = 'N';
      else if (isExitCharacter(key.code)) exitKey = key.code;
    } else if (key.code == kScanF10) {
      showHelp(screen);
    } else if (key.code == kScanLeft) {
      exitKey = kPreviousField;
    } else if (key.code == kScanRight) {
      exitKey = kKeyReturn;
    } else if (isExitScan(key.code)) {
      exitKey = key.code;
    }
  }
  driver.textAttribute = kFieldAttribute;
  driver.gotoXY(column, row);
  driver.write(std::string(1, character));
  return *exitKey;
}

void showHelpLine(Screen& screen, std::string_view text) {
  writeStatus(screen.console, 1, 25, kFieldAttribute, text);
}

void showMessage(Screen& screen, std::string_view message) {
  writeStatus(screen.console, 1, 25, kMessageAttribute, std::string(80, ' '));
  writeStatus(screen.console, 1, 25, kMessageAttribute, message);
}

uint8_t waitKey(Console& console) {
  uint8_t code = console.readCode();
  if (console.codeWaiting()) console.readCode();
  return code;
}

std::string stripTrailingBlanks(std::string_view text) {
  size_t end = text.find_last_not_of(' ');
  return end == std::string_view::npos ? std::string() : std::string(text.substr(0, end + 1));
}

}  // namespace mv
