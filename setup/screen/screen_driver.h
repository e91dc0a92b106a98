// The screen driver's text output: a current screen window, a cursor inside it and
// a text attribute. Writing goes on at the cursor, wraps at the window's right
// edge and scrolls the window when a line end falls on its last row; clearing
// works in the window in the text attribute. Labels, values and the field editors
// write this way; frames and fills use the direct writes of direct_output.h.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/console.h"

namespace mv {

// A rectangle of the screen, 0-based absolute, corners included.
struct ScreenWindow {
  int left = 0;
  int top = 0;
  int right = Console::kColumns - 1;
  int bottom = Console::kRows - 1;
  int width() const { return right - left + 1; }
  int height() const { return bottom - top + 1; }
  // The rectangle one cell larger (or, for -1, smaller) on every side.
  ScreenWindow widened(int by) const { return {left - by, top - by, right + by, bottom + by}; }
  bool operator==(const ScreenWindow&) const = default;
};

// The whole-screen window from 1-based absolute corners, as the windows are given.
inline ScreenWindow screenRectangle(int left, int top, int right, int bottom) {
  return {left - 1, top - 1, right - 1, bottom - 1};
}

class ScreenDriver {
 public:
  explicit ScreenDriver(Console& console) : console_(console) {}

  Console& console() { return console_; }
  const ScreenWindow& window() const { return window_; }
  // Makes the rectangle the current screen window; the cursor stays where it is.
  void setWindow(const ScreenWindow& window) { window_ = window; }

  // Cursor position relative to the window, 1-based.
  int whereX() const { return console_.cursorColumn - window_.left + 1; }
  int whereY() const { return console_.cursorRow - window_.top + 1; }
  // Moves the cursor to a window position; a position outside the window is ignored.
  void gotoXY(int x, int y);
  // Puts the cursor back at a saved window position, even one outside the window.
  void restoreCursor(int x, int y) {
    console_.cursorColumn = window_.left + x - 1;
    console_.cursorRow = window_.top + y - 1;
  }

  // Blanks the window in the text attribute and puts the cursor at its top left.
  void clearScreen();
  // Blanks the rest of the cursor's row inside the window; the cursor stays.
  void clearToEndOfLine();
  // Writes text at the cursor: CR goes to the row's start, LF one row down,
  // Backspace one column back, BEL is silent; every other byte is a character.
  void write(std::string_view text);
  // The text and a line end (CR LF).
  void writeLine(std::string_view text = {});

  uint8_t textAttribute = 0x07;

 private:
  void putCell(int column, int row, uint8_t character);
  void lineFeed();
  void scrollUp();

  Console& console_;
  ScreenWindow window_;
};

}  // namespace mv
