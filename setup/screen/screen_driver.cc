#include "setup/screen/screen_driver.h"

namespace mv {

void ScreenDriver::gotoXY(int x, int y) {
  if (x < 1 || y < 1 || x > window_.width() || y > window_.height()) return;
  console_.cursorColumn = window_.left + x - 1;
  console_.cursorRow = window_.top + y - 1;
}

void ScreenDriver::putCell(int column, int row, uint8_t character) {
  if (column < 0 || row < 0 || column >= Console::kColumns || row >= Console::kRows) return;
  console_.cell(column, row) = {character, textAttribute};
}

void ScreenDriver::clearScreen() {
  for (int row = window_.top; row <= window_.bottom; ++row) {
    for (int column = window_.left; column <= window_.right; ++column) putCell(column, row, ' ');
  }
  console_.cursorColumn = window_.left;
  console_.cursorRow = window_.top;
}

void ScreenDriver::clearToEndOfLine() {
  for (int column = console_.cursorColumn; column <= window_.right; ++column) {
    putCell(column, console_.cursorRow, ' ');
  }
}

void ScreenDriver::scrollUp() {
  for (int row = window_.top; row < window_.bottom; ++row) {
    for (int column = window_.left; column <= window_.right; ++column) {
      if (column >= 0 && row >= 0 && column < Console::kColumns && row + 1 < Console::kRows) {
        console_.cell(column, row) = console_.cell(column, row + 1);
      }
    }
  }
  for (int column = window_.left; column <= window_.right; ++column) putCell(column, window_.bottom, ' ');
}

void ScreenDriver::lineFeed() {
  if (console_.cursorRow >= window_.bottom) {
    scrollUp();
    console_.cursorRow = window_.bottom;
  } else {
    ++console_.cursorRow;
  }
}

void ScreenDriver::write(std::string_view text) {
  for (char ch : text) {
    uint8_t c = static_cast<uint8_t>(ch);
    switch (c) {
      case '\r': console_.cursorColumn = window_.left; break;
      case '\n': lineFeed(); break;
      case '\b':
        if (console_.cursorColumn > window_.left) --console_.cursorColumn;
        break;
      case '\a': break;
      default:
        putCell(console_.cursorColumn, console_.cursorRow, c);
        if (++console_.cursorColumn > window_.right) {
          console_.cursorColumn = window_.left;
          lineFeed();
        }
    }
  }
}

void ScreenDriver::writeLine(std::string_view text) {
  write(text);
  write("\r\n");
}

}  // namespace mv
