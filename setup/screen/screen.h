// What every part of the setup screens draws with: the console's cells and keys,
// the screen driver's text output over them, and the window stack.
#pragma once

#include "platform/console.h"
#include "setup/screen/screen_driver.h"
#include "setup/screen/window_stack.h"

namespace mv {

struct Screen {
  explicit Screen(Console& c) : console(c), driver(c), windows(driver) {}
  Screen(const Screen&) = delete;
  Screen& operator=(const Screen&) = delete;

  Console& console;
  ScreenDriver driver;
  WindowStack windows;
};

}  // namespace mv
