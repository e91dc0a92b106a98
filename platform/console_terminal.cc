#include "platform/console_terminal.h"

#include <curses.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include "platform/console_cp437.h"
#include "platform/console_keys.h"

namespace mv {
namespace {

// DOS colour numbers 0..7 (blue is 1, red 4) in the terminal library's order.
constexpr std::array<short, 8> kCursesColour = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                                COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

// The line-drawing character a terminal without Unicode shows for a cell.
chtype fallbackGlyph(uint8_t c) {
  if (c >= 32 && c < 127) return c;
  switch (c) {
    case 0: return ' ';
    case 0xB3:
    case 0xBA: return ACS_VLINE;
    case 0xC4:
    case 0xCD: return ACS_HLINE;
    case 0xDA:
    case 0xC9:
    case 0xD5:
    case 0xD6: return ACS_ULCORNER;
    case 0xBF:
    case 0xBB:
    case 0xB8:
    case 0xB7: return ACS_URCORNER;
    case 0xC0:
    case 0xC8:
    case 0xD3:
    case 0xD4: return ACS_LLCORNER;
    case 0xD9:
    case 0xBC:
    case 0xBD:
    case 0xBE: return ACS_LRCORNER;
    case 0xC3:
    case 0xCC:
    case 0xC6:
    case 0xC7: return ACS_LTEE;
    case 0xB4:
    case 0xB9:
    case 0xB5:
    case 0xB6: return ACS_RTEE;
    case 0xC2:
    case 0xCB:
    case 0xD1:
    case 0xD2: return ACS_TTEE;
    case 0xC1:
    case 0xCA:
    case 0xCF:
    case 0xD0: return ACS_BTEE;
    case 0xC5:
    case 0xCE:
    case 0xD7:
    case 0xD8: return ACS_PLUS;
    case 0xB0:
    case 0xB1:
    case 0xB2: return ACS_CKBOARD;
    case 0xDB: return ACS_BLOCK;
    default: return '?';
  }
}

// While it lives, a change of the terminal's size (SIGWINCH) is held back except
// while awaitInput() waits. The terminal library only looks for a resize when it
// draws or finds no input; one that came between its look and a read that blocks
// would go unnoticed until the next key that it does not ignore. Held back, it
// arrives inside the wait and ends it.
class ResizeHeldBack {
 public:
  ResizeHeldBack() {
    sigset_t resize;
    sigemptyset(&resize);
    sigaddset(&resize, SIGWINCH);
    sigprocmask(SIG_BLOCK, &resize, &previous_);
    waiting_ = previous_;
    sigdelset(&waiting_, SIGWINCH);
  }
  ~ResizeHeldBack() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }
  ResizeHeldBack(const ResizeHeldBack&) = delete;
  ResizeHeldBack& operator=(const ResizeHeldBack&) = delete;

  // Waits until standard input has something to read or a signal came, at most
  // `limit` when one is given; false when the limit passed first. Throws
  // ConsoleFailure when the terminal has hung up.
  bool awaitInput(const timespec* limit = nullptr) const {
    pollfd input{STDIN_FILENO, POLLIN, 0};
    int ready = ppoll(&input, 1, limit, &waiting_);
    if (ready < 0) {
      if (errno == EINTR) return true;
      throw ConsoleFailure{ConsoleFailure::Kind::kTerminalLost};
    }
    if (input.revents & (POLLHUP | POLLERR | POLLNVAL)) {
      throw ConsoleFailure{ConsoleFailure::Kind::kTerminalLost};
    }
    return ready > 0;
  }

 private:
  sigset_t previous_;
  sigset_t waiting_;
};

class TerminalConsole : public Console {
 public:
  ~TerminalConsole() override {
    if (!screen_) return;
    if (!isendwin()) endwin();
    delscreen(screen_);
  }

  void present() override {
    start();
    if (LINES < kShortRows || COLS < kColumns) {
      showTooSmall();
      return;
    }
    bool shortLayout = LINES < kRows;
    if (tooSmallShown_ || shortLayout != shortLayout_) {
      tooSmallShown_ = false;
      shortLayout_ = shortLayout;
      clearok(curscr, TRUE);
      shadowValid_ = false;
    }
    for (int row = 0; row < kRows; ++row) {
      if (shortLayout_ && row == kLeftOutRow) continue;
      for (int column = 0; column < kColumns; ++column) {
        const Cell& c = cell(column, row);
        Cell& drawn = shadow_[row * kColumns + column];
        if (shadowValid_ && drawn == c) continue;
        drawCell(column, terminalRow(row), c);
        drawn = c;
      }
    }
    shadowValid_ = true;
    move(terminalRow(cursorRow), cursorColumn);
    refresh();
  }

  void suspend() override {
    if (!started() || isendwin()) return;
    endwin();
    if (const char* clear = tigetstr("clear"); clear && clear != reinterpret_cast<char*>(-1)) {
      putp(clear);
    }
    std::fflush(stdout);
  }

  void resume() override {
    if (!started()) return;
    reset_prog_mode();
    clearok(curscr, TRUE);
    shadowValid_ = false;
    present();
  }

 protected:
  std::vector<uint8_t> waitForKey() override {
    start();
    ResizeHeldBack resize;
    for (;;) {
      LibraryKey key = nextKey(resize);
      if (key.functionKey && key.key == KEY_RESIZE) {
        present();
        continue;
      }
      std::vector<uint8_t> codes = !key.functionKey && key.key == kKeyEsc
                                       ? decodeEscapeSequence(readEscapeTail(resize))
                                       : decodeTerminalKey(key.functionKey, key.key);
      if (tooSmallShown_) {
        // Nothing is visible to type into; only the keys that quit count.
        if (quitsTooSmall(codes)) throw ConsoleFailure{ConsoleFailure::Kind::kQuit};
        continue;
      }
      if (!codes.empty()) return codes;
    }
  }

 private:
  // A terminal one row short of the screen shows it without row 24, which only
  // ever holds the start screen's background: rows 1 to 23 as they are and row
  // 25, the help and message line, as its last row. Anything smaller cannot
  // show the setup.
  static constexpr int kShortRows = kRows - 1;
  static constexpr int kLeftOutRow = kRows - 2;  // 0-based

  // The terminal row that shows a screen row (0-based).
  int terminalRow(int row) const { return shortLayout_ && row >= kLeftOutRow ? row - 1 : row; }

  // What the library read: a typed character or one of its KEY_ codes.
  struct LibraryKey {
    bool functionKey = false;
    wint_t key = 0;
  };

  // The next key, waiting for it; a key held back by the reading of an escape
  // sequence comes first.
  LibraryKey nextKey(const ResizeHeldBack& resize) {
    if (held_) return *std::exchange(held_, std::nullopt);
    for (;;) {
      if (std::optional<LibraryKey> key = readNow()) return *key;
      resize.awaitInput();
    }
  }

  // A key that has come, or a resize the library was told of; nothing when
  // there is neither. The library never blocks here (nodelay). Whether the
  // terminal is still there is up to the wait, not to errno, which a read at
  // the end of the input leaves as it was.
  static std::optional<LibraryKey> readNow() {
    wint_t key = 0;
    int status = get_wch(&key);
    if (status == ERR) return std::nullopt;
    return LibraryKey{status == KEY_CODE_YES, key};
  }

  // The bytes after an ESC that the library did not take for a key of its
  // terminal description, up to the end of the sequence. A terminal sends a
  // sequence in one piece; the wait between its bytes only covers a slow line.
  // Nothing more within that wait ends the sequence (ESC alone when nothing
  // came at all). A key that cannot belong to a sequence ends it too and is
  // held back for the next read.
  std::string readEscapeTail(const ResizeHeldBack& resize) {
    static constexpr timespec kByteWait = {0, 50'000'000};
    std::string tail;
    while (!escapeSequenceEnds(tail)) {
      std::optional<LibraryKey> key = readNow();
      if (!key) {
        if (!resize.awaitInput(&kByteWait)) break;
        continue;
      }
      if (key->functionKey || key->key < 0x20 || key->key > 0x7E) {
        held_ = key;
        break;
      }
      tail.push_back(static_cast<char>(key->key));
    }
    return tail;
  }

  // The keys that end the setup while the terminal is too small: ESC, q and
  // Ctrl-C (which arrives as a key, the terminal being raw).
  static bool quitsTooSmall(const std::vector<uint8_t>& codes) {
    return codes.size() == 1 &&
           (codes[0] == kKeyEsc || codes[0] == 'q' || codes[0] == 'Q' || codes[0] == kKeyCtrlC);
  }

  bool started() const { return screen_ != nullptr; }

  void start() {
    if (started()) return;
    std::setlocale(LC_CTYPE, "");
    if (isatty(STDIN_FILENO) && isatty(STDOUT_FILENO)) screen_ = newterm(nullptr, stdout, stdin);
    if (!screen_) throw ConsoleFailure{ConsoleFailure::Kind::kNoTerminal};
    unicode_ = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    raw();  // Ctrl-C and Ctrl-Break arrive as keys and do not end the program
    noecho();
    nonl();
    keypad(stdscr, TRUE);
    nodelay(stdscr, TRUE);  // waitForKey waits itself
    intrflush(stdscr, FALSE);
    set_escdelay(25);
    colours_ = has_colors();
    if (colours_) start_color();
    curs_set(1);
  }

  void showTooSmall() {
    if (!tooSmallShown_) shadowValid_ = false;
    tooSmallShown_ = true;
    erase();
    std::string size = "this one has " + std::to_string(COLS) + " x " + std::to_string(LINES) + ".";
    mvaddstr(0, 0, "The setup needs a terminal of 80 x 24 or more;");
    mvaddstr(1, 0, size.c_str());
    mvaddstr(2, 0, "make it larger, or quit: Esc, q, Ctrl-C.");
    refresh();
  }

  // The pair that draws a DOS attribute's foreground and background (blink aside).
  short colourPair(uint8_t attribute, attr_t& extra) {
    int fg = attribute & 0x0F;
    int bg = (attribute >> 4) & 0x07;
    bool bright = COLORS >= 16;
    if (fg >= 8 && !bright) extra |= A_BOLD;
    uint8_t index = attribute & 0x7F;
    if (pairs_[index] == 0 && nextPair_ < COLOR_PAIRS) {
      short fgColour = static_cast<short>(kCursesColour[fg & 7] + (fg >= 8 && bright ? 8 : 0));
      init_pair(nextPair_, fgColour, kCursesColour[bg]);
      pairs_[index] = nextPair_++;
    }
    return pairs_[index];
  }

  // A display without colours draws the attributes as a monochrome adapter does.
  static attr_t monochromeAttributes(uint8_t attribute) {
    attr_t a = A_NORMAL;
    int fg = attribute & 0x0F;
    int bg = (attribute >> 4) & 0x07;
    if (bg != 0) a |= A_REVERSE;
    if (fg >= 8) a |= A_BOLD;
    if (bg == 0 && (fg & 7) == 1) a |= A_UNDERLINE;
    return a;
  }

  void drawCell(int column, int row, const Cell& c) {
    attr_t attributes = (c.attribute & 0x80) ? A_BLINK : A_NORMAL;
    short pair = 0;
    if (colours_) {
      pair = colourPair(c.attribute, attributes);
    } else {
      attributes |= monochromeAttributes(c.attribute);
    }
    if (unicode_) {
      wchar_t text[2] = {static_cast<wchar_t>(cp437ToUnicode(c.character)), 0};
      cchar_t wide;
      setcchar(&wide, text, attributes, pair, nullptr);
      mvadd_wch(row, column, &wide);
    } else {
      mvaddch(row, column, fallbackGlyph(c.character) | attributes | COLOR_PAIR(pair));
    }
  }

  SCREEN* screen_ = nullptr;
  bool unicode_ = false;
  bool colours_ = false;
  bool tooSmallShown_ = false;
  bool shortLayout_ = false;
  bool shadowValid_ = false;
  std::optional<LibraryKey> held_;
  Cells shadow_;
  std::array<short, 128> pairs_{};
  short nextPair_ = 1;
};

}  // namespace

std::unique_ptr<Console> openTerminalConsole() { return std::make_unique<TerminalConsole>(); }

}  // namespace mv
