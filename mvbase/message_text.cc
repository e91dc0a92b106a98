#include "mvbase/message_text.h"

#include "mvbase/charset.h"

namespace mv {

std::vector<std::string> textLines(std::string_view text) {
  text = text.substr(0, text.find('\0'));
  std::vector<std::string> lines;
  while (!text.empty()) {
    size_t end = 0;
    while (end < text.size() && text[end] != '\r' && text[end] != '\n') ++end;
    lines.emplace_back(text.substr(0, end));
    if (end == text.size()) break;
    text.remove_prefix(end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1));
  }
  return lines;
}

bool isControlLine(std::string_view line) { return line.starts_with('\x01') || line.starts_with("SEEN-BY:"); }

std::string kludgeValue(const std::vector<std::string>& lines, std::string_view name) {
  for (const std::string& line : lines) {
    std::string_view rest(line);
    if (!rest.starts_with('\x01')) continue;
    rest.remove_prefix(1);
    if (!rest.starts_with(name)) continue;
    rest.remove_prefix(name.size());
    if (rest.starts_with(':')) rest.remove_prefix(1);
    else if (!rest.starts_with(' ')) continue;
    while (rest.starts_with(' ')) rest.remove_prefix(1);
    return std::string(rest);
  }
  return "";
}

std::string textCharset(const std::vector<std::string>& lines) {
  std::string value = kludgeValue(lines, "CHRS");
  if (value.empty()) value = kludgeValue(lines, "CHARSET");
  if (value.empty()) return "CP437";
  // "LATIN-1 2": the name, then the level.
  return iconvCharset(value.substr(0, value.find(' ')));
}

std::string displayText(const std::vector<std::string>& lines, bool kludges) {
  std::string charset = textCharset(lines);
  std::string out;
  for (const std::string& line : lines) {
    if (isControlLine(line) && !kludges) continue;
    std::string_view shown = line;
    if (shown.starts_with('\x01')) {
      out += "^A";
      shown.remove_prefix(1);
    }
    out += toUtf8(shown, charset);
    out += '\n';
  }
  return out;
}

}  // namespace mv
