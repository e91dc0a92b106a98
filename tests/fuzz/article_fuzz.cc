// The rendering of a stored message as an article, made as the news server
// makes it: the input is the author's name, the addressee's name, the subject,
// the stored date and the stored time, one to a line, then the text. Whatever
// they hold, every header line is printable ASCII, a field or a folded
// continuation, at most 998 characters; the body is lines of at most 998
// octets ended by CRLF with no NUL; the figures of the overview add up; the
// Date and Message-ID keep their forms.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "mvbase/message_text.h"
#include "mvbase/news/article.h"
#include "mvbase/news/fnv_hash.h"
#include "tests/fuzz/support/fuzz_check.h"

namespace {

// The next line of `rest`, taken off it.
std::string takeLine(std::string_view& rest) {
  size_t end = rest.find('\n');
  std::string line(rest.substr(0, end));
  rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
  return line;
}

bool isPrintableAscii(std::string_view text) {
  for (unsigned char c : text)
    if (c < 0x20 || c > 0x7E) return false;
  return true;
}

bool isFieldLine(std::string_view line) {
  size_t colon = line.find(": ");
  if (colon == 0 || colon == std::string_view::npos) return false;
  // A field name is printable ASCII without blanks and colons.
  for (char c : line.substr(0, colon))
    if (c <= ' ' || c > '~' || c == ':') return false;
  return true;
}

void checkHead(std::string_view head) {
  mvfuzz::check(head.ends_with("\r\n"), "the head does not end with CRLF");
  bool first = true;
  for (size_t at = 0; at < head.size();) {
    size_t end = head.find("\r\n", at);
    std::string_view line = head.substr(at, end - at);
    mvfuzz::check(isPrintableAscii(line), "a header line is not printable ASCII");
    mvfuzz::check(line.size() <= 998, "a header line is longer than 998 characters");
    bool continuation = line.starts_with(' ') && line.find_first_not_of(' ') != std::string_view::npos;
    mvfuzz::check(first ? isFieldLine(line) : isFieldLine(line) || continuation,
                  "a header line is neither a field nor a continuation");
    first = false;
    at = end + 2;
  }
}

void checkBody(const mv::Article& a) {
  size_t lines = 0, lineStart = 0;
  for (size_t i = 0; i < a.body.size(); ++i) {
    mvfuzz::check(a.body[i] != '\0', "a NUL in the body");
    if (a.body[i] == '\r')
      mvfuzz::check(i + 1 < a.body.size() && a.body[i + 1] == '\n', "a bare CR in the body");
    if (a.body[i] == '\n') mvfuzz::check(i > 0 && a.body[i - 1] == '\r', "a bare LF in the body");
    if (a.body[i] == '\n') {
      mvfuzz::check(i - 1 - lineStart <= 998, "a body line is longer than 998 octets");
      lineStart = i + 1;
      ++lines;
    }
  }
  mvfuzz::check(a.body.empty() || a.body.ends_with("\r\n"), "the body does not end with CRLF");
  mvfuzz::check(a.lines == lines, "the line count is not the body's");
  mvfuzz::check(a.bytes == a.head.size() + 2 + a.body.size(), "the byte count is not the article's");
}

bool isMessageId(std::string_view id) {
  return id.size() > 4 && id.front() == '<' && id.back() == '>' && id.find('@') != std::string_view::npos &&
         id.find(' ') == std::string_view::npos && isPrintableAscii(id);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  mv::ArticleInput in;
  in.groupName = "my.echo";
  in.number = 17;
  in.host = "p7.f12.n250.z2.fidonet";
  in.fromName = takeLine(rest);
  in.toName = takeLine(rest);
  in.subject = takeLine(rest);
  std::string postDate = takeLine(rest), postTime = takeLine(rest);
  in.text = std::string(rest);

  std::vector<std::string> lines = mv::textLines(in.text);
  std::string msgid = mv::kludgeValue(lines, "MSGID");
  in.messageId = msgid.empty() ? mv::messageIdWithoutMsgid(mv::hashHex(mv::fnv1a64(in.text)), 3, "")
                               : mv::messageIdFromKludge(msgid, ".d2");
  if (std::string reply = mv::kludgeValue(lines, "REPLY"); !reply.empty())
    in.references.push_back(mv::messageIdFromKludge(reply, ""));
  std::string tzutc = mv::kludgeValue(lines, "TZUTC");
  in.date = mv::articleDate(postDate, postTime, tzutc);
  std::string fidoDate = mv::articleDateFromFido(postDate + " " + postTime, tzutc);
  in.fromAddress = mv::fromAddressOf(lines, "2:250/12");
  if (in.subject.starts_with('N')) in.toAddress = "2:250/12.7";

  mv::Article a = mv::renderArticle(in);
  checkHead(a.head);
  checkBody(a);
  for (const std::string& date : {in.date, fidoDate})
    mvfuzz::check(date.size() == 31 && date[3] == ',' && isPrintableAscii(date), "a date of another form");
  mvfuzz::check(isMessageId(a.messageId), "a Message-ID of another form");
  for (const std::string* field : {&a.subject, &a.from, &a.date, &a.references})
    mvfuzz::check(isPrintableAscii(*field), "an overview field is not printable ASCII");
  return 0;
}
