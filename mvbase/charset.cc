/*
 * Converts text through iconv and measures UTF-8 by the bit patterns of its bytes.
 * utf8CharacterLength also tells the conversion to code page 437 how much input one "?" stands
 * for.
 */
#include "mvbase/charset.h"

#include <map>

#include "common/cp437_upper_case.h"
#include "platform/charset_conversion.h"

namespace mv {

std::string iconvCharset(std::string_view chrsName) {
  static const std::map<std::string, std::string> kAliases = {
      {"IBMPC", "CP437"},        {"PC-8", "CP437"},         {"LATIN-1", "ISO-8859-1"},
      {"LATIN-2", "ISO-8859-2"}, {"LATIN-5", "ISO-8859-9"}, {"LATIN-9", "ISO-8859-15"},
      {"+7_FIDO", "CP866"},      {"MAC", "MACINTOSH"},
  };
  std::string name = upperCase(chrsName);
  if (auto alias = kAliases.find(name); alias != kAliases.end()) name = alias->second;
  // Opening a conversion is the test of whether iconv knows the name.
  return CharsetConversion("UTF-8", name.c_str()).ok() ? name : "CP437";
}

std::string toUtf8(std::string_view text, const std::string& charset) {
  CharsetConversion conversion("UTF-8", charset.c_str());
  size_t replaced = 0;
  return conversion.convert(
      text, [](std::string_view) { return size_t{1}; }, replaced);
}

std::optional<std::string> utf8ToCp437(std::string_view text, size_t& replaced) {
  CharsetConversion conversion("CP437", "UTF-8");
  if (!conversion.ok()) return std::nullopt;
  return conversion.convert(text, utf8CharacterLength, replaced);
}

size_t utf8CharacterLength(std::string_view rest) {
  auto lead = static_cast<unsigned char>(rest[0]);
  size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  // The lead byte 0xE2 promises three bytes, but when the second is an "A" the result is 1, so the
  // "A" is still read as a character of its own. The size test comes first to stay inside the
  // text.
  for (size_t i = 1; i < length; ++i)
    if (i >= rest.size() || (static_cast<unsigned char>(rest[i]) & 0xC0) != 0x80) return i;
  return length;
}

size_t utf8Length(std::string_view text) {
  size_t n = 0;
  for (char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

}  // namespace mv
