#include "mvbase/news/mime_decoding.h"

#include <optional>
#include <vector>

#include "common/cp437_upper_case.h"
#include "platform/charset_conversion.h"

namespace mv {
namespace {

constexpr size_t kMaxCharsetName = 40;

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// A name made only of letters, digits and the given punctuation, short enough
// to be one: what may be shown in a refusal or handed to iconv.
bool plainName(std::string_view name, std::string_view punctuation) {
  if (name.empty() || name.size() > kMaxCharsetName) return false;
  for (char c : name) {
    bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!alnum && punctuation.find(c) == std::string_view::npos) return false;
  }
  return true;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "=XX" at `text[i]` as its byte, -1 when it is no such escape.
int escapedByte(std::string_view text, size_t i) {
  if (i + 2 >= text.size()) return -1;
  int high = hexValue(text[i + 1]), low = hexValue(text[i + 2]);
  return high < 0 || low < 0 ? -1 : high * 16 + low;
}

int base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// The bytes of a base64 text; line ends and blanks between its characters
// pass, anything after the padding is ignored. Nothing when a character is
// not of the alphabet or the characters leave a lone one over.
std::optional<std::string> decodeBase64(std::string_view text) {
  std::string bytes;
  uint32_t bits = 0;
  int held = 0;
  size_t count = 0;
  for (char c : text) {
    if (c == '=') break;
    if (isBlank(c) || c == '\r' || c == '\n') continue;
    int value = base64Value(c);
    if (value < 0) return std::nullopt;
    bits = (bits << 6) | static_cast<uint32_t>(value);
    held += 6;
    ++count;
    if (held >= 8) {
      held -= 8;
      bytes += static_cast<char>((bits >> held) & 0xFF);
    }
  }
  if (count % 4 == 1) return std::nullopt;
  return bytes;
}

// Quoted-printable: "=XX" escapes, "=" at a line's end joins it to the next,
// blanks at a line's end are the transport's and go; an "=" that starts no
// escape stays as it is.
std::string decodeQuotedPrintable(std::string_view text) {
  std::string bytes;
  while (!text.empty()) {
    size_t end = text.find('\n');
    bool lineEnd = end != std::string_view::npos;
    std::string_view line = text.substr(0, lineEnd ? end : text.size());
    text.remove_prefix(lineEnd ? end + 1 : text.size());
    while (!line.empty() && (line.back() == '\r' || isBlank(line.back()))) line.remove_suffix(1);
    bool soft = line.ends_with('=');
    if (soft) line.remove_suffix(1);
    for (size_t i = 0; i < line.size(); ++i) {
      int byte = line[i] == '=' ? escapedByte(line, i) : -1;
      if (byte < 0) {
        bytes += line[i];
        continue;
      }
      bytes += static_cast<char>(byte);
      i += 2;
    }
    if (lineEnd && !soft) bytes += '\n';
  }
  return bytes;
}

// Q encoding of a header word: quoted-printable with "_" for a blank.
std::string decodeQWord(std::string_view text) {
  std::string bytes;
  for (size_t i = 0; i < text.size(); ++i) {
    int byte = text[i] == '=' ? escapedByte(text, i) : -1;
    if (byte >= 0) {
      bytes += static_cast<char>(byte);
      i += 2;
    } else {
      bytes += text[i] == '_' ? ' ' : text[i];
    }
  }
  return bytes;
}

size_t oneByte(std::string_view) { return 1; }

// Whether `text` is UTF-8 in its strict form: each character in its shortest
// form, no surrogate, nothing above U+10FFFF.
bool isStrictUtf8(std::string_view text) {
  constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};  // by sequence length
  for (size_t i = 0; i < text.size();) {
    auto lead = static_cast<unsigned char>(text[i]);
    size_t length = lead < 0x80   ? 1
                    : lead < 0xC0 ? 0
                    : lead < 0xE0 ? 2
                    : lead < 0xF0 ? 3
                    : lead < 0xF8 ? 4
                                  : 0;
    if (length == 0 || i + length > text.size()) return false;
    char32_t code = length == 1 ? lead : lead & (0x7Fu >> length);
    for (size_t k = 1; k < length; ++k) {
      auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3Fu);
    }
    if (code < kLeast[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    i += length;
  }
  return true;
}

// The conversion through iconv; nullopt when a byte sequence does not convert.
// What it gives is checked too: glibc passes UTF-8 forms of code points above
// U+10FFFF through from UTF-8, which no later reader takes.
std::optional<std::string> convertedToUtf8(std::string_view bytes, CharsetConversion& conversion) {
  size_t replaced = 0;
  std::string text = conversion.convert(bytes, oneByte, replaced);
  if (replaced != 0 || !isStrictUtf8(text)) return std::nullopt;
  return text;
}

// A piece of a header value: the bytes of an encoded word with its charset,
// or raw bytes (no charset).
struct HeaderPiece {
  std::string bytes;
  std::string charset;
  bool encoded = false;
};

// The first place at or after a position where `find` finds what it seeks,
// for positions that only grow: each part of the value is searched once, so
// that trying every "=?" of a long value as an encoded word stays linear.
class ForwardSearch {
 public:
  using Find = size_t (*)(std::string_view value, size_t at);
  ForwardSearch(std::string_view value, Find find) : value_(value), find_(find) {}
  size_t from(size_t at) {
    if (at < searchedFrom_ || (found_ != std::string_view::npos && found_ < at)) {
      found_ = find_(value_, at);
      searchedFrom_ = at;
    }
    return found_;
  }

 private:
  std::string_view value_;
  Find find_;
  size_t searchedFrom_ = std::string_view::npos;
  size_t found_ = std::string_view::npos;
};

size_t wordEnd(std::string_view value, size_t at) { return value.find("?=", at); }
size_t blankAt(std::string_view value, size_t at) { return value.find_first_of(" \t", at); }

// Where encoded words of one header value end, and its blanks (which no
// encoded word holds).
struct WordBounds {
  explicit WordBounds(std::string_view value) : ends(value, wordEnd), blanks(value, blankAt) {}
  ForwardSearch ends, blanks;
};

// The encoded word "=?charset?Q|B?text?=" that starts at `value[at]`, its
// length in `length`; nullopt when none starts there or it does not decode.
std::optional<HeaderPiece> encodedWord(std::string_view value, size_t at, WordBounds& bounds,
                                       size_t& length) {
  if (value.substr(at, 2) != "=?") return std::nullopt;
  size_t charsetEnd = value.find('?', at + 2);
  if (charsetEnd == std::string_view::npos || charsetEnd + 2 >= value.size() || value[charsetEnd + 2] != '?')
    return std::nullopt;
  size_t textEnd = bounds.ends.from(charsetEnd + 3);
  if (textEnd == std::string_view::npos || bounds.blanks.from(charsetEnd + 3) < textEnd) return std::nullopt;
  std::string_view charset = value.substr(at + 2, charsetEnd - at - 2);
  std::string_view text = value.substr(charsetEnd + 3, textEnd - charsetEnd - 3);
  charset = charset.substr(0, charset.find('*'));  // RFC 2231 language suffix
  char encoding = value[charsetEnd + 1];
  HeaderPiece piece{"", std::string(charset), true};
  if (encoding == 'Q' || encoding == 'q') {
    piece.bytes = decodeQWord(text);
  } else if (encoding == 'B' || encoding == 'b') {
    std::optional<std::string> bytes = decodeBase64(text);
    if (!bytes) return std::nullopt;
    piece.bytes = std::move(*bytes);
  } else {
    return std::nullopt;
  }
  length = textEnd + 2 - at;
  return piece;
}

// The pieces of a header value; neighbouring encoded words in one charset
// are one piece, so that a character split between two words stays whole, and
// blanks between encoded words are gone.
std::vector<HeaderPiece> headerPieces(std::string_view value) {
  std::vector<HeaderPiece> pieces;
  std::string raw;
  WordBounds bounds(value);
  for (size_t i = 0; i < value.size();) {
    size_t length = 0;
    std::optional<HeaderPiece> word = value[i] == '=' ? encodedWord(value, i, bounds, length) : std::nullopt;
    if (!word) {
      raw += value[i++];
      continue;
    }
    bool afterWord = !pieces.empty() && pieces.back().encoded;
    if (!raw.empty() && !(afterWord && trimmedText(raw).empty())) pieces.push_back({raw, "", false});
    raw.clear();
    i += length;
    if (!pieces.empty() && pieces.back().encoded &&
        asciiLowerCase(pieces.back().charset) == asciiLowerCase(word->charset))
      pieces.back().bytes += word->bytes;
    else pieces.push_back(std::move(*word));
  }
  if (!raw.empty()) pieces.push_back({raw, "", false});
  return pieces;
}

}  // namespace

std::string_view trimmedText(std::string_view text) {
  auto space = [](char c) { return isBlank(c) || c == '\r' || c == '\n'; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return text;
}

std::string asciiLowerCase(std::string_view text) {
  std::string lower(text);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lower;
}

std::string ContentType::parameter(const std::string& name) const {
  auto found = parameters.find(name);
  return found == parameters.end() ? "" : found->second;
}

Decoded charsetToUtf8(std::string_view bytes, std::string_view charset) {
  std::string name = asciiLowerCase(trimmedText(charset));
  if (name.empty() || name == "us-ascii" || name == "ascii") {
    CharsetConversion utf8("UTF-8", "UTF-8");
    if (std::optional<std::string> text = convertedToUtf8(bytes, utf8)) return {*text, ""};
    name = "iso-8859-1";
  }
  if (!plainName(name, "-_.:")) return {"", "the character set it names is not known: post in UTF-8"};
  CharsetConversion conversion("UTF-8", upperCase(name).c_str());
  if (!conversion.ok()) return {"", "the character set \"" + name + "\" is not known: post in UTF-8"};
  std::optional<std::string> text = convertedToUtf8(bytes, conversion);
  if (!text) return {"", "the text is not valid " + upperCase(name)};
  return {*text, ""};
}

Decoded decodeHeaderText(std::string_view value, std::string_view rawCharset) {
  std::string text;
  for (const HeaderPiece& piece : headerPieces(value)) {
    Decoded decoded = charsetToUtf8(piece.bytes, piece.encoded ? piece.charset : "utf-8");
    if (!piece.encoded && !decoded.ok()) decoded = charsetToUtf8(piece.bytes, rawCharset);
    if (!decoded.ok()) return decoded;
    text += decoded.text;
  }
  return {text, ""};
}

Decoded decodeTransferEncoding(std::string_view body, std::string_view encoding) {
  std::string name = asciiLowerCase(trimmedText(encoding));
  if (name.empty() || name == "7bit" || name == "8bit") return {std::string(body), ""};
  if (name == "quoted-printable") return {decodeQuotedPrintable(body), ""};
  if (name == "base64") {
    if (std::optional<std::string> bytes = decodeBase64(body)) return {*bytes, ""};
    return {"", "the base64 text of the article is broken"};
  }
  if (name == "binary") return {"", "the binary transfer encoding is not accepted: post text"};
  return {"", plainName(name, "-_.") ? "the transfer encoding \"" + name + "\" is not known"
                                     : std::string("the transfer encoding it names is not known")};
}

ContentType parseContentType(std::string_view value) {
  ContentType type;
  size_t semicolon = value.find(';');
  std::string media = asciiLowerCase(trimmedText(value.substr(0, semicolon)));
  size_t slash = media.find('/');
  type.type = asciiLowerCase(trimmedText(media.substr(0, slash)));
  type.subtype = slash == std::string::npos
                     ? ""
                     : asciiLowerCase(trimmedText(std::string_view(media).substr(slash + 1)));
  std::string_view rest = semicolon == std::string_view::npos ? "" : value.substr(semicolon + 1);
  while (!rest.empty()) {
    size_t equals = rest.find('=');
    if (equals == std::string_view::npos) break;
    std::string name = asciiLowerCase(trimmedText(rest.substr(0, equals)));
    rest = trimmedText(rest.substr(equals + 1));
    std::string parameter;
    if (rest.starts_with('"')) {
      size_t i = 1;
      for (; i < rest.size() && rest[i] != '"'; ++i) {
        if (rest[i] == '\\' && i + 1 < rest.size()) ++i;
        parameter += rest[i];
      }
      rest.remove_prefix(std::min(i + 1, rest.size()));
      size_t next = rest.find(';');
      rest.remove_prefix(next == std::string_view::npos ? rest.size() : next + 1);
    } else {
      size_t next = rest.find(';');
      parameter = trimmedText(rest.substr(0, next));
      rest.remove_prefix(next == std::string_view::npos ? rest.size() : next + 1);
    }
    type.parameters.emplace(name, parameter);
  }
  return type;
}

}  // namespace mv
