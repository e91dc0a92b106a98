/*
 * Turns UTF-8 text into header text of printable ASCII. Plain text passes unchanged; otherwise
 * encodedWords finds the span from the first to the last blank-separated word that needs encoding
 * and gives it to encodeAll, which picks Q or B once for the span and cuts it into words of
 * limited length. displayName uses the same test, but encodes the whole name or, when it is plain,
 * quotes it where special characters require that.
 */
#include "mvbase/news/mime_words.h"

#include <algorithm>
#include <cstdint>

#include "mvbase/charset.h"

namespace mv {
namespace {

// "=?UTF-8?Q?" and "?=" around the encoded text of a word.
constexpr size_t kWordFrame = 12;
constexpr size_t kLongestPlainWord = 900;

bool isPrintableAscii(unsigned char c) { return c >= 0x20 && c <= 0x7E; }

// The bytes that Q encoding keeps as they are: those allowed in an
// encoded-word within a phrase, and so anywhere.
bool isQSafe(unsigned char c) {
  // "=", "?" and "_" must stay out of this set: they are syntax inside a Q word, and a bare "_"
  // would be read back as a blank.
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '!' || c == '*' ||
         c == '+' || c == '-' || c == '/';
}

size_t qLength(unsigned char c) { return c == ' ' || isQSafe(c) ? 1 : 3; }
size_t qLength(std::string_view bytes) {
  size_t n = 0;
  for (unsigned char c : bytes) n += qLength(c);
  return n;
}
size_t bLength(size_t bytes) { return (bytes + 2) / 3 * 4; }

void appendQ(std::string& out, std::string_view bytes) {
  static const char kHex[] = "0123456789ABCDEF";
  for (unsigned char c : bytes) {
    if (c == ' ') {
      out += '_';
    } else if (isQSafe(c)) {
      out += static_cast<char>(c);
    } else {
      out += '=';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
}

void appendB(std::string& out, std::string_view bytes) {
  static const char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (size_t i = 0; i < bytes.size(); i += 3) {
    // Bytes missing from the last group count as zero bits and show as "=": the single byte "A"
    // (0x41) gives "QQ==".
    uint32_t group = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) group |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) group |= static_cast<unsigned char>(bytes[i + 2]);
    out += kBase64[(group >> 18) & 63];
    out += kBase64[(group >> 12) & 63];
    out += i + 1 < bytes.size() ? kBase64[(group >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? kBase64[group & 63] : '=';
  }
}

// All of `text` as encoded-words separated by single blanks, cut between UTF-8
// characters so that each word stays within kEncodedWordLength.
std::string encodeAll(std::string_view text) {
  // The shorter form wins, Q on a tie: "Jörgen" takes 11 characters in Q against 12 in B, while
  // "Jörg" takes 9 against 8 and goes out in B.
  const bool q = qLength(text) <= bLength(text.size());
  const size_t room = kEncodedWordLength - kWordFrame;
  std::string out;
  auto flush = [&](std::string_view word) {
    if (!out.empty()) out += ' ';
    out += q ? "=?UTF-8?Q?" : "=?UTF-8?B?";
    q ? appendQ(out, word) : appendB(out, word);
    out += "?=";
  };
  size_t start = 0;
  size_t used = 0;  // Q characters of the word so far
  for (size_t i = 0; i < text.size();) {
    size_t n = utf8CharacterLength(text.substr(i));
    size_t cost = q ? qLength(text.substr(i, n)) : 0;
    // Q costs add up per character, but base64 grows in steps of 4 per 3 bytes, so its length is
    // worked out anew for the whole piece.
    bool fits = q ? used + cost <= room : bLength(i + n - start) <= room;
    if (!fits) {
      flush(text.substr(start, i - start));
      start = i;
      used = 0;
    }
    used += cost;
    i += n;
  }
  flush(text.substr(start));
  return out;
}

bool needsEncoding(std::string_view word) {
  // A literal "=?" is encoded too, so that a reader does not take it for the start of an encoded
  // word.
  if (word.size() > kLongestPlainWord || word.find("=?") != std::string_view::npos) return true;
  for (unsigned char c : word)
    if (!isPrintableAscii(c)) return true;
  return false;
}

bool isSpecial(char c) { return std::string_view("()<>[]:;@\\,.\"").find(c) != std::string_view::npos; }

}  // namespace

std::string encodedWords(std::string_view utf8) {
  size_t first = std::string_view::npos;
  size_t lastEnd = 0;
  for (size_t start = 0; start < utf8.size();) {
    size_t end = std::min(utf8.find(' ', start), utf8.size());
    if (end > start && needsEncoding(utf8.substr(start, end - start))) {
      if (first == std::string_view::npos) first = start;
      lastEnd = end;
    }
    start = end + 1;
  }
  if (first == std::string_view::npos) return std::string(utf8);
  std::string out(utf8.substr(0, first));
  // Plain words inside the span are encoded along with it, since readers drop blanks between
  // neighbouring encoded words. In "Re: Grüße an Jörg bald" the span is "Grüße an Jörg", its
  // blanks kept inside the encoded text, while "Re: " and " bald" stay as they are.
  out += encodeAll(utf8.substr(first, lastEnd - first));
  out += utf8.substr(lastEnd);
  return out;
}

std::string displayName(std::string_view utf8) {
  if (utf8.empty()) return "";
  // Encoded-words only as whole words of the phrase: all of it or none.
  if (encodedWords(utf8) != utf8) return encodeAll(utf8);
  // A name such as "J. Doe" needs the quotes because of its dot.
  if (std::none_of(utf8.begin(), utf8.end(), isSpecial)) return std::string(utf8);
  std::string quoted = "\"";
  for (char c : utf8) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + '"';
}

}  // namespace mv
