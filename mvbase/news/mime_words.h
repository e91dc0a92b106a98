// Header text of the articles that newsreaders get: text that is not plain
// printable ASCII as RFC 2047 encoded-words (UTF-8), and the display name of a
// mailbox, quoted when it holds specials. The results are 7-bit and break only
// at blanks, where a header line may be folded.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace mv {

// The longest encoded-word made: short enough that a header line with a field
// name of up to 14 characters and one word stays within 78 characters (RFC
// 2047 allows 75).
inline constexpr size_t kEncodedWordLength = 62;

// `utf8` as it is when it is printable ASCII; else the part from the first to
// the last word (run of non-blanks) that needs it as encoded-words, each of at
// most kEncodedWordLength characters, B or Q, whichever is shorter, with no
// UTF-8 character split between two of them. A word needs encoding when it
// holds a byte outside 0x20-0x7E, "=?" (it could pass for an encoded-word), or
// more than 900 characters (no header line could hold it).
std::string encodedWords(std::string_view utf8);

// The display name of a mailbox for From: empty for an empty name; the name as
// it is when it is ASCII made of atoms; a quoted string when it is ASCII with
// specials; else (a word that needs encoding, as above) the whole name as
// encoded-words.
std::string displayName(std::string_view utf8);

}  // namespace mv
