#include "tosser/toss/line_filter.h"

#include "common/text_search.h"

namespace mv {

std::string addedOriginLine(std::string_view addressText) {
  return " * Origin: added by Merivond at " + std::string(addressText);
}

FilteredLine LineFilter::filterSpecial(std::string_view line) {
  FilteredLine result;
  switch (line[0]) {
    case ' ':
      if (beginsWith(line, " * Origin:")) originSeen_ = true;
      break;
    case 'S':
      if (dropSeenBy_ && beginsWith(line, "SEEN-BY:")) result.keep = false;
      break;
    case '\x01':
      if (beginsWith(line, "\x01PATH:")) {
        if (!originSeen_) {
          result.originFirst = true;
          originSeen_ = true;
        }
        if (dropPath_) result.keep = false;
      }
      break;
  }
  return result;
}

}  // namespace mv
