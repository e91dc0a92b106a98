#include "mvbase/news/article.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "common/date_names.h"
#include "mvbase/charset.h"
#include "mvbase/message_text.h"
#include "mvbase/news/fnv_hash.h"
#include "mvbase/news/mime_decoding.h"
#include "mvbase/news/mime_words.h"
#include "mvbase/shown_date.h"
#include "platform/clock.h"

namespace mv {
namespace {

constexpr size_t kFoldWidth = 78;  // header lines are folded to this where they can be
constexpr size_t kFlowWidth = 79;  // longer body lines are wrapped as flowed text
constexpr size_t npos = std::string_view::npos;

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isAlnum(char c) { return isDigit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return asciiLowerCase(a) == asciiLowerCase(b);
}

// --- FidoNet addresses

struct FtnAddress {
  NetAddress at;
  std::string domain;  // lower case, empty when the address names none
};

bool take(std::string_view& rest, char c) {
  if (!rest.starts_with(c)) return false;
  rest.remove_prefix(1);
  return true;
}

bool take(std::string_view& rest, std::string_view mark) {
  if (!rest.starts_with(mark)) return false;
  rest.remove_prefix(mark.size());
  return true;
}

bool takeNumber(std::string_view& rest, uint16_t& number) {
  size_t n = 0;
  unsigned value = 0;
  while (n < rest.size() && n <= 5 && isDigit(rest[n])) value = value * 10 + (rest[n++] - '0');
  if (n == 0 || n > 5 || value > 65535) return false;
  number = static_cast<uint16_t>(value);
  rest.remove_prefix(n);
  return true;
}

// A domain that may stand in a host name: labels of letters, digits and "-".
bool isDomain(std::string_view d) {
  if (d.empty() || d.size() > 63 || d.front() == '.' || d.back() == '.' || d.find("..") != npos) return false;
  for (char c : d)
    if (!isAlnum(c) && c != '-' && c != '.') return false;
  return true;
}

// [zone:]net/node[.point][@domain], nothing else; zone 0 when it has none.
// Points of a point net often write their address without a zone.
std::optional<FtnAddress> parseAddress(std::string_view text) {
  FtnAddress a;
  if (!takeNumber(text, a.at.net)) return std::nullopt;
  if (take(text, ':')) {
    a.at.zone = a.at.net;
    if (!takeNumber(text, a.at.net)) return std::nullopt;
  }
  if (!take(text, '/') || !takeNumber(text, a.at.node)) return std::nullopt;
  if (take(text, '.') && !takeNumber(text, a.at.point)) return std::nullopt;
  if (take(text, '@')) {
    if (!isDomain(text)) return std::nullopt;
    a.domain = asciiLowerCase(text);
    text = {};
  }
  if (!text.empty()) return std::nullopt;
  return a;
}

// "p7.f12.n250.z2.fidonet"; no "z" label for zone 0, an address without a
// zone ("f7.n3250.fidonet"), so that the name never claims a zone it was not
// given.
std::string hostName(const NetAddress& a, std::string_view domain) {
  // Appended piece by piece: g++ 12 at -O3 warns falsely about a literal
  // joined to a string on its left.
  std::string host;
  if (a.point != 0) host.append("p").append(std::to_string(a.point)).append(".");
  host.append("f").append(std::to_string(a.node)).append(".n").append(std::to_string(a.net));
  if (a.zone != 0) host.append(".z").append(std::to_string(a.zone));
  return host.append(".").append(domain);
}

std::string hostName(const FtnAddress& a) { return hostName(a.at, a.domain.empty() ? "fidonet" : a.domain); }

bool isHex(std::string_view text) {
  for (char c : text)
    if (!isDigit(c) && !((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  return true;
}

// The address in the "(...)" that ends an origin line's text; empty when none.
std::string_view originAddress(std::string_view origin) {
  origin = trimmedText(origin);
  size_t open = origin.rfind('(');
  if (!origin.ends_with(')') || open == npos) return {};
  return trimmedText(origin.substr(open + 1, origin.size() - open - 2));
}

// The index of the text's last origin line; nullopt when none.
std::optional<size_t> originLine(const std::vector<std::string>& lines) {
  for (size_t i = lines.size(); i-- > 0;) {
    std::string_view line = trimmedText(lines[i]);
    if (line.starts_with("* Origin:")) return i;
  }
  return std::nullopt;
}

// The text after "* Origin:".
std::string_view afterOriginMark(std::string_view line) {
  line = trimmedText(line);
  take(line, "* Origin:");
  return line;
}

// --- dates

int daysInMonth(int year, int month) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

// 0 for Sunday.
int weekday(int year, int month, int day) {
  static const int kOffsets[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
  if (month < 3) --year;
  return (year + year / 4 - year / 100 + year / 400 + kOffsets[month - 1] + day) % 7;
}

// Minutes east of UTC from a TZUTC value: [+|-]HHMM or HMM.
std::optional<int> tzutcMinutes(std::string_view value) {
  value = trimmedText(value);
  int sign = 1;
  if (take(value, '-')) sign = -1;
  else take(value, '+');
  if (value.size() < 3 || value.size() > 4) return std::nullopt;
  int n = 0;
  for (char c : value) {
    if (!isDigit(c)) return std::nullopt;
    n = n * 10 + (c - '0');
  }
  if (n / 100 > 14 || n % 100 > 59) return std::nullopt;
  return sign * (n / 100 * 60 + n % 100);
}

// The seconds of a date text's "HH:MM:SS", 0 when it has none.
int secondsOf(std::string_view text) {
  size_t colon = text.find(':');
  if (colon == npos || colon + 5 >= text.size() || text[colon + 3] != ':' || !isDigit(text[colon + 4]) ||
      !isDigit(text[colon + 5]))
    return 0;
  int seconds = (text[colon + 4] - '0') * 10 + (text[colon + 5] - '0');
  return seconds < 60 ? seconds : 0;
}

std::string rfc5322Date(const std::optional<WrittenAt>& at, int second, std::string_view tzutc) {
  if (!at || at->day > daysInMonth(at->year, at->month)) return kUnknownArticleDate;
  std::optional<int> zone = tzutcMinutes(tzutc);
  int offset = zone ? *zone : localUtcOffsetMinutes(at->year, at->month, at->day, at->hour, at->minute);
  int magnitude = offset < 0 ? -offset : offset;
  char text[48];
  std::snprintf(text, sizeof text, "%.3s, %02d %s %04d %02d:%02d:%02d %c%02d%02d",
                kDayNames[weekday(at->year, at->month, at->day)], at->day, kMonthNames[at->month - 1],
                at->year, at->hour, at->minute, second, offset < 0 ? '-' : '+', magnitude / 60,
                magnitude % 60);
  return text;
}

// --- header lines

// Header text: tab, CR and LF as blanks, other control characters (also
// DEL and the C1 controls of UTF-8) dropped, blanks at both ends taken off.
std::string cleanHeaderText(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size(); ++i) {
    auto c = static_cast<unsigned char>(utf8[i]);
    if (c == '\t' || c == '\r' || c == '\n') {
      out += ' ';
    } else if (c == 0xC2 && i + 1 < utf8.size() && static_cast<unsigned char>(utf8[i + 1]) <= 0x9F &&
               static_cast<unsigned char>(utf8[i + 1]) >= 0x80) {
      ++i;
    } else if (c >= 0x20 && c != 0x7F) {
      out += static_cast<char>(c);
    }
  }
  return std::string(trimmedText(out));
}

// Unstructured header text from UTF-8: cleaned, 7-bit.
std::string headerValue(std::string_view utf8) { return encodedWords(cleanHeaderText(utf8)); }

// The place at or before `limit` where the line may be folded last (a blank
// after a non-blank), else the first one after it; npos when there is none.
size_t foldPoint(const std::string& line, size_t from, size_t limit) {
  size_t best = npos;
  for (size_t i = from; i < line.size(); ++i) {
    if (line[i] != ' ' || line[i - 1] == ' ') continue;
    if (i <= limit) best = i;
    else return best != npos ? best : i;
  }
  return best;
}

// Appends "Name: value" folded at blanks; `value` is 7-bit, not empty and has
// no blank at either end.
void addHeader(std::string& head, std::string_view name, std::string_view value) {
  std::string line;
  line.reserve(name.size() + 2 + value.size());
  line.append(name).append(": ").append(value);
  const size_t firstFold = name.size() + 3;  // some of the value stays on the first line
  size_t start = 0;
  while (line.size() - start > kFoldWidth) {
    size_t cut = foldPoint(line, std::max(start + 1, firstFold), start + kFoldWidth);
    if (cut == npos) break;
    head.append(line, start, cut - start).append("\r\n");
    start = cut;
  }
  head.append(line, start).append("\r\n");
}

bool isKludgeName(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name)
    if (!isAlnum(c) && c != '_' && c != '-') return false;
  return true;
}

// "NAME: value" or "NAME value" as X-FTN-NAME; the whole kludge as
// X-FTN-Kludge when its name is no plain name, it has no value, or it would
// pass for the X-FTN-To header.
void addKludge(std::string& head, std::string_view kludge) {
  take(kludge, '\x01');
  std::string_view name = kludge.substr(0, kludge.find_first_of(": "));
  std::string_view rest = kludge.substr(name.size());
  take(rest, ':');
  std::string value = headerValue(rest);
  if (isKludgeName(name) && !value.empty() && !equalsIgnoringCase(name, "To")) {
    addHeader(head, "X-FTN-" + std::string(name), value);
    return;
  }
  std::string whole = headerValue(kludge);
  if (!whole.empty()) addHeader(head, "X-FTN-Kludge", whole);
}

// --- From

bool isAtext(char c) { return isAlnum(c) || std::string_view("!#$%&'*+/=?^_`{|}~-").find(c) != npos; }

// The name as the local part of an address: blanks as ".", other characters
// outside atext dropped, no "." at the ends or twice in a row, at most the 64
// characters that a local part may have.
std::string localPart(std::string_view name) {
  constexpr size_t kLongest = 64;
  std::string out;
  for (char c : name) {
    if (c == ' ') c = '.';
    if (c == '.' ? out.empty() || out.back() == '.' : !isAtext(c)) continue;
    if (out.size() == kLongest) break;
    out += c;
  }
  while (!out.empty() && out.back() == '.') out.pop_back();
  return out.empty() ? "sysop" : out;
}

std::string mailbox(const std::string& nameUtf8, std::string_view address) {
  std::optional<FtnAddress> a = parseAddress(trimmedText(address));
  std::string spec = localPart(nameUtf8) + "@" + (a ? hostName(*a) : "fidonet.invalid");
  std::string display = displayName(nameUtf8);
  return display.empty() ? spec : display + " <" + spec + ">";
}

// --- body

// The text's lines and the header fields in UTF-8, converted in one go; they
// point into the buffer, so it is neither copied nor moved.
struct Converted {
  Converted() = default;
  Converted(const Converted&) = delete;
  Converted& operator=(const Converted&) = delete;

  std::string buffer;
  std::string_view fromName, toName, subject;
  std::vector<std::string_view> lines;
};

// `utf8` split at LF into the fields and `count` lines.
void split(std::string utf8, size_t count, Converted& out) {
  out.buffer = std::move(utf8);
  // NUL and CR come only from a field or an odd character set: never sent.
  std::erase_if(out.buffer, [](char c) { return c == '\0' || c == '\r'; });
  std::vector<std::string_view> pieces;
  pieces.reserve(count + 3);
  std::string_view rest(out.buffer);
  for (size_t lf; (lf = rest.find('\n')) != npos; rest.remove_prefix(lf + 1))
    pieces.push_back(rest.substr(0, lf));
  pieces.push_back(rest);
  pieces.resize(std::max(pieces.size(), size_t{3}));
  out.fromName = pieces[0];
  out.toName = pieces[1];
  out.subject = pieces[2];
  out.lines.assign(pieces.begin() + 3, pieces.end());
}

// Joins fields and lines with LF, converts once and splits again, so that
// line i of the result is line i of the text; a character set that turns
// other bytes into LF or LF into others gives way to code page 437.
void convertAll(const ArticleInput& in, const std::vector<std::string>& lines, Converted& out) {
  std::string joined;
  joined.reserve(in.text.size() + in.fromName.size() + in.toName.size() + in.subject.size() + 3);
  for (const std::string* field : {&in.fromName, &in.toName, &in.subject}) {
    for (char c : *field) joined += c == '\n' || c == '\r' ? ' ' : c;
    joined += '\n';
  }
  for (const std::string& line : lines) joined.append(line).append("\n");
  joined.pop_back();

  split(toUtf8(joined, textCharset(lines)), lines.size(), out);
  if (out.lines.size() != lines.size()) split(toUtf8(joined, "CP437"), lines.size(), out);
  out.lines.resize(lines.size());  // code page 437 keeps every LF as it is
}

// The pieces of a line cut after a run of blanks that follows a non-blank:
// each as long as it can be within kFlowWidth characters (or the shortest
// when no cut allows that).
void flowPieces(std::string_view line, std::vector<std::string_view>& pieces) {
  size_t start = 0;
  for (;;) {
    size_t chars = 0, best = npos, i = start;
    bool text = false;
    for (; i < line.size(); ++i) {
      if (line[i] != ' ' && text && line[i - 1] == ' ') {
        if (chars <= kFlowWidth) best = i;
        else break;
      }
      text = text || line[i] != ' ';
      chars += (static_cast<unsigned char>(line[i]) & 0xC0) != 0x80;
    }
    if (chars <= kFlowWidth && i == line.size()) best = npos;
    else if (best == npos && i < line.size()) best = i;
    if (best == npos) break;
    pieces.push_back(line.substr(start, best - start));
    start = best;
  }
  pieces.push_back(line.substr(start));
}

std::string_view withoutTrailingBlanks(std::string_view line) {
  while (line.ends_with(' ')) line.remove_suffix(1);
  return line;
}

struct Body {
  std::string text;
  uint32_t lines = 0;
  bool flowed = false;
};

void addOneBodyLine(Body& body, std::string_view line, bool stuff) {
  if (stuff && (line.starts_with(' ') || line.starts_with('>') || line.starts_with("From ")))
    body.text += ' ';
  body.text.append(line).append("\r\n");
  ++body.lines;
}

// A line longer than an article's line may be (998 octets, a space-stuffing
// blank included) has no blank to cut at: it is cut between characters.
void addBodyLine(Body& body, std::string_view line, bool stuff) {
  constexpr size_t kLongest = 997;
  while (line.size() > kLongest) {
    size_t cut = kLongest;
    while (cut > 1 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
    addOneBodyLine(body, line.substr(0, cut), stuff);
    line.remove_prefix(cut);
  }
  addOneBodyLine(body, line, stuff);
}

// The body lines: as they are when none is longer than kFlowWidth and can be
// cut; else format=flowed, every hard line without its trailing blanks (but
// the signature mark "-- "), long ones cut into soft-broken pieces, and lines
// space-stuffed as RFC 3676 asks.
Body renderBody(const std::vector<std::string_view>& lines) {
  Body body;
  std::vector<std::string_view> pieces;
  auto hardLine = [](std::string_view line) { return line == "-- " ? line : withoutTrailingBlanks(line); };
  for (std::string_view line : lines) {
    if (body.flowed || line.size() <= kFlowWidth || utf8Length(line) <= kFlowWidth) continue;
    pieces.clear();
    flowPieces(hardLine(line), pieces);
    body.flowed = pieces.size() > 1;
  }
  size_t size = 0;
  for (std::string_view line : lines) size += line.size() + 3;
  body.text.reserve(size);
  for (std::string_view line : lines) {
    if (!body.flowed) {
      addBodyLine(body, line, false);
      continue;
    }
    pieces.clear();
    flowPieces(hardLine(line), pieces);
    for (std::string_view piece : pieces) addBodyLine(body, piece, true);
  }
  return body;
}

}  // namespace

std::string hashHex(uint64_t hash) {
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return text;
}

std::string messageIdFromKludge(std::string_view value, std::string_view dupeSuffix) {
  value = trimmedText(value);
  size_t blank = value.find(' ');
  if (blank != npos) {
    std::optional<FtnAddress> address = parseAddress(value.substr(0, blank));
    std::string_view serial = trimmedText(value.substr(blank + 1));
    if (address && !serial.empty() && serial.size() <= 8 && isHex(serial))
      return "<" + asciiLowerCase(serial) + std::string(dupeSuffix) + "@" + hostName(*address) + ">";
  }
  return "<m." + hashHex(fnv1a64(value)) + std::string(dupeSuffix) + "@msgid.fidonet>";
}

std::string messageIdWithoutMsgid(std::string_view hash16, unsigned board, std::string_view dupeSuffix) {
  std::string where = board == 0 ? "netmail" : "board-" + std::to_string(board);
  return "<h." + std::string(hash16) + std::string(dupeSuffix) + "@" + where + ".merivond>";
}

std::string articleDate(std::string_view postDate, std::string_view postTime, std::string_view tzutc) {
  std::optional<WrittenAt> at = baseWrittenAt(postDate, postTime);
  if (!at) at = baseWrittenAt(postDate, "00:00");
  return rfc5322Date(at, 0, tzutc);
}

std::string articleDateFromFido(std::string_view fidoDateTime, std::string_view tzutc) {
  return rfc5322Date(fidoWrittenAt(fidoDateTime), secondsOf(fidoDateTime), tzutc);
}

std::string ftnHostName(const NetAddress& address) { return hostName(address, "fidonet"); }

std::string fromAddressOf(const std::vector<std::string>& lines, const std::string& fallback) {
  std::string msgid = kludgeValue(lines, "MSGID");
  std::string_view msgidAddress = std::string_view(msgid).substr(0, msgid.find(' '));
  std::optional<FtnAddress> fromMsgid = parseAddress(msgidAddress);
  if (std::optional<size_t> origin = originLine(lines)) {
    std::string_view address = originAddress(afterOriginMark(lines[*origin]));
    if (std::optional<FtnAddress> a = parseAddress(address)) {
      // An origin without a zone takes the MSGID's when both name the same system.
      bool sameSystem = fromMsgid && fromMsgid->at.net == a->at.net && fromMsgid->at.node == a->at.node &&
                        fromMsgid->at.point == a->at.point;
      bool completes = a->at.zone == 0 && sameSystem && fromMsgid->at.zone != 0;
      return std::string(completes ? msgidAddress : address);
    }
  }
  return fromMsgid ? std::string(msgidAddress) : fallback;
}

Article renderArticle(const ArticleInput& in) {
  std::vector<std::string> lines = textLines(in.text);
  Converted text;
  convertAll(in, lines, text);
  std::vector<std::string_view> bodyLines;
  bodyLines.reserve(lines.size());
  for (size_t i = 0; i < lines.size(); ++i)
    if (!isControlLine(lines[i])) bodyLines.push_back(text.lines[i]);
  Body body = renderBody(bodyLines);

  Article a;
  a.from = mailbox(cleanHeaderText(text.fromName), in.fromAddress);
  a.subject = headerValue(text.subject);
  if (a.subject.empty()) a.subject = "(no subject)";
  a.date = in.date.empty() ? kUnknownArticleDate : cleanHeaderText(in.date);
  a.messageId = cleanHeaderText(in.messageId);
  for (const std::string& id : in.references) {
    if (!a.references.empty()) a.references += ' ';
    a.references += cleanHeaderText(id);
  }

  std::string& head = a.head;
  head.reserve(1024 + in.text.size() / 4);
  const std::string host = cleanHeaderText(in.host), group = cleanHeaderText(in.groupName);
  addHeader(head, "Path", host + "!not-for-mail");
  addHeader(head, "From", a.from);
  addHeader(head, "Newsgroups", group);
  addHeader(head, "Subject", a.subject);
  addHeader(head, "Date", a.date);
  addHeader(head, "Message-ID", a.messageId);
  if (!a.references.empty()) addHeader(head, "References", a.references);
  if (std::optional<size_t> origin = originLine(lines)) {
    std::string_view line = afterOriginMark(text.lines[*origin]);
    std::string_view address = originAddress(line);
    if (!address.empty()) line = line.substr(0, line.rfind('('));
    std::string organization = headerValue(line);
    if (!organization.empty()) addHeader(head, "Organization", organization);
  }
  addHeader(head, "MIME-Version", "1.0");
  addHeader(head, "Content-Type",
            body.flowed ? "text/plain; charset=utf-8; format=flowed" : "text/plain; charset=utf-8");
  addHeader(head, "Content-Transfer-Encoding", "8bit");
  std::string to = headerValue(text.toName);
  if (!in.toAddress.empty()) to += (to.empty() ? "" : ", ") + cleanHeaderText(in.toAddress);
  if (!to.empty()) addHeader(head, "X-FTN-To", to);

  // Kludges in their order, then the SEEN-BY lines, then the PATH lines.
  std::vector<size_t> seenBy, path;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].starts_with("SEEN-BY:")) seenBy.push_back(i);
    else if (lines[i].starts_with("\x01PATH:")) path.push_back(i);
    else if (lines[i].starts_with('\x01')) addKludge(head, text.lines[i]);
  }
  for (size_t i : seenBy) {
    std::string_view line = text.lines[i];
    take(line, "SEEN-BY:");
    std::string value = headerValue(line);
    if (!value.empty()) addHeader(head, "X-FTN-SEEN-BY", value);
  }
  for (size_t i : path) addKludge(head, text.lines[i]);
  a.xref = host + " " + group + ":" + std::to_string(in.number);
  addHeader(head, "Xref", a.xref);

  a.body = std::move(body.text);
  a.lines = body.lines;
  a.bytes = static_cast<uint32_t>(head.size() + 2 + a.body.size());
  return a;
}

}  // namespace mv
