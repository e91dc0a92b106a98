// The parse of an article that a newsreader posts, and the netmail addressee
// taken from its first line: the input is the article as it arrives, dot
// unstuffed. Whatever it holds, a refusal is one printable ASCII line; an
// accepted article names one group of printable ASCII without blanks and
// commas, has a subject and text, every field and text line is valid UTF-8
// without NUL, CR or LF, and no text line begins with ^A, before the
// addressee is taken and after.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "mvbase/news/posted_article.h"
#include "tests/fuzz/support/fuzz_check.h"

namespace {

// The length of the UTF-8 sequence at `text[at]`, 0 when none starts there:
// no stray continuation byte, no overlong form, no surrogate, nothing above
// U+10FFFF.
size_t utf8Sequence(std::string_view text, size_t at) {
  auto byte = [&](size_t i) { return at + i < text.size() ? static_cast<unsigned char>(text[at + i]) : 0u; };
  auto continues = [&](size_t i) { return (byte(i) & 0xC0) == 0x80; };
  unsigned lead = byte(0);
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return continues(1) ? 2 : 0;
  if (lead >= 0xE0 && lead <= 0xEF) {
    unsigned second = byte(1);
    bool inRange = lead == 0xE0 ? second >= 0xA0 : lead == 0xED ? second < 0xA0 : true;
    return inRange && continues(1) && continues(2) ? 3 : 0;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    unsigned second = byte(1);
    bool inRange = lead == 0xF0 ? second >= 0x90 : lead == 0xF4 ? second < 0x90 : true;
    return inRange && continues(1) && continues(2) && continues(3) ? 4 : 0;
  }
  return 0;
}

bool isValidUtf8(std::string_view text) {
  for (size_t at = 0; at < text.size();) {
    size_t length = utf8Sequence(text, at);
    if (length == 0) return false;
    at += length;
  }
  return true;
}

void checkText(std::string_view text, std::string_view what) {
  mvfuzz::check(text.find_first_of(std::string_view("\0\r\n", 3)) == std::string_view::npos,
                std::string(what) + " holds a NUL, CR or LF");
  mvfuzz::check(isValidUtf8(text), std::string(what) + " is not valid UTF-8");
}

bool isGroupName(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name)
    if (c <= ' ' || c > '~' || c == ',') return false;
  return true;
}

void checkPost(const mv::PostedArticle& post) {
  mvfuzz::check(isGroupName(post.newsgroup), "the group is not one name of printable ASCII");
  mvfuzz::check(!post.subject.empty(), "the subject is empty");
  checkText(post.subject, "the subject");
  checkText(post.fromName, "the author's name");
  checkText(post.toName, "the addressee's name");
  checkText(post.toAddress, "the addressee's address");
  checkText(post.userAgent, "the program");
  checkText(post.organization, "the organization");
  for (const std::string& id : post.references) {
    checkText(id, "a reference");
    mvfuzz::check(id.size() > 2 && id.starts_with('<') && id.ends_with('>'), "a reference is not <...>");
  }
  for (const std::string& line : post.lines) {
    checkText(line, "a text line");
    mvfuzz::check(!line.starts_with('\x01'), "a text line begins with ^A, as a kludge does");
  }
}

void checkRefusal(std::string_view reason) {
  mvfuzz::check(!reason.empty(), "a refusal without a reason");
  for (char c : reason) mvfuzz::check(c >= ' ' && c <= '~', "a refusal that is not printable ASCII");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::variant<mv::PostedArticle, std::string> parsed = mv::parsePostedArticle(text);
  if (const std::string* reason = std::get_if<std::string>(&parsed)) {
    checkRefusal(*reason);
    return 0;
  }
  mv::PostedArticle& post = std::get<mv::PostedArticle>(parsed);
  mvfuzz::check(!post.lines.empty(), "an accepted article without text");
  mvfuzz::check(post.toName.empty() && post.toAddress.empty(), "an addressee before it is taken");
  checkPost(post);
  size_t linesBefore = post.lines.size();
  if (mv::takeNetmailAddressee(post)) {
    mvfuzz::check(!post.toName.empty(), "an addressee without a name");
    mvfuzz::check(mv::parseNetmailAddress(post.toAddress).has_value(),
                  "an addressee's address that does not parse");
    mvfuzz::check(post.lines.size() < linesBefore, "the addressee line stayed in the text");
    checkPost(post);
  } else {
    mvfuzz::check(post.toName.empty() && post.toAddress.empty() && post.lines.size() == linesBefore,
                  "a post changed although no addressee was taken");
  }
  return 0;
}
