#include "mvbase/news/posted_article.h"

#include <algorithm>
#include <charconv>

#include "common/cp437_upper_case.h"
#include "mvbase/message_text.h"
#include "mvbase/news/mime_decoding.h"

namespace mv {
namespace {

constexpr char kNulRefusal[] = "a line of the article holds a NUL character";
constexpr char kNoText[] = "the article has no text";

// Why the article is refused; thrown inside the parse, returned by it.
struct Refusal {
  std::string reason;
};

[[noreturn]] void refuse(std::string reason) { throw Refusal{std::move(reason)}; }

bool blankLine(std::string_view line) { return trimmedText(line).empty(); }

// The header fields by lower-case name, in their order, unfolded.
class HeaderFields {
 public:
  void add(std::string_view line) {
    size_t colon = line.find(':');
    std::string_view name = colon == std::string_view::npos ? "" : line.substr(0, colon);
    if (name.empty() || name.find_first_of(" \t") != std::string_view::npos)
      refuse("a header line of the article is not of the form Name: value");
    fields_.emplace_back(asciiLowerCase(name), std::string(trimmedText(line.substr(colon + 1))));
  }
  // The first field of that name, empty when there is none.
  std::string first(std::string_view name) const {
    for (const auto& [field, value] : fields_)
      if (field == name) return value;
    return "";
  }
  bool has(std::string_view name) const {
    for (const auto& field : fields_)
      if (field.first == name) return true;
    return false;
  }
  // Every field of that name, joined by commas.
  std::string joined(std::string_view name) const {
    std::string all;
    for (const auto& [field, value] : fields_)
      if (field == name) all.append(all.empty() ? "" : ",").append(value);
    return all;
  }

 private:
  std::vector<std::pair<std::string, std::string>> fields_;
};

// The article's header fields and its body: what follows the first empty
// line. A line that begins with a blank continues the field before it.
struct ArticleParts {
  HeaderFields fields;
  std::string_view body;
};

ArticleParts splitArticle(std::string_view article) {
  ArticleParts parts;
  std::string field;
  for (size_t at = 0; at < article.size();) {
    size_t end = article.find('\n', at);
    if (end == std::string_view::npos) break;
    std::string_view line = article.substr(at, end - at);
    if (line.ends_with('\r')) line.remove_suffix(1);
    at = end + 1;
    if (!line.empty() && (line[0] == ' ' || line[0] == '\t') && !field.empty()) {
      field += line;
      continue;
    }
    if (!field.empty()) parts.fields.add(field);
    if (line.empty()) {
      parts.body = article.substr(at);
      return parts;
    }
    field = line;
  }
  refuse(kNoText);
}

// A header value in UTF-8, control characters as blanks.
std::string headerText(std::string_view value, std::string_view rawCharset) {
  Decoded decoded = decodeHeaderText(value, rawCharset);
  if (!decoded.ok()) refuse(decoded.refusal);
  for (char& c : decoded.text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  return std::string(trimmedText(decoded.text));
}

// Printable ASCII without blanks, as group names and Message-IDs are.
bool printableWord(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c > ' ' && c <= '~'; });
}

std::string oneGroup(std::string_view newsgroups) {
  std::vector<std::string> groups;
  while (!newsgroups.empty()) {
    size_t comma = newsgroups.find(',');
    std::string group = asciiLowerCase(trimmedText(newsgroups.substr(0, comma)));
    newsgroups.remove_prefix(comma == std::string_view::npos ? newsgroups.size() : comma + 1);
    if (!printableWord(group))
      refuse("a newsgroup name holds a blank or a character that is not printable ASCII");
    if (!group.empty() && std::find(groups.begin(), groups.end(), group) == groups.end())
      groups.push_back(group);
  }
  if (groups.empty()) refuse("the article names no newsgroup");
  if (groups.size() > 1) refuse("crossposting is not supported: post to one group");
  return groups[0];
}

ContentType acceptedType(const HeaderFields& fields) {
  if (!fields.has("content-type")) return ContentType();
  ContentType type = parseContentType(fields.first("content-type"));
  if (type.type == "text" && type.subtype == "plain") return type;
  if (type.type == "text" && type.subtype == "html")
    refuse("HTML articles are not accepted: post plain text");
  if (type.type == "multipart")
    refuse("articles in several parts (attachments, an HTML copy) are not accepted: post plain text only");
  if (type.type == "message") refuse("forwarded messages (message/...) are not accepted: post plain text");
  refuse("only plain text (text/plain) is accepted");
}

// A quoted string without its quotes and backslashes; other text as it is.
std::string unquoted(std::string_view text) {
  text = trimmedText(text);
  if (text.size() < 2 || !text.starts_with('"') || !text.ends_with('"')) return std::string(text);
  std::string plain;
  for (size_t i = 1; i + 1 < text.size(); ++i) {
    if (text[i] == '\\' && i + 2 < text.size()) ++i;
    plain += text[i];
  }
  return plain;
}

// The first `c` outside a quoted string, npos when none.
size_t outsideQuotes(std::string_view text, char c) {
  bool quoted = false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && quoted) ++i;
    else if (text[i] == '"') quoted = !quoted;
    else if (text[i] == c && !quoted) return i;
  }
  return std::string_view::npos;
}

// The display name of "Name <address>" or "address (Name)", else the local
// part of the address.
std::string authorName(std::string_view from, std::string_view rawCharset) {
  std::string_view name, address = from;
  if (size_t angle = outsideQuotes(from, '<'); angle != std::string_view::npos) {
    name = from.substr(0, angle);
    address = from.substr(angle + 1);
    address = address.substr(0, address.find('>'));
  } else if (size_t paren = outsideQuotes(from, '('); paren != std::string_view::npos) {
    address = from.substr(0, paren);
    name = from.substr(paren + 1);
    name = name.substr(0, name.rfind(')'));
  }
  std::string display = headerText(unquoted(name), rawCharset);
  if (!display.empty()) return display;
  address = trimmedText(address);
  return headerText(unquoted(address.substr(0, address.rfind('@'))), rawCharset);
}

// The Message-IDs of a References value: each "<...>" without a "<" inside;
// what is no Message-ID is passed over.
std::vector<std::string> messageIds(std::string_view references) {
  std::vector<std::string> ids;
  size_t from = 0;
  for (size_t close = references.find('>'); close != std::string_view::npos;
       from = close + 1, close = references.find('>', from)) {
    size_t open = references.substr(from, close - from).rfind('<');
    if (open == std::string_view::npos) continue;
    std::string_view text = references.substr(from + open + 1, close - from - open - 1);
    if (!text.empty() && printableWord(text)) ids.push_back("<" + std::string(text) + ">");
  }
  return ids;
}

// A line of format=flowed text: its quote depth and its content without the
// quote marks and the space that stuffing put in front.
struct FlowedLine {
  size_t depth = 0;
  std::string_view content;
};

FlowedLine flowedLine(std::string_view line) {
  FlowedLine f;
  while (f.depth < line.size() && line[f.depth] == '>') ++f.depth;
  f.content = line.substr(f.depth);
  if (f.content.starts_with(' ')) f.content.remove_prefix(1);
  return f;
}

// Flowed lines (ending in a blank, the signature line "-- " aside) joined to
// the next of the same quote depth into one paragraph line; with delsp the
// blank at the joint goes. Quoted lines get their marks back with one blank.
std::vector<std::string> unflowed(const std::vector<std::string>& lines, bool delsp) {
  std::vector<std::string> joined;
  bool open = false;
  size_t openDepth = 0;
  for (const std::string& line : lines) {
    FlowedLine f = flowedLine(line);
    bool flowed = f.content != "-- " && f.content.ends_with(' ');
    std::string_view content = flowed && delsp ? f.content.substr(0, f.content.size() - 1) : f.content;
    if (open && f.depth == openDepth) {
      joined.back() += content;
    } else {
      std::string quoted(f.depth, '>');
      if (f.depth > 0 && !content.empty()) quoted += ' ';
      joined.push_back(quoted.append(content));
    }
    open = flowed;
    openDepth = f.depth;
  }
  return joined;
}

std::vector<std::string> bodyLines(std::string_view body, const HeaderFields& fields,
                                   const ContentType& type) {
  Decoded bytes = decodeTransferEncoding(body, fields.first("content-transfer-encoding"));
  if (!bytes.ok()) refuse(bytes.refusal);
  Decoded text = charsetToUtf8(bytes.text, type.parameter("charset"));
  if (!text.ok()) refuse(text.refusal);
  if (text.text.find('\0') != std::string::npos) refuse(kNulRefusal);
  std::vector<std::string> lines = textLines(text.text);
  // Flowed text loses its stuffing blanks first: " ^A..." is a line that
  // begins with ^A too.
  if (asciiLowerCase(type.parameter("format")) == "flowed")
    lines = unflowed(lines, asciiLowerCase(type.parameter("delsp")) == "yes");
  for (const std::string& line : lines)
    if (line.starts_with('\x01'))
      refuse("a line of the text begins with the control character ^A, which FidoNet takes for a kludge");
  while (!lines.empty() && blankLine(lines.back())) lines.pop_back();
  if (lines.empty()) refuse(kNoText);
  return lines;
}

PostedArticle parsed(std::string_view article) {
  if (article.find('\0') != std::string_view::npos) refuse(kNulRefusal);
  ArticleParts parts = splitArticle(article);
  const HeaderFields& fields = parts.fields;
  PostedArticle post;
  post.newsgroup = oneGroup(fields.joined("newsgroups"));
  ContentType type = acceptedType(fields);
  std::string charset = type.parameter("charset");
  post.lines = bodyLines(parts.body, fields, type);
  post.subject = headerText(fields.first("subject"), charset);
  if (post.subject.empty()) refuse("the article has no Subject");
  post.fromName = authorName(fields.first("from"), charset);
  post.references = messageIds(fields.first("references"));
  post.userAgent = headerText(
      fields.has("user-agent") ? fields.first("user-agent") : fields.first("x-newsreader"), charset);
  post.organization = headerText(fields.first("organization"), charset);
  return post;
}

// A number of the address up to 65535, `text` taken past it; nullopt for none.
std::optional<uint16_t> addressPart(std::string_view& text) {
  unsigned value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || value > 0xFFFF) return std::nullopt;
  text.remove_prefix(static_cast<size_t>(end - text.data()));
  return static_cast<uint16_t>(value);
}

}  // namespace

std::variant<PostedArticle, std::string> parsePostedArticle(std::string_view article) {
  try {
    return parsed(article);
  } catch (const Refusal& refusal) {
    return refusal.reason;
  }
}

bool takeNetmailAddressee(PostedArticle& post) {
  if (post.lines.empty()) return false;
  std::string_view line = post.lines[0];
  if (upperCase(line.substr(0, 3)) != "TO:") return false;
  line.remove_prefix(3);
  size_t comma = line.rfind(',');
  if (comma == std::string_view::npos) return false;
  std::string_view name = trimmedText(line.substr(0, comma)), address = trimmedText(line.substr(comma + 1));
  if (name.empty() || !parseNetmailAddress(address)) return false;
  post.toName = name;
  post.toAddress = address;
  bool emptyAfter = post.lines.size() > 1 && blankLine(post.lines[1]);
  post.lines.erase(post.lines.begin(), post.lines.begin() + (emptyAfter ? 2 : 1));
  return true;
}

std::optional<NetAddress> parseNetmailAddress(std::string_view text) {
  NetAddress address;
  std::optional<uint16_t> zone = addressPart(text);
  if (!zone || *zone == 0 || !text.starts_with(':')) return std::nullopt;
  text.remove_prefix(1);
  std::optional<uint16_t> net = addressPart(text);
  if (!net || !text.starts_with('/')) return std::nullopt;
  text.remove_prefix(1);
  std::optional<uint16_t> node = addressPart(text);
  if (!node) return std::nullopt;
  address = {*zone, *net, *node, 0};
  if (text.empty()) return address;
  if (!text.starts_with('.')) return std::nullopt;
  text.remove_prefix(1);
  std::optional<uint16_t> point = addressPart(text);
  if (!point || !text.empty()) return std::nullopt;
  address.point = *point;
  return address;
}

}  // namespace mv
