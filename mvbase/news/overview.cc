/*
 * Builds the tab-separated fields of an article's overview line and picks single fields out of
 * such a line again. Writing turns separators inside a value into blanks, so reading can find a
 * field by counting tabs alone. The field indexes handed out by name are positions in that line.
 */
#include "mvbase/news/overview.h"

#include <array>
#include <cctype>

namespace mv {
namespace {

// The order must match that of the appends in overviewFields and of kOverviewFormat, since an
// index found here counts tabs in the line. The names must be lower case, because
// equalIgnoringCase lowers only its first argument.
constexpr std::array<std::string_view, 8> kFieldNames = {"subject",    "from",   "date",   "message-id",
                                                         "references", ":bytes", ":lines", "xref"};
constexpr int kXref = 7;
constexpr std::string_view kXrefName = "Xref: ";

bool equalIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != b[i]) return false;
  return true;
}

// Turns the tabs and line ends of `text` from `from` on into blanks.
void blankSeparators(std::string& text, size_t from) {
  for (size_t i = from; i < text.size(); ++i)
    if (text[i] == '\t' || text[i] == '\r' || text[i] == '\n') text[i] = ' ';
}

void appendField(std::string& out, std::string_view value) {
  out += '\t';
  // Taken behind the new tab, so that blanking the value spares the tab that separates it.
  size_t start = out.size();
  out += value;
  blankSeparators(out, start);
}

}  // namespace

std::string overviewFields(const Article& a) {
  std::string out;
  out.reserve(a.subject.size() + a.from.size() + a.date.size() + a.messageId.size() + a.references.size() +
              a.xref.size() + 40);
  for (const std::string* field : {&a.subject, &a.from, &a.date, &a.messageId, &a.references})
    appendField(out, *field);
  appendField(out, std::to_string(a.bytes));
  appendField(out, std::to_string(a.lines));
  appendField(out, std::string(kXrefName) + a.xref);
  return out;
}

std::string overviewValue(std::string_view value) {
  std::string out(value);
  blankSeparators(out, 0);
  return out;
}

int overviewFieldIndex(std::string_view name) {
  for (size_t i = 0; i < kFieldNames.size(); ++i)
    if (equalIgnoringCase(name, kFieldNames[i])) return static_cast<int>(i);
  return -1;
}

std::string_view overviewFieldValue(std::string_view fields, int index) {
  size_t at = 0;
  for (int i = 0; i <= index; ++i) {
    // Each field stands behind its tab, so field 0 needs one tab found and field 7 eight. A line
    // with fewer gives an empty value.
    at = fields.find('\t', at);
    if (at == std::string_view::npos) return {};
    ++at;
  }
  // For the last field find gives npos; the length is then larger than the rest, and substr cuts
  // it to the end.
  std::string_view value = fields.substr(at, fields.find('\t', at) - at);
  if (index == kXref && value.starts_with(kXrefName)) value.remove_prefix(kXrefName.size());
  return value;
}

}  // namespace mv
