#include "setup/screen/field_moves.h"

#include <vector>

#include "platform/console.h"
#include "setup/screen/field_editor.h"
#include "setup/setup_fields.h"

namespace mv {
namespace {

// n brought back into the window's fields cyclically.
int wrapped(int window, int n) {
  int first = firstField(window);
  int span = lastField(window) - first + 1;
  return first + ((n - first) % span + span) % span;
}

// The first field of each row of a window, in row order.
std::vector<int> rowStarts(int window) {
  std::vector<int> starts;
  int previousRow = -1;
  for (int n = firstField(window); n <= lastField(window); ++n) {
    int row = fieldAt(n).row;
    if (row != previousRow) starts.push_back(n);
    previousRow = row;
  }
  return starts;
}

// The first field of the row before or after the row of field n, cyclically.
int rowStartBeside(int window, int n, bool up) {
  std::vector<int> starts = rowStarts(window);
  size_t row = 0;
  for (size_t i = 0; i < starts.size(); ++i)
    if (n >= starts[i]) row = i;
  return starts[(row + (up ? starts.size() - 1 : 1)) % starts.size()];
}

}  // namespace

int moveField(int n, uint8_t exitKey) {
  if (!isField(n)) return n;
  int window = windowOf(n);
  bool up = exitKey == kScanUp;
  bool down = exitKey == kScanDown;
  if (up || down) {
    if (verticalMoveOf(window) == VerticalMove::kRowStart) return rowStartBeside(window, n, up);
    int step = fieldAt(n).fieldsPerGroup;
    return wrapped(window, n + (up ? -step : step));
  }
  if (exitKey == kKeyReturn) return wrapped(window, n + 1);
  if (exitKey == kPreviousField) return wrapped(window, n - 1);
  return n;
}

bool isWindowCommand(int fieldNumber, uint8_t exitKey) {
  switch (exitKey) {
    case kScanIns: return insertImportOf(windowOf(fieldNumber)) != InsertImport::kNone;
    case kScanPgUp:
    case kScanPgDn:
    case kKeyTab:
    case kKeyEsc: return true;
    default: return (exitKey >= kScanF1 && exitKey <= kScanF9) || isLeaveUnsavedKey(exitKey);
  }
}

}  // namespace mv
