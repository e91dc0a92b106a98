// The MIME forms that newsreaders post in, turned into UTF-8: header words
// encoded as =?charset?Q|B?...?=, quoted-printable and base64 bodies, any
// character set that iconv knows, and the type and parameters of a
// Content-Type header.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace mv {

// `text` without the blanks, tabs, CRs and LFs at either end.
std::string_view trimmedText(std::string_view text);
// ASCII letters in lower case, every other byte as it is.
std::string asciiLowerCase(std::string_view text);

// A text decoded into UTF-8, or why it could not be (the refusal's reason).
struct Decoded {
  std::string text;
  std::string refusal;  // empty when the text was decoded
  bool ok() const { return refusal.empty(); }
};

// `bytes` in the character set `charset` (a MIME name such as "koi8-r" or
// "ISO-8859-1") as UTF-8. Refused: a set iconv does not know, a name that is
// no plain charset name (only letters, digits and "-_.:" pass, so that nothing
// but a charset name reaches iconv), and bytes that are not valid in the set.
// An empty name or "us-ascii" means bytes that no charset labels: UTF-8 when
// they are valid UTF-8, else ISO-8859-1, as older newsreaders send them.
Decoded charsetToUtf8(std::string_view bytes, std::string_view charset);

// A header value with its encoded words decoded and the blanks between two
// encoded words dropped. Bytes outside encoded words are UTF-8 when they are
// valid UTF-8, else taken as `rawCharset` labels them (see charsetToUtf8). A word in an unknown set is
// refused; a word that is not well formed stays as it is.
Decoded decodeHeaderText(std::string_view value, std::string_view rawCharset);

// A body in a Content-Transfer-Encoding (7bit, 8bit, quoted-printable or
// base64, any letter case; none given is 7bit), decoded into its bytes.
// Refused: binary, an unknown encoding, base64 that is not well formed.
Decoded decodeTransferEncoding(std::string_view body, std::string_view encoding);

// The media type of a Content-Type value, type and subtype in lower case,
// parameters by their lower-case names with quotes taken off.
struct ContentType {
  std::string type = "text", subtype = "plain";
  std::map<std::string, std::string> parameters;
  std::string parameter(const std::string& name) const;  // empty when not given
};
ContentType parseContentType(std::string_view value);

}  // namespace mv
