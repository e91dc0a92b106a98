// The console on the real terminal, drawn with ncursesw: code page 437 cells shown
// as their Unicode characters, DOS colours as the terminal's, keys decoded into DOS
// key codes. The terminal is taken over when the screen is first shown, not before,
// so that a program that never draws leaves it alone; it is given back when the
// console is destroyed. Without a terminal, or once it is gone, present() and
// readCode() throw ConsoleFailure.
//
// A terminal of 24 rows shows the screen without its row 24 (the start screen's
// background only), row 25 taking the terminal's last row. A smaller terminal
// gets a note saying so instead of the screen, and no key but ESC, q and Ctrl-C,
// which end the wait with ConsoleFailure::Kind::kQuit.
#pragma once

#include <memory>

#include "platform/console.h"

namespace mv {

std::unique_ptr<Console> openTerminalConsole();

}  // namespace mv
