/*
 * Checks how stored FidoNet messages become news articles: Message-IDs, senders, dates, header
 * fields, encoded-words and the wrapping of the body. Many tests take the input echomail() fills,
 * change a field or two and pass it to renderArticle. The result is compared byte for byte or read
 * back through small decoders: headerFields unfolds the head, decodeWords undoes encoded-words and
 * unflowed joins soft line breaks. expectWellFormed checks line lengths, line ends and the byte
 * and line counts. The date tests depend on the process-wide TZ, which their fixture sets and puts
 * back.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "mvbase/message_text.h"
#include "mvbase/news/article.h"
#include "mvbase/news/fnv_hash.h"
#include "mvbase/news/mime_words.h"

namespace {

using namespace std::string_literals;

// Expected in Path and Xref. The From host comes from fromAddress instead: the two are equal for
// echomail(), but the netmail test has f12 in Path and f1 in From.
constexpr char kHost[] = "p7.f12.n250.z2.fidonet";

// Date, Message-ID and sender address are handed over ready made, so they need not agree with the
// kludges a test puts into the text. A test that needs other values overwrites the fields
// afterwards.
mv::ArticleInput echomail(std::string text) {
  mv::ArticleInput in;
  in.groupName = "my.echo";
  in.number = 17;
  in.fromName = "John Smith";
  in.toName = "All";
  in.subject = "Hello";
  in.date = "Mon, 21 Dec 2026 13:45:00 +0100";
  in.text = std::move(text);
  in.messageId = "<1a2b3c4d@p7.f12.n250.z2.fidonet>";
  in.fromAddress = "2:250/12.7";
  in.host = kHost;
  return in;
}

// The header fields of an article in order, as name and unfolded value.
std::vector<std::pair<std::string, std::string>> headerFields(const mv::Article& a) {
  std::vector<std::pair<std::string, std::string>> fields;
  size_t at = 0;
  while (at < a.head.size()) {
    size_t end = a.head.find("\r\n", at);
    // Without the break, npos + 2 would wrap round to 1 and the loop would scan the same head
    // again without end.
    if (end == std::string::npos) {
      // ADD_FAILURE records the failure and goes on. The ASSERT macros return without a value and
      // so cannot be used in a function that returns one.
      ADD_FAILURE() << "a header line without CRLF: " << a.head.substr(at);
      break;
    }
    std::string line = a.head.substr(at, end - at);
    at = end + 2;
    // A line that starts with a blank continues the field before it. Only the CRLF is dropped, so
    // "a" CRLF " b" unfolds to "a b". With no field yet, back() would be invalid, so such a line
    // is treated as a field of its own.
    if (line.starts_with(' ') && !fields.empty()) {
      fields.back().second += line;
      continue;
    }
    // The first ": " divides the line, so a value may itself contain colons, as the times in Date
    // do.
    size_t colon = line.find(": ");
    EXPECT_NE(colon, std::string::npos) << line;
    fields.emplace_back(line.substr(0, colon), line.substr(colon + 2));
  }
  return fields;
}

// The value of the first header field `name`, "(none)" when there is none.
std::string field(const mv::Article& a, const std::string& name) {
  // The whole head is parsed on each call. Of a repeated field such as X-FTN-Via only the first
  // value is returned, so tests that care about repeats compare the complete head.
  for (const auto& [n, value] : headerFields(a))
    if (n == name) return value;
  return "(none)";
}

std::vector<std::string> fieldNames(const mv::Article& a) {
  std::vector<std::string> names;
  for (const auto& f : headerFields(a)) names.push_back(f.first);
  return names;
}

// RFC 2047 decoding of a header value as a newsreader does it (UTF-8 words only).
std::string decodeWords(const std::string& value) {
  // Each character adds 6 bits, and a byte is taken from the top as soon as 8 are waiting. For
  // "w6k=" the values 48 and 58 make 12 bits, giving C3 with 4 left over. The 36 makes 10, giving
  // A9, and the 2 bits left at the padding are dropped. The result is one two-byte character.
  auto base64 = [](std::string_view text) {
    static const std::string kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    uint32_t bits = 0;
    int count = 0;
    for (char c : text) {
      if (c == '=') break;
      bits = bits << 6 | static_cast<uint32_t>(kAlphabet.find(c));
      // The inner subtraction runs before the shift, so the shift count is the number of bits that
      // stay behind. The mask removes bits of bytes already written, which remain higher up in the
      // word.
      if ((count += 6) >= 8) out += static_cast<char>(bits >> (count -= 8) & 0xFF);
    }
    return out;
  };
  // In the Q form an underscore stands for a blank and "=C3" for the byte C3. After an escape, i
  // moves past its two hex digits, and the loop's own step passes the equals sign.
  auto q = [](std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '_') out += ' ';
      else if (text[i] != '=') out += text[i];
      else out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16)), i += 2;
    }
    return out;
  };
  // Blanks between two encoded-words are not part of the text.
  std::string out, blanks;
  // Blanks are held back until the next word is known, since only then is it clear whether they
  // stand between two encoded-words.
  bool lastEncoded = false;
  for (size_t at = 0; at < value.size();) {
    if (value[at] == ' ') {
      blanks += value[at++];
      continue;
    }
    // find gives npos at the last word; min turns that into the end of the value.
    size_t end = std::min(value.find(' ', at), value.size());
    std::string_view word(value.data() + at, end - at);
    // Twelve is the length with an empty payload: eight characters of prefix, the letter, a
    // question mark and the closing two. The size is tested first so that index 9 exists. The
    // payload therefore starts at 10 and is size - 12 long.
    bool encoded =
        word.size() >= 12 && word.starts_with("=?UTF-8?") && word.ends_with("?=") && word[9] == '?';
    // Two encoded-words in a row join without the blank, as a long text split over several words
    // needs. Between an encoded and a plain word the blank is kept.
    if (!(encoded && lastEncoded)) out += blanks;
    blanks.clear();
    if (!encoded) out += word;
    else if (word[8] == 'B') out += base64(word.substr(10, word.size() - 12));
    else out += q(word.substr(10, word.size() - 12));
    lastEncoded = encoded;
    at = end;
  }
  // Blanks at the end have no word after them to add them, so they are put back here.
  return out + blanks;
}

// The text lines a format=flowed reader makes of the body (RFC 3676, DelSp=no).
std::vector<std::string> unflowed(const std::string& body) {
  std::vector<std::string> lines;
  bool joining = false;
  for (std::string line : mv::textLines(body)) {
    // The sender puts one blank before lines that would otherwise be misread, so just one is
    // removed. " >not a quote" becomes ">not a quote", and a line stored with a blank of its own
    // keeps it.
    if (line.starts_with(' ')) line.erase(0, 1);
    // joining is set only after a line has been stored, so back() has an element here.
    if (joining) lines.back() += line;
    else lines.push_back(line);
    // A blank at the end marks a soft break, and the blank itself belongs to the text. The
    // signature separator "-- " also ends in a blank but is a line of its own.
    joining = line.ends_with(' ') && line != "-- ";
  }
  return lines;
}

// CR, LF and tab are refused too, so a header line has to be passed without its CRLF.
bool isPrintableAscii(std::string_view text) {
  for (unsigned char c : text)
    if (c < 0x20 || c > 0x7E) return false;
  return true;
}

// Every header line is printable ASCII, at most 998 characters, ended by CRLF,
// and each line of the body ends with CRLF; bytes and lines add up.
void expectWellFormed(const mv::Article& a) {
  for (size_t at = 0; at < a.head.size();) {
    size_t end = a.head.find("\r\n", at);
    // A failed ASSERT leaves only this helper; the test that called it carries on.
    ASSERT_NE(end, std::string::npos);
    std::string_view line(a.head.data() + at, end - at);
    EXPECT_TRUE(isPrintableAscii(line)) << line;
    EXPECT_LE(line.size(), 998u);
    // An empty line would end the header early. The head is expected without the blank line that
    // separates it from the body.
    EXPECT_FALSE(line.empty());
    at = end + 2;
  }
  size_t crlf = 0;
  // Each CR must be followed by LF and each LF preceded by CR. With both holding, the number of
  // CRLF pairs is the number of line ends, which a.lines is compared with below.
  for (size_t i = 0; i < a.body.size(); ++i) {
    EXPECT_NE(a.body[i], '\0');
    if (a.body[i] == '\r') {
      EXPECT_EQ(a.body.substr(i, 2), "\r\n");
    }
    if (a.body[i] == '\n') {
      EXPECT_TRUE(i > 0 && a.body[i - 1] == '\r');
    }
    crlf += a.body.compare(i, 2, "\r\n") == 0;
  }
  EXPECT_TRUE(a.body.empty() || a.body.ends_with("\r\n"));
  for (const std::string& line : mv::textLines(a.body)) EXPECT_LE(line.size(), 998u);
  EXPECT_EQ(a.lines, crlf);
  // The 2 is the CRLF of the blank line between head and body, which neither string contains.
  EXPECT_EQ(a.bytes, a.head.size() + 2 + a.body.size());
  // These values are kept beside the head in unfolded form, so even a long References value may
  // hold no CR or LF.
  for (const std::string* f : {&a.subject, &a.from, &a.date, &a.messageId, &a.references})
    EXPECT_TRUE(isPrintableAscii(*f)) << *f;
}

// An address, a blank and up to eight hex digits become serial@host, with the serial in lower case
// and its leading zeros kept. Point 0 gets no label, and a domain after the @ replaces fidonet.
// What does not fit is hashed after trimming, such as nine digits, a "g" among the digits, node
// 99999 or the empty label in "bad..net".
TEST(NewsArticle, MessageIdForms) {
  const struct {
    const char* value;
    const char* dupe;
    std::string id;
  } rows[] = {
      {"2:250/12.7 1A2B3C4D", "", "<1a2b3c4d@p7.f12.n250.z2.fidonet>"},
      {"2:250/12 1a2b3c4d", "", "<1a2b3c4d@f12.n250.z2.fidonet>"},
      {"2:250/12.0 beef", "", "<beef@f12.n250.z2.fidonet>"},
      {"21:1/100@FSXnet 0000BEEF", "", "<0000beef@f100.n1.z21.fsxnet>"},
      {"  2:250/12.7   1a2b3c4d  ", "", "<1a2b3c4d@p7.f12.n250.z2.fidonet>"},
      {"2:250/12.7 1A2B3C4D", ".d5", "<1a2b3c4d.d5@p7.f12.n250.z2.fidonet>"},
      // Without a zone (or zone 0): no "z" label, the same id on every system.
      {"3250/7 6b292bd2", "", "<6b292bd2@f7.n3250.fidonet>"},
      {"3250/7.3 6B292BD2", ".d2", "<6b292bd2.d2@p3.f7.n3250.fidonet>"},
      {"0:3250/7 6b292bd2", "", "<6b292bd2@f7.n3250.fidonet>"},
      {"1/100@fsxnet beef", "", "<beef@f100.n1.fsxnet>"},
      // Odd forms: the hash of the trimmed value.
      {"a", "", "<m.af63dc4c8601ec8c@msgid.fidonet>"},
      {" a ", ".d3", "<m.af63dc4c8601ec8c.d3@msgid.fidonet>"},
      {"2:250/12.7 123456789", "",
       "<m." + mv::hashHex(mv::fnv1a64("2:250/12.7 123456789")) + "@msgid.fidonet>"},
      {"2:250/12.7 1a2b3c4g", "",
       "<m." + mv::hashHex(mv::fnv1a64("2:250/12.7 1a2b3c4g")) + "@msgid.fidonet>"},
      {"2:250/12.7", "", "<m." + mv::hashHex(mv::fnv1a64("2:250/12.7")) + "@msgid.fidonet>"},
      {"<abc@example.com> 12345678", "",
       "<m." + mv::hashHex(mv::fnv1a64("<abc@example.com> 12345678")) + "@msgid.fidonet>"},
      {"fidonet#2:250/12.7 1a2b3c4d", "",
       "<m." + mv::hashHex(mv::fnv1a64("fidonet#2:250/12.7 1a2b3c4d")) + "@msgid.fidonet>"},
      {"2:250/12.7@bad..net 1a2b", "",
       "<m." + mv::hashHex(mv::fnv1a64("2:250/12.7@bad..net 1a2b")) + "@msgid.fidonet>"},
      {"2:250/99999 1a2b", "", "<m." + mv::hashHex(mv::fnv1a64("2:250/99999 1a2b")) + "@msgid.fidonet>"},
      {"3250 6b292bd2", "", "<m." + mv::hashHex(mv::fnv1a64("3250 6b292bd2")) + "@msgid.fidonet>"},
      {"3250/ 6b292bd2", "", "<m." + mv::hashHex(mv::fnv1a64("3250/ 6b292bd2")) + "@msgid.fidonet>"},
      {":3250/7 6b292bd2", "", "<m." + mv::hashHex(mv::fnv1a64(":3250/7 6b292bd2")) + "@msgid.fidonet>"},
      {"2:3250/7. 6b29", "", "<m." + mv::hashHex(mv::fnv1a64("2:3250/7. 6b29")) + "@msgid.fidonet>"},
      {"2:250/12.7 1a2b 3c4d", "",
       "<m." + mv::hashHex(mv::fnv1a64("2:250/12.7 1a2b 3c4d")) + "@msgid.fidonet>"},
  };
  // The duplicate suffix goes before the @ in both forms, so the host part is the same with and
  // without it.
  for (const auto& row : rows) EXPECT_EQ(mv::messageIdFromKludge(row.value, row.dupe), row.id) << row.value;
  // Without a MSGID the id is built from the given hash and the board number. Board 0 stands for
  // netmail and gets a host name of its own.
  EXPECT_EQ(mv::messageIdWithoutMsgid("0123456789abcdef", 4, ""), "<h.0123456789abcdef@board-4.merivond>");
  EXPECT_EQ(mv::messageIdWithoutMsgid("0123456789abcdef", 0, ".d2"),
            "<h.0123456789abcdef.d2@netmail.merivond>");
  // The labels run from point up to zone and then the network name. A zone or point of 0 is left
  // out.
  EXPECT_EQ(mv::ftnHostName({2, 250, 12, 7}), "p7.f12.n250.z2.fidonet");
  EXPECT_EQ(mv::ftnHostName({0, 3250, 7, 0}), "f7.n3250.fidonet");
  EXPECT_EQ(mv::ftnHostName({0, 3250, 7, 1}), "p1.f7.n3250.fidonet");
  // The hash is padded to sixteen digits, so 15 gives fifteen zeros and an f.
  EXPECT_EQ(mv::hashHex(0xcbf29ce484222325ULL), "cbf29ce484222325");
  EXPECT_EQ(mv::hashHex(15), "000000000000000f");
}

// The display name is converted to UTF-8 and then left plain, quoted or encoded. The part before
// the @ joins the name's words with dots and drops bytes beyond ASCII, giving "Jrgen.Mller"; with
// nothing left it is "sysop". In the last row it stops after F at 63 characters, because ".G"
// would make 65, more than the 64 that mail allows there. An unreadable address gives the host
// fidonet.invalid.
TEST(NewsArticle, FromForms) {
  const struct {
    const char* name;  // code page 437, or as the text's CHRS says
    const char* address;
    const char* text;
    const char* from;
  } rows[] = {
      {"John Smith", "2:250/12.7", "", "John Smith <John.Smith@p7.f12.n250.z2.fidonet>"},
      {"John Smith", "2:250/12.7@FidoNet", "", "John Smith <John.Smith@p7.f12.n250.z2.fidonet>"},
      {"Smith, John", "2:250/12", "", "\"Smith, John\" <Smith.John@f12.n250.z2.fidonet>"},
      {"J. R. \"Bob\" Dobbs", "1:2/3", "", "\"J. R. \\\"Bob\\\" Dobbs\" <J.R.Bob.Dobbs@f3.n2.z1.fidonet>"},
      {"  Anna   Berg  ", "2:250/12", "", "Anna   Berg <Anna.Berg@f12.n250.z2.fidonet>"},
      {"J\x81rgen M\x81ller", "2:250/12", "",
       "=?UTF-8?B?SsO8cmdlbiBNw7xsbGVy?= <Jrgen.Mller@f12.n250.z2.fidonet>"},
      {"Andr\x82", "2:250/12", "", "=?UTF-8?B?QW5kcsOp?= <Andr@f12.n250.z2.fidonet>"},
      {"Mitteleurop\x84ische", "2:250/12", "",
       "=?UTF-8?Q?Mitteleurop=C3=A4ische?= <Mitteleuropische@f12.n250.z2.fidonet>"},
      {"\x88\xa2\xa0\xad", "2:5020/1", "\001CHRS: CP866 2\r",
       "=?UTF-8?B?0JjQstCw0L0=?= <sysop@f1.n5020.z2.fidonet>"},
      {"Ren\xe9", "2:250/12", "\001CHRS: LATIN-1 2\r", "=?UTF-8?B?UmVuw6k=?= <Ren@f12.n250.z2.fidonet>"},
      {"", "2:250/12", "", "sysop@f12.n250.z2.fidonet"},
      {"...", "2:250/12", "", "\"...\" <sysop@f12.n250.z2.fidonet>"},
      {"=?UTF-8?Q?x?=", "2:250/12", "",
       "=?UTF-8?B?PT9VVEYtOD9RP3g/PQ==?= <=?UTF-8?Q?x?=@f12.n250.z2.fidonet>"},
      {"Joe Point", "3250/7", "", "Joe Point <Joe.Point@f7.n3250.fidonet>"},
      {"Joe Point", "0:3250/7.1", "", "Joe Point <Joe.Point@p1.f7.n3250.fidonet>"},
      {"John Smith", "somewhere", "", "John Smith <John.Smith@fidonet.invalid>"},
      {"John Smith", "3250", "", "John Smith <John.Smith@fidonet.invalid>"},
      {"a.b c d e f g h i j k l m n o p q r s t u v w x y z A B C D E F G H I J K L M N O P", "2:250/12", "",
       "\"a.b c d e f g h i j k l m n o p q r s t u v w x y z A B C D E F G H I J K L M N O P\" "
       "<a.b.c.d.e.f.g.h.i.j.k.l.m.n.o.p.q.r.s.t.u.v.w.x.y.z.A.B.C.D.E.F@f12.n250.z2.fidonet>"},
  };
  for (const auto& row : rows) {
    // A CHRS kludge in the text decides how the sender's name is read as well, so the Cyrillic row
    // needs it in front of the body. It is written \001 because an octal escape ends after three
    // digits, while \x01 would swallow the C.
    mv::ArticleInput in = echomail(std::string(row.text) + "Hi\r");
    in.fromName = row.name;
    in.fromAddress = row.address;
    mv::Article a = mv::renderArticle(in);
    EXPECT_EQ(a.from, row.from) << row.name;
    EXPECT_EQ(field(a, "From"), row.from) << row.name;
  }
}

// The dates render in a zone with summer time, set for the test.
class NewsArticleDate : public testing::Test {
 protected:
  // The old value is copied, since the pointer from getenv may not survive setenv. In a TZ string
  // the sign is reversed: CET-1 is one hour ahead of UTC. Summer time runs from the last Sunday of
  // March to the last Sunday of October, hence +0100 for December rows and +0200 for June rows
  // without a usable TZUTC. tzset makes the C library take up the change.
  void SetUp() override {
    if (const char* tz = std::getenv("TZ")) saved_ = tz;
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    tzset();
  }
  void TearDown() override {
    if (saved_) setenv("TZ", saved_->c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }

 private:
  // Empty when TZ was not set at all. TearDown then removes the variable, because an empty TZ does
  // not mean the same as none.
  std::optional<std::string> saved_;
};

// Years have two digits: 79 is taken as 2079 and 91 as 1991. TZUTC may carry a sign or lack its
// leading zero, so "100" is +0100, while "2500" and "01000" are refused and the local zone is
// used. A bad time still keeps the day and the zone; a bad date, such as 29 February 2023, gives
// the fixed date whatever the rest says.
TEST_F(NewsArticleDate, FromHudsonDateAndTzutc) {
  const struct {
    const char* date;
    const char* time;
    const char* tzutc;
    const char* rendered;
  } rows[] = {
      {"12-21-26", "13:45", "0100", "Mon, 21 Dec 2026 13:45:00 +0100"},
      {"03-05-91", "21:14", "-0500", "Tue, 05 Mar 1991 21:14:00 -0500"},
      {"03-05-91", "21:14", "+0530", "Tue, 05 Mar 1991 21:14:00 +0530"},
      {"03-05-91", "21:14", "100", "Tue, 05 Mar 1991 21:14:00 +0100"},
      {"03-05-91", "21:14", "-0000", "Tue, 05 Mar 1991 21:14:00 +0000"},
      {"07-04-79", "08:00", "0000", "Tue, 04 Jul 2079 08:00:00 +0000"},
      {"12-31-99", "23:59", "0000", "Fri, 31 Dec 1999 23:59:00 +0000"},
      {"02-29-00", "12:00", "0000", "Tue, 29 Feb 2000 12:00:00 +0000"},
      {"02-29-24", "12:00", "0000", "Thu, 29 Feb 2024 12:00:00 +0000"},
      // No kludge, or one that cannot be read: the local zone at that time.
      {"12-21-26", "13:45", "", "Mon, 21 Dec 2026 13:45:00 +0100"},
      {"06-15-26", "13:45", "", "Mon, 15 Jun 2026 13:45:00 +0200"},
      {"06-15-26", "13:45", "CEST", "Mon, 15 Jun 2026 13:45:00 +0200"},
      {"06-15-26", "13:45", "2500", "Mon, 15 Jun 2026 13:45:00 +0200"},
      {"06-15-26", "13:45", "01000", "Mon, 15 Jun 2026 13:45:00 +0200"},
      // A time that cannot be read: the day at midnight; a date: the fixed date.
      {"12-21-26", "25:99", "0100", "Mon, 21 Dec 2026 00:00:00 +0100"},
      {"12-21-26", "", "0100", "Mon, 21 Dec 2026 00:00:00 +0100"},
      {"13-01-26", "12:00", "0100", mv::kUnknownArticleDate},
      {"02-30-24", "12:00", "0100", mv::kUnknownArticleDate},
      {"02-29-23", "12:00", "0100", mv::kUnknownArticleDate},
      {"", "", "", mv::kUnknownArticleDate},
      {"1-2-2026", "12:00", "", mv::kUnknownArticleDate},
  };
  for (const auto& row : rows)
    EXPECT_EQ(mv::articleDate(row.date, row.time, row.tzutc), row.rendered)
        << row.date << " " << row.time << " " << row.tzutc;
}

// The stored form may begin with a weekday and lack seconds, which then render as 00. Seconds of
// 77 are also replaced by 00 while 09:50 stays, unlike the test above, where an unreadable time
// falls back to midnight.
TEST_F(NewsArticleDate, FromStoredMessageDate) {
  const struct {
    const char* date;
    const char* tzutc;
    const char* rendered;
  } rows[] = {
      {"05 Mar 91  21:14:09", "", "Tue, 05 Mar 1991 21:14:09 +0100"},
      {"05 Mar 91  21:14:09", "-0500", "Tue, 05 Mar 1991 21:14:09 -0500"},
      {"Mon 21 Dec 26 09:50", "0100", "Mon, 21 Dec 2026 09:50:00 +0100"},
      {"15 Jun 26  09:50:77", "", "Mon, 15 Jun 2026 09:50:00 +0200"},
      {"31 Feb 26  09:50:00", "", mv::kUnknownArticleDate},
      {"05 Foo 91  21:14:09", "", mv::kUnknownArticleDate},
      {"", "", mv::kUnknownArticleDate},
  };
  for (const auto& row : rows)
    EXPECT_EQ(mv::articleDateFromFido(row.date, row.tzutc), row.rendered) << row.date << " " << row.tzutc;
}

// The address is sought in the origin line, then in the MSGID, then the fallback is taken. Only
// the last pair of brackets counts, so "Foo (Bar)" stays in the organization. An origin without a
// zone takes the MSGID's fuller address only if net, node and point agree: 250/12.7 is completed
// by 2:250/12.7@fidonet but not by 2:250/12.
TEST(NewsArticle, AuthorAddressAndOrganization) {
  const struct {
    const char* text;
    const char* address;  // fromAddressOf with the fallback "2:250/1"
    const char* organization;
  } rows[] = {
      {"Hi\r * Origin: My Point (2:250/12.7)\r", "2:250/12.7", "My Point"},
      {"Hi\r * Origin: Foo (Bar) (2:250/12.7@fidonet) \r", "2:250/12.7@fidonet", "Foo (Bar)"},
      {"\x01MSGID: 2:250/99 1234abcd\rHi\r * Origin: no address here\r", "2:250/99", "no address here"},
      {"\x01MSGID: 2:250/99 1234abcd\rHi\r * Origin: Box (250/12)\r", "250/12", "Box"},
      // A point net's address without a zone, in the origin or the MSGID.
      {"\x01MSGID: 3250/7 6b292bd2\rHi\r * Origin: Demo (3250/7)\r", "3250/7", "Demo"},
      {"\x01MSGID: 3250/7 6b292bd2\rHi\r", "3250/7", "(none)"},
      // The origin's zone-less address completed by the MSGID's of the same system.
      {"\x01MSGID: 2:250/12.7@fidonet 1234abcd\rHi\r * Origin: Box (250/12.7)\r", "2:250/12.7@fidonet",
       "Box"},
      {"\x01MSGID: 2:250/12 1234abcd\rHi\r * Origin: Box (250/12.7)\r", "250/12.7", "Box"},
      {"\x01MSGID: 3250/7 1234abcd\rHi\r * Origin: Box (0:3250/7)\r", "0:3250/7", "Box"},
      {"Hi\r * Origin: K\x94ln (2:250/3)\r", "2:250/3", "=?UTF-8?B?S8O2bG4=?="},
      {"> * Origin: Quoted (2:250/8)\rHi\r * Origin: Real (2:250/9)\rSEEN-BY: 250/1\r", "2:250/9", "Real"},
      {"\x01MSGID: <x@y> 1234\rHi\r", "2:250/1", "(none)"},
      {"Hi\r * Origin:  (2:250/4)\r", "2:250/4", "(none)"},
      {"", "2:250/1", "(none)"},
  };
  for (const auto& row : rows) {
    // The two calls are independent. echomail() passes a fixed sender address, so the row's text
    // affects only the Organization field here.
    EXPECT_EQ(mv::fromAddressOf(mv::textLines(row.text), "2:250/1"), row.address) << row.text;
    EXPECT_EQ(field(mv::renderArticle(echomail(row.text)), "Organization"), row.organization) << row.text;
  }
}

TEST(NewsArticle, WholeEchomailArticle) {
  // Kludges come before and after the text, and SEEN-BY has no \x01 in front, so both ways of
  // recognizing control lines are used. The literals break where a hex digit such as D or e would
  // extend the escape before it.
  mv::ArticleInput in = echomail(
      "\x01MSGID: 2:250/12.7 1a2b3c4d\r"
      "\x01REPLY: 2:250/1 0badcafe\r"
      "\x01PID: Gold\x82"
      "D 1.1\r"
      "\x01TZUTC: 0100\r"
      "Hello Anna,\r"
      "\r"
      " AB> quoted\r"
      "\r"
      "Gr\x81\xe1"
      "e\r"
      "--- Merivond\r"
      " * Origin: My Point (2:250/12.7)\r"
      "SEEN-BY: 250/1 12\r"
      "\x01PATH: 250/12 1\r");
  in.subject =
      "Re: Gr\x81\xe1"
      "e";
  in.references = {"<0badcafe@f1.n250.z2.fidonet>"};
  mv::Article a = mv::renderArticle(in);
  // Complete strings are compared, which fixes the order of the fields and the order of the X-FTN
  // lines as well as their values. X-FTN-To has the name alone because no toAddress was given.
  const std::string head =
      "Path: p7.f12.n250.z2.fidonet!not-for-mail\r\n"
      "From: John Smith <John.Smith@p7.f12.n250.z2.fidonet>\r\n"
      "Newsgroups: my.echo\r\n"
      "Subject: Re: =?UTF-8?B?R3LDvMOfZQ==?=\r\n"
      "Date: Mon, 21 Dec 2026 13:45:00 +0100\r\n"
      "Message-ID: <1a2b3c4d@p7.f12.n250.z2.fidonet>\r\n"
      "References: <0badcafe@f1.n250.z2.fidonet>\r\n"
      "Organization: My Point\r\n"
      "MIME-Version: 1.0\r\n"
      "Content-Type: text/plain; charset=utf-8\r\n"
      "Content-Transfer-Encoding: 8bit\r\n"
      "X-FTN-To: All\r\n"
      "X-FTN-MSGID: 2:250/12.7 1a2b3c4d\r\n"
      "X-FTN-REPLY: 2:250/1 0badcafe\r\n"
      "X-FTN-PID: =?UTF-8?Q?Gold=C3=A9D?= 1.1\r\n"
      "X-FTN-TZUTC: 0100\r\n"
      "X-FTN-SEEN-BY: 250/1 12\r\n"
      "X-FTN-PATH: 250/12 1\r\n"
      "Xref: p7.f12.n250.z2.fidonet my.echo:17\r\n";
  // Control lines leave the body and survive only as X-FTN fields, while the tear line and the
  // origin line stay. With the two blank lines that makes the 7 lines checked below.
  const std::string body =
      "Hello Anna,\r\n"
      "\r\n"
      " AB> quoted\r\n"
      "\r\n"
      "Gr\xc3\xbc\xc3\x9f"
      "e\r\n"
      "--- Merivond\r\n"
      " * Origin: My Point (2:250/12.7)\r\n";
  EXPECT_EQ(a.head, head);
  EXPECT_EQ(a.body, body);
  EXPECT_EQ(a.bytes, head.size() + 2 + body.size());
  EXPECT_EQ(a.lines, 7u);
  EXPECT_EQ(a.subject, "Re: =?UTF-8?B?R3LDvMOfZQ==?=");
  EXPECT_EQ(a.date, "Mon, 21 Dec 2026 13:45:00 +0100");
  EXPECT_EQ(a.messageId, "<1a2b3c4d@p7.f12.n250.z2.fidonet>");
  EXPECT_EQ(a.references, "<0badcafe@f1.n250.z2.fidonet>");
}

TEST(NewsArticle, WholeNetmailArticle) {
  // Built from an empty input so that the references stay empty, which must leave out the
  // References field altogether.
  mv::ArticleInput in;
  in.groupName = "netmail";
  in.number = 3;
  in.fromName = "Anna Berg";
  in.toName = "John Smith";
  in.subject = "";
  in.date = "Tue, 05 Mar 1991 21:14:09 +0100";
  // Some lines end in CR LF and others in CR alone. The Via lines stand on both sides of the text;
  // both become fields, in their stored order.
  in.text =
      "\x01INTL 2:250/12 2:250/1\r"
      "\x01TOPT 7\r"
      "\x01Via 2:250/1 @19910305.201409.UTC Some Tracker\r\n"
      "Hi John\r\n"
      "\x01Via 2:250/12 @19910305.201500.UTC\r";
  in.messageId = "<h.0123456789abcdef@netmail.merivond>";
  in.fromAddress = "2:250/1";
  in.toAddress = "2:250/12.7";
  in.host = kHost;
  mv::Article a = mv::renderArticle(in);
  // The empty subject is replaced by "(no subject)", and X-FTN-To adds the destination address to
  // the name. No origin line means no Organization field.
  EXPECT_EQ(a.head,
            "Path: p7.f12.n250.z2.fidonet!not-for-mail\r\n"
            "From: Anna Berg <Anna.Berg@f1.n250.z2.fidonet>\r\n"
            "Newsgroups: netmail\r\n"
            "Subject: (no subject)\r\n"
            "Date: Tue, 05 Mar 1991 21:14:09 +0100\r\n"
            "Message-ID: <h.0123456789abcdef@netmail.merivond>\r\n"
            "MIME-Version: 1.0\r\n"
            "Content-Type: text/plain; charset=utf-8\r\n"
            "Content-Transfer-Encoding: 8bit\r\n"
            "X-FTN-To: John Smith, 2:250/12.7\r\n"
            "X-FTN-INTL: 2:250/12 2:250/1\r\n"
            "X-FTN-TOPT: 7\r\n"
            "X-FTN-Via: 2:250/1 @19910305.201409.UTC Some Tracker\r\n"
            "X-FTN-Via: 2:250/12 @19910305.201500.UTC\r\n"
            "Xref: p7.f12.n250.z2.fidonet netmail:3\r\n");
  EXPECT_EQ(a.body, "Hi John\r\n");
  EXPECT_EQ(a.lines, 1u);
  EXPECT_EQ(a.references, "");
}

// Without a CHRS kludge, or with an unknown set, the bytes are read as code page 437. A byte that
// is not valid UTF-8 becomes a question mark. UTF-7 is not decoded, since "+AAo-" would turn into
// a line feed after the lines had been split. In "four\n\rfive" the LF ends one line and the CR an
// empty one, which gives the blank line.
TEST(NewsArticle, BodyCharsets) {
  const struct {
    std::string text;
    const char* body;
  } rows[] = {
      {"Gr\x81\xe1"
       "e \xc4\xc4 \xb3\r",
       "Gr\u00fc\u00dfe \u2500\u2500 \u2502\r\n"},
      {"\001CHRS: IBMPC 2\rK\x94ln\r", "K\u00f6ln\r\n"},
      {"\001CHRS: LATIN-1 2\rGr\xfc\xdf"
       "e\r",
       "Gr\u00fc\u00dfe\r\n"},
      {"\001CHRS: CP866 2\r\x8f\xe0\xa8\xa2\xa5\xe2\r", "\u041f\u0440\u0438\u0432\u0435\u0442\r\n"},
      {"\001CHRS: UTF-8 4\rK\xc3\xb6ln \xff\r", "K\u00f6ln ?\r\n"},
      {"\001CHRS: NO-SUCH-SET 2\rK\x94ln\r", "K\u00f6ln\r\n"},
      // Sets that turn other bytes into LF, or LF into something else.
      {"\001CHRS: UTF-7 2\rA+AAo-B\r", "A+AAo-B\r\n"},
      {"\001CHRS: UTF-16 2\rK\x94ln\r", "K\u00f6ln\r\n"},
      // CR, CR LF and LF end lines alike; a NUL ends the text.
      {"one\rtwo\r\nthree\nfour\n\rfive\0six\r"s, "one\r\ntwo\r\nthree\r\nfour\r\n\r\nfive\r\n"},
  };
  for (const auto& row : rows) {
    mv::Article a = mv::renderArticle(echomail(row.text));
    EXPECT_EQ(a.body, row.body) << row.text;
    expectWellFormed(a);
  }
}

TEST(NewsArticle, LongLinesFlowed) {
  // The text and the blanks added to it below make one stored line that needs two soft breaks.
  const std::string paragraph =
      "This paragraph was written as one long line, the way a reader that wraps as it shows text stores "
      "it, and it runs on for well over two hundred characters so that it needs three lines when wrapped.";
  const std::string quoted =
      " AB> A quoted line that is itself longer than seventy-nine characters, as quotes of long lines are.";
  // The lines cover the special cases of flowed text: blanks at the end, a leading blank, a
  // leading ">", a leading "From " and the signature separator.
  const std::vector<std::string> text = {
      "Hi,",          paragraph + "   ",          "",    quoted, ">not a quote",
      "From here on", "short line with blanks  ", "-- ", "Anna"};
  std::string stored;
  for (const std::string& line : text) stored += line + "\r";
  mv::Article a = mv::renderArticle(echomail(stored));
  expectWellFormed(a);
  EXPECT_EQ(field(a, "Content-Type"), "text/plain; charset=utf-8; format=flowed");
  // A long line is cut after a blank, and that blank stays at the end to mark the soft break; the
  // first piece is 79 characters with it. Lines starting with a blank, ">" or "From " get one
  // blank in front. Hard lines lose their trailing blanks, or a reader would join them to the
  // next; "-- " is exempt.
  EXPECT_EQ(a.body,
            "Hi,\r\n"
            "This paragraph was written as one long line, the way a reader that wraps as it \r\n"
            "shows text stores it, and it runs on for well over two hundred characters so \r\n"
            "that it needs three lines when wrapped.\r\n"
            "\r\n"
            "  AB> A quoted line that is itself longer than seventy-nine characters, as \r\n"
            "quotes of long lines are.\r\n"
            " >not a quote\r\n"
            " From here on\r\n"
            "short line with blanks\r\n"
            "-- \r\n"
            "Anna\r\n");
  // Nine stored lines become twelve: the paragraph adds two and the quoted line one.
  EXPECT_EQ(a.lines, 12u);
  // A flowed reader gets every line back, trailing blanks of hard lines aside.
  std::vector<std::string> expected = text;
  // Only these two lines come back changed, each without the blanks at its end. "-- " must return
  // whole.
  expected[1] = paragraph;
  expected[6] = "short line with blanks";
  EXPECT_EQ(unflowed(a.body), expected);
}

TEST(NewsArticle, FlowedOnlyWhenALineCanBeWrapped) {
  // 120 characters with no blank inside. The variant with a blank on either side still offers no
  // useful place to cut.
  const std::string url = "https://example.org/" + std::string(100, 'x');
  const std::string width79 = "a " + std::string(77, 'y');
  // The width is measured in characters. A count in bytes would find 81 here and wrap the line.
  const std::string umlauts79 = "\x81 " + std::string(76, 'u') + "\x81";  // 79 characters, 81 bytes in UTF-8
  // Too long but without a blank to cut at; 79 characters; 79 characters
  // and trailing blanks that a flowed line would lose.
  for (const std::string& line : {url, " " + url + " ", width79, umlauts79, width79 + "   "}) {
    mv::Article a = mv::renderArticle(echomail(line + "\r"));
    EXPECT_EQ(field(a, "Content-Type"), "text/plain; charset=utf-8") << line;
    EXPECT_EQ(a.lines, 1u) << line;
    // The umlaut line is stored in code page 437 and comes out in UTF-8, so its body differs from
    // the input. For the others the comparison also shows that blanks at the end are kept when the
    // article is not flowed.
    if (line != umlauts79) {
      EXPECT_EQ(a.body, line + "\r\n");
    }
  }
  // One character more: flowed, cut after the blank.
  mv::Article a = mv::renderArticle(echomail(width79 + "y\r"));
  // The line is now 80 characters and its only blank follows the "a", so the first piece is just
  // "a " and the other 78 characters move down.
  EXPECT_EQ(a.body, "a \r\n" + std::string(78, 'y') + "\r\n");
  EXPECT_EQ(field(a, "Content-Type"), "text/plain; charset=utf-8; format=flowed");
  a = mv::renderArticle(echomail("see " + url + "\r"));
  // A word that is too long goes on a line of its own and is not cut, although that line still
  // exceeds 79 characters.
  EXPECT_EQ(a.body, "see \r\n" + url + "\r\n");
}

TEST(NewsArticle, LinesBeyondWhatAnArticleHoldsAreCut) {
  // 2994 bytes of one word, a character of two bytes across the cut at 997.
  const std::string word = std::string(996, 'x') + "\x81" + std::string(1997, 'y');
  mv::Article a = mv::renderArticle(echomail(word + "\r"));
  // The two-byte character would occupy bytes 997 and 998, so the first piece ends at 996. The
  // second holds that character and 995 letters, 997 bytes in all, and the third 997 letters. Of
  // the 1997 letters 5 remain.
  EXPECT_EQ(a.body, std::string(996, 'x') + "\r\n\u00fc" + std::string(995, 'y') + "\r\n" +
                        std::string(997, 'y') + "\r\n" + std::string(5, 'y') + "\r\n");
  EXPECT_EQ(a.lines, 4u);
  // These cuts are hard line ends with no blank to mark a soft break, so the article is not
  // declared flowed.
  EXPECT_EQ(field(a, "Content-Type"), "text/plain; charset=utf-8");
  expectWellFormed(a);
}

// CR, LF and tab become blanks while NUL and other controls vanish, so "Hi\r\nBcc: x@y" stays one
// Subject value with two blanks. Text that looks like an encoded-word is encoded again, so
// decoding it once gives the stored text. A kludge named To goes to X-FTN-Kludge, because X-FTN-To
// already holds the addressee.
TEST(NewsArticle, HostileStoredTextNeverReachesAHeaderRaw) {
  const struct {
    const char* what;
    std::string fromName, subject, text;
    const char* name;     // a header field to look at
    const char* decoded;  // its value, RFC 2047 decoded
  } rows[] = {
      {"CR and LF in the subject", "A", "Hi\r\nBcc: x@y", "Hi\r", "Subject", "Hi  Bcc: x@y"},
      {"NUL and tab in the subject", "A", std::string("Hi\0there\tnow", 12), "Hi\r", "Subject",
       "Hithere now"},
      {"controls and DEL in the name", "J\x01o\x1bh\x7fn", "s", "Hi\r", "From",
       "John <John@p7.f12.n250.z2.fidonet>"},
      {"C1 controls from LATIN-1", "A", "x\x85y\x9b", "\001CHRS: LATIN-1 2\rHi\r", "Subject", "xy"},
      {"blank subject", "A", "   ", "Hi\r", "Subject", "(no subject)"},
      {"8-bit in a kludge", "A", "s",
       "\x01PID: Gold\x82"
       "D\rHi\r",
       "X-FTN-PID", "Gold\u00e9D"},
      {"a kludge made of controls", "A", "s", "\x01\x02\x03\rHi\r", "X-FTN-Kludge", "(none)"},
      {"a kludge without a plain name", "A", "s", "\x01@odd: 1\rHi\r", "X-FTN-Kludge", "@odd: 1"},
      {"a kludge without a value", "A", "s", "\x01NOECHO\rHi\r", "X-FTN-Kludge", "NOECHO"},
      {"a kludge that would be X-FTN-To", "A", "s", "\x01To: me\rHi\r", "X-FTN-Kludge", "To: me"},
      {"a text that passes for an encoded-word", "A", "=?UTF-8?Q?Bcc=3A?= x", "Hi\r", "Subject",
       "=?UTF-8?Q?Bcc=3A?= x"},
      {"a kludge with one endless word", "A", "s", "\x01X-LONG: " + std::string(3000, 'A') + "\rHi\r",
       "X-FTN-X-LONG", nullptr},
      {"SEEN-BY with 8-bit", "A", "s", "Hi\rSEEN-BY: 250/1 \xfe\r", "X-FTN-SEEN-BY", "250/1 \u25a0"},
  };
  for (const auto& row : rows) {
    mv::ArticleInput in = echomail(row.text);
    in.fromName = row.fromName;
    in.subject = row.subject;
    mv::Article a = mv::renderArticle(in);
    SCOPED_TRACE(row.what);
    expectWellFormed(a);
    std::string value = field(a, row.name);
    // A null expectation marks the row with the endless word, which is checked further down
    // against 3000 letters and the folding width.
    if (row.decoded) {
      EXPECT_EQ(decodeWords(value), row.decoded);
    }
    // The decoded value is checked as well, since an encoded-word could carry a control character
    // through a head that is all printable.
    for (char c : decodeWords(value)) EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 || c == 0x7F);
    if (!row.decoded) {
      EXPECT_EQ(decodeWords(value), std::string(3000, 'A'));
      for (const std::string& line : mv::textLines(a.head)) EXPECT_LE(line.size(), 78u) << line;
    }
  }
}

TEST(NewsArticle, LongHeadersFoldAtBlanks) {
  mv::ArticleInput in = echomail("Hi\r");
  // Forty ids of 29 characters and 39 blanks make 1199 characters, more than one header line may
  // hold.
  for (int i = 0; i < 40; ++i)
    in.references.push_back("<" + std::to_string(10000000 + i) + "@f1.n250.z2.fidonet>");
  // There is no blank to fold at in these 201 characters, so the subject must be split into
  // several encoded-words.
  in.subject = "\x81" + std::string(200, 'u');
  mv::Article a = mv::renderArticle(in);
  expectWellFormed(a);
  for (const std::string& line : mv::textLines(a.head)) EXPECT_LE(line.size(), 78u) << line;
  std::string references;
  for (const std::string& id : in.references) references += (references.empty() ? "" : " ") + id;
  EXPECT_EQ(a.references, references);
  // Folding happens at the blanks between ids and keeps them, so unfolding gives back the
  // single-line value exactly.
  EXPECT_EQ(field(a, "References"), references);
  EXPECT_EQ(decodeWords(a.subject), "\u00fc" + std::string(200, 'u'));
  // A name of one endless word: encoded-words, no line beyond 998.
  in.fromName = "John" + std::string(1000, 'n');
  mv::Article named = mv::renderArticle(in);
  expectWellFormed(named);
  // The address follows the last encoded-word after " <". Cutting there leaves the display name,
  // whose pieces must join into the original without blanks.
  EXPECT_EQ(decodeWords(named.from.substr(0, named.from.find(" <"))), in.fromName);
  // This looks at the first article, not the one with the long name. The text has no kludges and
  // no origin line, so neither Organization nor further X-FTN fields appear.
  EXPECT_EQ(fieldNames(a),
            (std::vector<std::string>{"Path", "From", "Newsgroups", "Subject", "Date", "Message-ID",
                                      "References", "MIME-Version", "Content-Type",
                                      "Content-Transfer-Encoding", "X-FTN-To", "Xref"}));
}

TEST(MimeWords, EncodedWhereNeeded) {
  const struct {
    const char* text;
    const char* encoded;
  } rows[] = {
      {"", ""},
      {"Hello, world (again)", "Hello, world (again)"},
      {"Re: Gr\u00fc\u00dfe", "Re: =?UTF-8?B?R3LDvMOfZQ==?="},
      {"Re: Mitteleurop\u00e4ische Zeit", "Re: =?UTF-8?Q?Mitteleurop=C3=A4ische?= Zeit"},
      {"Gr\u00fc\u00dfe aus K\u00f6ln!", "=?UTF-8?B?R3LDvMOfZSBhdXMgS8O2bG4h?="},
      {"Re: caf\u00e9 au lait, please", "Re: =?UTF-8?B?Y2Fmw6k=?= au lait, please"},
      {"\u00e9t\u00e9 et hiver", "=?UTF-8?B?w6l0w6k=?= et hiver"},
      {"un \u00e9t\u00e9 \u00e0 Paris", "un =?UTF-8?B?w6l0w6kgw6A=?= Paris"},
      {"\u041f\u0440\u0438\u0432\u0435\u0442", "=?UTF-8?B?0J/RgNC40LLQtdGC?="},
      {"a =?x?= b", "a =?UTF-8?B?PT94Pz0=?= b"},
      {"tab\there", "=?UTF-8?Q?tab=09here?="},
  };
  for (const auto& row : rows) EXPECT_EQ(mv::encodedWords(row.text), row.encoded) << row.text;
}

TEST(MimeWords, LongTextsSplitBetweenCharacters) {
  // Characters of two and three bytes and a blank give groups of 6 bytes, so a limit counted in
  // bytes alone could fall inside a character.
  std::string russian;
  for (int i = 0; i < 40; ++i) russian += "\u0436\u20ac ";  // 2- and 3-byte characters
  russian += "end";
  // One word of 121 characters with a single one beyond ASCII, so the split has to come inside a
  // word.
  std::string latin = std::string(60, 'a') + "\u00e9" + std::string(60, 'b');
  for (const std::string& text : {russian, latin}) {
    std::string encoded = mv::encodedWords(text);
    EXPECT_TRUE(isPrintableAscii(encoded));
    EXPECT_EQ(decodeWords(encoded), text);
    size_t words = 0;
    // At the last word end is clamped to the size, so at becomes size + 1 and the loop stops. The
    // words are counted in the loop header.
    for (size_t at = 0; at <= encoded.size(); ++words) {
      size_t end = std::min(encoded.find(' ', at), encoded.size());
      std::string word = encoded.substr(at, end - at);
      EXPECT_LE(word.size(), mv::kEncodedWordLength);
      // Each word decodes to whole UTF-8 characters.
      std::string decoded = decodeWords(word);
      // A first byte of the form 10xxxxxx would be the tail of a character begun in the word
      // before.
      EXPECT_NE(static_cast<unsigned char>(decoded.front()) & 0xC0, 0x80u) << word;
      unsigned char last = static_cast<unsigned char>(decoded.back());
      // The last byte must be ASCII or a continuation byte. A three-byte character cut after its
      // second byte would pass here, but the next word would then fail the check of its first
      // byte.
      EXPECT_TRUE(last < 0x80 || (last & 0xC0) == 0x80) << word;
      at = end + 1;
    }
    // More than two words proves that the limit did force splits; otherwise the checks above would
    // say little.
    EXPECT_GT(words, 2u);
  }
}

// A dot, an angle bracket, a quote or a backslash calls for a quoted string, with a backslash
// before each inner quote and backslash. A name beyond ASCII is encoded instead, and then its dot
// is written =2E. The last name is plain ASCII but has no blank to fold at, so it is encoded to
// let it be split.
TEST(MimeWords, DisplayNames) {
  const struct {
    std::string name;
    const char* display;  // nullptr: encoded-words that decode to the name
  } rows[] = {
      {"", ""},
      {"John Smith", "John Smith"},
      {"John Q. Public", "\"John Q. Public\""},
      {"Sm\"ith\\", "\"Sm\\\"ith\\\\\""},
      {"<admin>", "\"<admin>\""},
      {"J\u00fcrgen M\u00fcller", "=?UTF-8?B?SsO8cmdlbiBNw7xsbGVy?="},
      {"Dr. Andr\u00e9", "=?UTF-8?Q?Dr=2E_Andr=C3=A9?="},
      {"John" + std::string(1000, 'n'), nullptr},
  };
  for (const auto& row : rows) {
    std::string display = mv::displayName(row.name);
    if (row.display) {
      EXPECT_EQ(display, row.display);
    } else {
      EXPECT_TRUE(display.starts_with("=?UTF-8?"));
      EXPECT_EQ(decodeWords(display), row.name);
    }
  }
}

}  // namespace
