#include "setup/screen/help_window.h"

#include "setup/screen/field_editor.h"

namespace mv {
namespace {

constexpr const char* kHelpLines[] = {
    " PAGE_UP/DOWN:      switch between the four windows",
    " CURSOR_UP/DOWN:    previous/next line",
    " CURSOR_LEFT/RIGHT: move cursor or previous/next field",
    " RETURN:            next field",
    " TAB:               shell to dos",
    " INS (window 1/2):  import setup from FD.SYS",
    " INS (window 4):    import folder from AREAS.BBS or FOLDER.SYS",
    " F1/F2/F3/F4:       switch to window 1/2/3/4",
    " F5:                import setup from FD.SYS",
    " F6:                import folder from AREAS.BBS or FOLDER.SYS",
    " F7:                export folder to AREAS.BBS",
    " F8:                export merivond-setup to merivond.txt",
    " F9:                shell to dos",
    " F10:               this window",
    " ESC:               check setup, write setup to disk and exit",
    " CTRL-X, CTRL-C:    exit without writing the setup",
};

}  // namespace

void showHelp(Screen& screen) {
  screen.windows.openWindow(8, 6, 72, 23, " Helpwindow ", 0x0F, 0x0F);
  const size_t count = std::size(kHelpLines);
  for (size_t i = 0; i < count; ++i) {
    screen.driver.write(kHelpLines[i]);
    if (i + 1 < count) screen.driver.writeLine();
  }
  waitKey(screen.console);
  screen.windows.closeWindow();
}

}  // namespace mv
