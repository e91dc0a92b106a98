#include "setup/screen/field_moves.h"

#include "platform/console.h"
#include "setup/screen/field_editor.h"
#include "setup/setup_state.h"

namespace mv {
namespace {

struct WindowFields {
  int first;
  int last;
  int rowStep;  // fields per screen row for Up and Down; 0 = as previous/next field
};

constexpr WindowFields kWindows[] = {{100, 110, 0}, {200, 249, 5}, {300, 314, 0}, {400, 999, 3}};

// Window 3's six rows of fields: tear lines 1..3 (two fields each), copy rules 1..3
// (three fields each), by their first field numbers.
constexpr int kWindow3RowStarts[] = {300, 302, 304, 306, 309, 312};

int window3Row(int fieldNumber) {
  int row = 0;
  for (int i = 0; i < 6; ++i) {
    if (fieldNumber >= kWindow3RowStarts[i]) row = i;
  }
  return row;
}

// n brought back into first..last cyclically.
int wrapped(const WindowFields& w, int n) {
  int span = w.last - w.first + 1;
  return w.first + ((n - w.first) % span + span) % span;
}

}  // namespace

int firstField(int window) { return kWindows[window - 1].first; }

int moveField(int n, uint8_t exitKey) {
  int window = windowOf(n);
  if (window == 0) return n;
  const WindowFields& w = kWindows[window - 1];
  bool up = exitKey == kScanUp;
  bool down = exitKey == kScanDown;
  if (window == 3 && (up || down)) {
    return kWindow3RowStarts[(window3Row(n) + (up ? 5 : 1)) % 6];
  }
  if ((up || down) && w.rowStep != 0) return wrapped(w, n + (up ? -w.rowStep : w.rowStep));
  if (exitKey == kKeyReturn || down) return wrapped(w, n + 1);
  if (exitKey == kPreviousField || up) return wrapped(w, n - 1);
  return n;
}

bool isWindowCommand(int fieldNumber, uint8_t exitKey) {
  switch (exitKey) {
    case kScanIns: return windowOf(fieldNumber) != 3;
    case kScanPgUp:
    case kScanPgDn:
    case kKeyTab:
    case kKeyEsc:
      return true;
    default:
      return exitKey >= kScanF1 && exitKey <= kScanF9;
  }
}

}  // namespace mv
