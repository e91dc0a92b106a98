// The text console of the setup program: an 80x25 screen of cells (a code page 437
// character and a DOS attribute byte each) standing in for the text screen memory,
// the hardware cursor, and a keyboard that delivers DOS key codes: a typed
// character as itself, an extended key as 0 followed by its scan code. A backend
// may show the screen on a terminal one row shorter (see console_terminal.h).
//
// Everything the setup screens draw goes into `cells`; a backend shows them (the
// terminal) or lets a test look at them (the scripted console) and supplies keys.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <vector>

namespace mv {

// Scan codes of the extended keys, the second code after a 0.
enum ScanCode : uint8_t {
  kScanF1 = 59,
  kScanF2 = 60,
  kScanF3 = 61,
  kScanF4 = 62,
  kScanF5 = 63,
  kScanF6 = 64,
  kScanF7 = 65,
  kScanF8 = 66,
  kScanF9 = 67,
  kScanF10 = 68,
  kScanHome = 71,
  kScanUp = 72,
  kScanPgUp = 73,
  kScanLeft = 75,
  kScanRight = 77,
  kScanEnd = 79,
  kScanDown = 80,
  kScanPgDn = 81,
  kScanIns = 82,
  kScanDel = 83,
  kScanShiftTab = 15,
  kScanF11 = 133,
  kScanF12 = 134,
};

// Codes of typed control keys.
inline constexpr uint8_t kKeyCtrlC = 3;
inline constexpr uint8_t kKeyBackspace = 8;
inline constexpr uint8_t kKeyTab = 9;
inline constexpr uint8_t kKeyReturn = 13;
inline constexpr uint8_t kKeyCtrlX = 24;
inline constexpr uint8_t kKeyEsc = 27;

// Thrown out of present() and readCode() when the console cannot go on. The
// program above decides what that means for it; the console never ends it.
struct ConsoleFailure {
  enum class Kind {
    kNoTerminal,    // standard input or output is no terminal, or it cannot be taken over
    kTerminalLost,  // the terminal went away while a key was awaited
    kQuit,          // the user quit where the screen could not be shown (too small)
  };
  Kind kind;
};

struct Cell {
  uint8_t character = ' ';
  uint8_t attribute = 0x07;
  bool operator==(const Cell&) const = default;
};

class Console {
 public:
  static constexpr int kColumns = 80;
  static constexpr int kRows = 25;
  using Cells = std::array<Cell, kColumns * kRows>;

  virtual ~Console() = default;

  // The cell at 0-based column and row; both must lie on the screen.
  Cell& cell(int column, int row) { return cells[row * kColumns + column]; }
  const Cell& cell(int column, int row) const { return cells[row * kColumns + column]; }

  // The next key code. Waits for a key when none is pending; before waiting, the
  // screen is brought up to date. Throws ConsoleFailure as present() does, and
  // when the keyboard is gone.
  uint8_t readCode();
  // True when a code of the key read last is still pending (the scan code after
  // the 0 of an extended key).
  bool codeWaiting() const { return !pending_.empty(); }

  // Shows the cells now; throws ConsoleFailure when there is nothing to show
  // them on.
  virtual void present() = 0;
  // Gives the terminal back (full-screen mode off, screen cleared) so that another
  // program can use it, and takes it again, drawing every cell anew.
  virtual void suspend() = 0;
  virtual void resume() = 0;

  Cells cells;
  // The cursor, 0-based absolute.
  int cursorColumn = 0;
  int cursorRow = 0;

 protected:
  // The codes of the next key (one code, or 0 and a scan code); waits for it.
  virtual std::vector<uint8_t> waitForKey() = 0;

 private:
  std::deque<uint8_t> pending_;
};

}  // namespace mv
