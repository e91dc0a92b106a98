#include "tosser/toss/line_filter.h"

#include "common/text_search.h"

namespace mv {

std::string addedOriginLine(std::string_view addressText) {
  return " * Origin: added by Merivond at " + std::string(addressText);
}

FilteredLine LineFilter::filter(std::string_view line) {
  FilteredLine result;
  if (beginsWith(line, " * Origin:")) originSeen_ = true;
  if (dropSeenBy_ && beginsWith(line, "SEEN-BY:")) result.keep = false;
  if (beginsWith(line, "\x01PATH:")) {
    if (!originSeen_) {
      result.originFirst = true;
      originSeen_ = true;
    }
    if (dropPath_) result.keep = false;
  }
  return result;
}

}  // namespace mv
