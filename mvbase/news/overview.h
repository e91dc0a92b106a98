// An article's line of the overview database, as OVER sends it and LIST
// OVERVIEW.FMT describes it: the article number, then Subject, From, Date,
// Message-ID, References, :bytes, :lines and the whole Xref header, each behind
// a tab. HDR of those fields answers from the same line.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "mvbase/news/article.h"

namespace mv {

struct Overview {
  uint32_t number = 0;
  std::string fields;  // every field behind its tab, as OVER sends them after the number (no CR LF)
};

// LIST OVERVIEW.FMT's answer after its status line, the "." included.
inline constexpr char kOverviewFormat[] =
    "Subject:\r\nFrom:\r\nDate:\r\nMessage-ID:\r\nReferences:\r\n:bytes\r\n:lines\r\nXref:full\r\n.\r\n";

// The overview fields of an article.
std::string overviewFields(const Article& article);
// A value with its tabs and line ends turned into blanks, fit for an overview
// field or a line of HDR.
std::string overviewValue(std::string_view value);
// Which overview field HDR's `name` is (a header name, any case, or ":bytes"
// or ":lines"), counted from 0; -1 when it is none of them.
int overviewFieldIndex(std::string_view name);
// The value of field `index` of an overview line's fields as HDR gives it:
// Xref without its name.
std::string_view overviewFieldValue(std::string_view fields, int index);

}  // namespace mv
