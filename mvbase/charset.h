// Character sets of mail and the UTF-8 of the terminal, converted with the
// platform's iconv (platform/charset_conversion.h). Stored mail is in code page
// 437 unless its CHRS kludge names another set; what mvbase writes is code page
// 437.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace mv {

// The iconv name of a character set as a CHRS kludge names it ("LATIN-1" gives
// "ISO-8859-1", "IBMPC" "CP437"); "CP437" for a name iconv does not know.
std::string iconvCharset(std::string_view chrsName);

// `text`, in the iconv character set `charset`, as UTF-8; a byte that does not
// convert becomes "?".
std::string toUtf8(std::string_view text, const std::string& charset);

// UTF-8 as code page 437. Each character without a code page 437 form, and each
// byte that is no UTF-8, becomes "?" and is counted in `replaced`. Nothing when
// iconv cannot load the conversion (glibc's gconv module for CP437).
std::optional<std::string> utf8ToCp437(std::string_view text, size_t& replaced);

// The bytes of the UTF-8 character that starts `rest` (not empty): one for a
// byte that starts none, fewer than its lead byte says when the text ends or a
// byte that does not continue it comes first.
size_t utf8CharacterLength(std::string_view rest);

// The number of characters of a UTF-8 text (its bytes that start one).
size_t utf8Length(std::string_view text);

}  // namespace mv
