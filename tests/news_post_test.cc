// Articles as newsreaders post them: taken apart (MIME, charsets, flowed text)
// or refused with the reason, then stored in a real point and exported by the
// real merivond S.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <regex>
#include <string>
#include <variant>
#include <vector>

#include "mvbase/base_view.h"
#include "mvbase/message_text.h"
#include "mvbase/news/mime_words.h"
#include "mvbase/news/posted_article.h"
#include "mvbase/news/store_post.h"
#include "mvbase/point.h"
#include "mvbase/tool_exit.h"
#include "tests/support/packet_builder.h"
#include "tests/support/point.h"

namespace {

using mv::PostedArticle;
using mvtest::CommandResult;
using mvtest::readFile;
using mvtest::wordAt;

// An article of headers and body with LF line ends.
std::string article(const std::string& headers, const std::string& body) {
  // The headers argument needs its own LF after each line, because the LF added behind it is the
  // empty line that ends the head. With headers "" the article has no Subject, which the "no
  // subject" row uses.
  return "From: Joe Point <joe@example.org>\nNewsgroups: my.echo\n" + headers + "\n" + body;
}

// Each LF gets a CR in front, also one that already has it, so the input must have bare LF line
// ends. "one\ntwo\n" becomes "one\r\ntwo\r\n", and the row that uses it expects the same two lines
// as LF text would give.
std::string withCrLf(const std::string& text) { return std::regex_replace(text, std::regex("\n"), "\r\n"); }

// Each row is one article and either the exact refusal or the fields expected of it. Flowed
// example with delsp: "> Quoted fl " ends in a blank and the next line has the same depth, so the
// blank goes and the two become "> Quoted flowed text". ">> deep " is followed by a line of depth
// 1, so nothing is joined to it, and its blank is dropped too.
TEST(PostedArticleParse, ArticlesTakenApartOrRefusedWithTheReason) {
  // 0xF0 opens a UTF-8 sequence that 0xD2 cannot continue, so these bytes are no UTF-8. The raw
  // subject can therefore come out right only when it is read in the character set that
  // Content-Type gives for the body.
  const std::string koi8Hello = "\xf0\xd2\xc9\xd7\xc5\xd4";  // "Привет" in KOI8-R
  // Some rows turn on single bytes. The encoded words "w6TD" and "tg==" hold C3 A4 C3 and B6, so
  // their bytes must be joined before the charset is applied, or the ö is cut in two. F4 90 80 80
  // would be U+110000, one past the last code point: refused where UTF-8 is declared, but read as
  // four Latin-1 characters where nothing is.
  const struct {
    const char* what;
    // A std::string, not a char pointer, because one row carries a NUL in its body and passes the
    // length 4 along with it. The row with "eQB6Cg==" hides the same y, NUL, z behind base64, so
    // the NUL has to be looked for after decoding.
    std::string article;
    std::string refusal;  // empty: accepted as below
    // The defaults let a refusal row stop after its message. The accepted rows fill in these
    // fields, and an empty fromName there means that the article has no From header.
    std::string fromName = "", subject = "";
    // The expected text is in UTF-8 whatever set the article came in, with empty lines kept in the
    // middle and dropped at the end.
    std::vector<std::string> lines = {};
  } rows[] = {
      {"plain ASCII, a trailing empty line dropped",
       article("Subject: Hi\n", "Hello\n\nBye\n\n"),
       "",
       "Joe Point",
       "Hi",
       {"Hello", "", "Bye"}},
      {"CR LF line ends",
       withCrLf(article("Subject: Hi\n", "one\ntwo\n")),
       "",
       "Joe Point",
       "Hi",
       {"one", "two"}},
      {"quoted-printable Latin-1, soft line break, encoded words",
       "From: =?ISO-8859-1?Q?J=F6rg_M=FCller?= <jm@example.org>\nNewsgroups: my.echo\n"
       "Subject: =?iso-8859-1?q?Gr=FC=DFe?= aus\n\tK=?ISO-8859-1?Q?=F6?=ln\n"
       "Content-Type: text/plain; charset=\"ISO-8859-1\"\nContent-Transfer-Encoding: quoted-printable\n\n"
       "Gr=FC=DFe aus K=F6ln, =\nand 1=3D1\n",
       "",
       "Jörg Müller",
       "Grüße aus Köln",
       {"Grüße aus Köln, and 1=1"}},
      {"base64 UTF-8; a character split over two encoded words",
       article("Subject: =?UTF-8?B?w6TD?= =?UTF-8?B?tg==?=\nContent-Type: text/plain; charset=utf-8\n"
               "Content-Transfer-Encoding: base64\n",
               "0J/RgNC40LLQtdGCLCDQvNC40YAK4oKsIDUK\n"),
       "",
       "Joe Point",
       "äö",
       {"Привет, мир", "€ 5"}},
      {"8bit KOI8-R, the raw subject in the body's set",
       article("Subject: " + koi8Hello +
                   "\nContent-Type: text/plain; charset=KOI8-R\n"
                   "Content-Transfer-Encoding: 8bit\n",
               koi8Hello + "!\n"),
       "",
       "Joe Point",
       "Привет",
       {"Привет!"}},
      {"flowed with delsp: quoted lines joined per depth",
       article("Subject: Re: x\nContent-Type: text/plain; format=flowed; delsp=yes\n",
               "> Quoted fl \n> owed text\n>> deep \n> shallow\n\nNew par \nagraph\n"),
       "",
       "Joe Point",
       "Re: x",
       {"> Quoted flowed text", ">> deep", "> shallow", "", "New paragraph"}},
      {"flowed without delsp: the blanks stay, stuffing goes, the signature line stays",
       article("Subject: x\nContent-Type: text/plain; charset=us-ascii; format=Flowed\n",
               "A paragraph that is \nwrapped here.\n From the start\n-- \nJoe\n"),
       "",
       "Joe Point",
       "x",
       {"A paragraph that is wrapped here.", "From the start", "-- ", "Joe"}},
      {"without format=flowed, quotes and blanks stay as written",
       article("Subject: x\n", "> quoted \nJP> fido quote\n-- \n"),
       "",
       "Joe Point",
       "x",
       {"> quoted ", "JP> fido quote", "-- "}},
      {"a raw UTF-8 subject beside a Latin-1 body",
       article("Subject: Grüße\nContent-Type: text/plain; charset=iso-8859-1\n", "K\xf6ln\n"),
       "",
       "Joe Point",
       "Grüße",
       {"Köln"}},
      {"unlabelled 8-bit that is no UTF-8 is taken as Latin-1",
       article("Subject: x\n", "K\xf6ln\n"),
       "",
       "Joe Point",
       "x",
       {"Köln"}},
      {"unlabelled bytes of a code point beyond U+10FFFF are taken as Latin-1",
       article("Subject: x\n", "\xf4\x90\x80\x80\n"),
       "",
       "Joe Point",
       "x",
       {"\xc3\xb4\xc2\x90\xc2\x80\xc2\x80"}},
      {"an encoded word that never closes is text, and the one after it decodes",
       article("Subject: x=?a?q? =?utf-8?q?=C3=A4?=\n", "y\n"),
       "",
       "Joe Point",
       "x=?a?q? ä",
       {"y"}},
      {"the same group twice is one group",
       "Newsgroups: My.Echo, my.echo\nSubject: x\n\ny\n",
       "",
       "",
       "x",
       {"y"}},
      {"crosspost", "Newsgroups: my.echo,other.echo\nSubject: x\n\ny\n",
       "crossposting is not supported: post to one group"},
      {"crosspost over two Newsgroups headers",
       "Newsgroups: my.echo\nNewsgroups: other.echo\nSubject: x\n\ny\n",
       "crossposting is not supported: post to one group"},
      {"no group", "Subject: x\n\ny\n", "the article names no newsgroup"},
      {"a group name with a blank", "Newsgroups: my echo\nSubject: x\n\ny\n",
       "a newsgroup name holds a blank or a character that is not printable ASCII"},
      {"a group name beyond ASCII",
       "Newsgroups: my.\xe9"
       "cho\nSubject: x\n\ny\n",
       "a newsgroup name holds a blank or a character that is not printable ASCII"},
      {"HTML", article("Subject: x\nContent-Type: text/html; charset=utf-8\n", "<p>y</p>\n"),
       "HTML articles are not accepted: post plain text"},
      {"multipart",
       article("Subject: x\nContent-Type: multipart/alternative; boundary=\"b\"\n", "--b\n\ny\n--b--\n"),
       "articles in several parts (attachments, an HTML copy) are not accepted: post plain text only"},
      {"a forwarded message", article("Subject: x\nContent-Type: message/rfc822\n", "y\n"),
       "forwarded messages (message/...) are not accepted: post plain text"},
      {"another type", article("Subject: x\nContent-Type: application/octet-stream\n", "y\n"),
       "only plain text (text/plain) is accepted"},
      {"no subject", article("", "y\n"), "the article has no Subject"},
      {"a subject of blanks", article("Subject:   \n", "y\n"), "the article has no Subject"},
      {"no body", "Newsgroups: my.echo\nSubject: x\n", "the article has no text"},
      {"a body of empty lines", article("Subject: x\n", "\n  \n"), "the article has no text"},
      {"unknown charset", article("Subject: x\nContent-Type: text/plain; charset=x-no-such-set\n", "y\n"),
       "the character set \"x-no-such-set\" is not known: post in UTF-8"},
      {"a charset name that is no name",
       article("Subject: x\nContent-Type: text/plain; charset=\"../x\"\n", "y\n"),
       "the character set it names is not known: post in UTF-8"},
      {"an unknown charset in a header word", article("Subject: =?x-no-such-set?Q?a?=\n", "y\n"),
       "the character set \"x-no-such-set\" is not known: post in UTF-8"},
      {"bytes that are no UTF-8 where UTF-8 is declared",
       article("Subject: x\nContent-Type: text/plain; charset=utf-8\n", "K\xf6ln\n"),
       "the text is not valid UTF-8"},
      {"a code point beyond U+10FFFF where UTF-8 is declared",
       article("Subject: x\nContent-Type: text/plain; charset=utf-8\n", "\xf4\x90\x80\x80\n"),
       "the text is not valid UTF-8"},
      {"a code point beyond U+10FFFF in an encoded word", article("Subject: =?utf-8?b?9JCAgA==?=\n", "y\n"),
       "the text is not valid UTF-8"},
      {"binary", article("Subject: x\nContent-Transfer-Encoding: binary\n", "y\n"),
       "the binary transfer encoding is not accepted: post text"},
      {"unknown transfer encoding", article("Subject: x\nContent-Transfer-Encoding: x-uuencode\n", "y\n"),
       "the transfer encoding \"x-uuencode\" is not known"},
      {"broken base64", article("Subject: x\nContent-Transfer-Encoding: base64\n", "a*b=\n"),
       "the base64 text of the article is broken"},
      {"a NUL in the body", article("Subject: x\n", std::string("y\0z\n", 4)),
       "a line of the article holds a NUL character"},
      {"a NUL that base64 hides", article("Subject: x\nContent-Transfer-Encoding: base64\n", "eQB6Cg==\n"),
       "a line of the article holds a NUL character"},
      {"a line that would be a kludge", article("Subject: x\n", "y\n\x01MSGID: 1:2/3 4\n"),
       "a line of the text begins with the control character ^A, which FidoNet takes for a kludge"},
      {"a kludge line behind the stuffing blank of flowed text",
       article("Subject: x\nContent-Type: text/plain; format=flowed\n", "y\n \x01MSGID: 1:2/3 4\n"),
       "a line of the text begins with the control character ^A, which FidoNet takes for a kludge"},
      {"a header line without a colon", "Newsgroups: my.echo\nSubject x\n\ny\n",
       "a header line of the article is not of the form Name: value"},
  };
  for (const auto& row : rows) {
    std::variant<PostedArticle, std::string> parsed = mv::parsePostedArticle(row.article);
    // A refusal is compared word for word, since the poster reads it. The continue is needed: the
    // variant holds a string here, and taking a PostedArticle out of it below would throw.
    if (!row.refusal.empty()) {
      ASSERT_TRUE(std::holds_alternative<std::string>(parsed)) << row.what;
      EXPECT_EQ(std::get<std::string>(parsed), row.refusal) << row.what;
      continue;
    }
    // The std::get in the message runs only when the assertion fails, which is just when the
    // variant holds the string. Evaluated on success it would throw.
    ASSERT_TRUE(std::holds_alternative<PostedArticle>(parsed))
        << row.what << ": " << std::get<std::string>(parsed);
    const PostedArticle& post = std::get<PostedArticle>(parsed);
    // The same name is expected of all accepted rows, also of "My.Echo, my.echo": group names are
    // folded to lower case before they are compared, so the two count as one group and not as a
    // crosspost.
    EXPECT_EQ(post.newsgroup, "my.echo") << row.what;
    EXPECT_EQ(post.fromName, row.fromName) << row.what;
    EXPECT_EQ(post.subject, row.subject) << row.what;
    EXPECT_EQ(post.lines, row.lines) << row.what;
  }
}

// The display name is taken from a quoted string with its backslashes undone, from a trailing
// comment in parentheses, or, where neither is given, from the part of the address before the @.
// An encoded word inside quotes is decoded as well, and an empty From gives an empty name instead
// of a refusal.
TEST(PostedArticleParse, AuthorReferencesProgramAndOrganization) {
  const struct {
    std::string from, name;
  } authors[] = {
      {"\"Point, Joe \\\"JP\\\"\" <joe@example.org>", "Point, Joe \"JP\""},
      {"joe@example.org (Joe Point)", "Joe Point"},
      {"<joe.point@example.org>", "joe.point"},
      {"joe@example.org", "joe"},
      {"\"=?UTF-8?Q?Zo=C3=AB?=\" <z@example.org>", "Zoë"},
      {"", ""},
  };
  for (const auto& author : authors) {
    auto parsed = mv::parsePostedArticle("From: " + author.from + "\nNewsgroups: g\nSubject: s\n\nt\n");
    ASSERT_TRUE(std::holds_alternative<PostedArticle>(parsed)) << author.from;
    EXPECT_EQ(std::get<PostedArticle>(parsed).fromName, author.name) << author.from;
  }
  // The References header is folded over two lines and mixes usable IDs with loose text, an ID
  // with a byte beyond ASCII, one with a CR inside and an empty pair of brackets. X-Newsreader
  // stands before User-Agent here, so taking whichever comes first would give the wrong program.
  auto parsed = mv::parsePostedArticle(
      "Newsgroups: g\nSubject: s\nReferences: <a@b.c>\n <d.e@f> junk <\xe9@f> <c\rd@e> <> <x<y@z>\n"
      "X-Newsreader: Old 1.0\n"
      "User-Agent: tin/2.6.2-20221225 (UNIX) (Linux/6.1.0 (x86_64))\n"
      "Organization: =?UTF-8?Q?K=C3=B6ln?= Point\n\nt\n");
  ASSERT_TRUE(std::holds_alternative<PostedArticle>(parsed));
  const PostedArticle& post = std::get<PostedArticle>(parsed);
  // Three IDs are left, in their order. In "<x<y@z>" the second bracket starts the ID anew, so
  // "<y@z>" is kept and the "<x" before it is lost.
  EXPECT_EQ(post.references, (std::vector<std::string>{"<a@b.c>", "<d.e@f>", "<y@z>"}))
      << "only printable ASCII Message-IDs";
  EXPECT_EQ(post.userAgent, "tin/2.6.2-20221225 (UNIX) (Linux/6.1.0 (x86_64))") << "User-Agent first";
  EXPECT_EQ(post.organization, "Köln Point");
  // With no User-Agent, X-Newsreader is what names the program.
  auto older = mv::parsePostedArticle("Newsgroups: g\nSubject: s\nX-Newsreader: Old Reader 1.0\n\nt\n");
  EXPECT_EQ(std::get<PostedArticle>(older).userAgent, "Old Reader 1.0");
}

// What the server writes into the articles it serves comes back from a
// newsreader's follow-up as it was.
TEST(PostedArticleParse, SubjectsAndNamesAsArticlesShowThemComeBackAsTheyWere) {
  // The texts are picked for what could change on the way: one looks like an encoded word without
  // being one, one has a comma and quotes, one has parentheses that a From header would take for a
  // comment, and the long Russian one goes beyond the 75 characters that a single encoded word may
  // have.
  const std::string texts[] = {
      "Plain ASCII",
      "Grüße aus Köln",
      "Re: Привет, как дела? Это длинная строка, которая не помещается в одно слово",
      "=?not an encoded word?=",
      "Point, Joe \"JP\"",
      "Zoë (the sysop)",
  };
  for (const std::string& text : texts) {
    // The name goes through displayName and the subject through encodedWords, because a From
    // header has quoting rules that a Subject does not have. Both must be undone by the same
    // parser.
    auto parsed =
        mv::parsePostedArticle("From: " + mv::displayName(text) + " <x@example.org>\nNewsgroups: g\n" +
                               "Subject: " + mv::encodedWords(text) + "\n\nt\n");
    ASSERT_TRUE(std::holds_alternative<PostedArticle>(parsed))
        << text << ": " << std::get<std::string>(parsed);
    EXPECT_EQ(std::get<PostedArticle>(parsed).subject, text);
    EXPECT_EQ(std::get<PostedArticle>(parsed).fromName, text);
  }
}

// The line is split at its last comma, so "Anna, Point ,  2:250/12.7 " gives the name "Anna,
// Point" and the address after it. "to:" in lower case counts too, and an empty line after the To:
// line goes with it. The address needs a zone other than 0 and numbers in range: node 70000 does
// not fit 16 bits.
TEST(PostedArticleParse, NetmailAddresseeFromTheFirstLine) {
  const struct {
    std::vector<std::string> lines;
    // False means that the post is left as it was: name and address stay empty and the first line
    // stays part of the text. A To: line further down, as in the last row, is ordinary text.
    bool taken;
    std::string name, address;
    std::vector<std::string> left;
  } rows[] = {
      {{"To: Some Sysop, 2:250/34", "", "Hello"}, true, "Some Sysop", "2:250/34", {"Hello"}},
      {{"to:  Anna, Point ,  2:250/12.7 ", "Hello"}, true, "Anna, Point", "2:250/12.7", {"Hello"}},
      {{"To: Some Sysop"}, false, "", "", {"To: Some Sysop"}},
      {{"To: Some Sysop, 250/34"}, false, "", "", {"To: Some Sysop, 250/34"}},
      {{"To: Some Sysop, 0:250/34"}, false, "", "", {"To: Some Sysop, 0:250/34"}},
      {{"To: Some Sysop, 2:250/70000"}, false, "", "", {"To: Some Sysop, 2:250/70000"}},
      {{"To: , 2:250/34"}, false, "", "", {"To: , 2:250/34"}},
      {{"Hello", "To: X, 2:250/34"}, false, "", "", {"Hello", "To: X, 2:250/34"}},
  };
  for (const auto& row : rows) {
    PostedArticle post;
    post.lines = row.lines;
    // This call changes the post, so it has to come before the three comparisons, which look at
    // what it left behind.
    EXPECT_EQ(mv::takeNetmailAddressee(post), row.taken) << row.lines[0];
    EXPECT_EQ(post.toName, row.name) << row.lines[0];
    EXPECT_EQ(post.toAddress, row.address) << row.lines[0];
    EXPECT_EQ(post.lines, row.left) << row.lines[0];
  }
  std::optional<mv::NetAddress> address = mv::parseNetmailAddress("2:250/12.7");
  ASSERT_TRUE(address);
  // The order is zone, net, node, point.
  EXPECT_EQ(*address, (mv::NetAddress{2, 250, 12, 7}));
}

// --- storing into a real point, exported by merivond S ---------------------------

class NewsPostStore : public ::testing::Test {
 protected:
  // mvPoint is loaded from the directory in which the base was just created. A test that changes
  // point.record afterwards has to write it and load mvPoint again, as the netmail test does.
  void SetUp() override {
    point.createMessageBase();
    mv::loadPoint(mvPoint, point.root());
  }

  // EXPECT and not ASSERT, because an ASSERT cannot be used in a function that returns a value.
  // After a refusal the caller goes on with an empty post, and the failure is already recorded.
  static PostedArticle parsed(const std::string& text) {
    auto result = mv::parsePostedArticle(text);
    EXPECT_TRUE(std::holds_alternative<PostedArticle>(result)) << std::get<std::string>(result);
    return std::holds_alternative<PostedArticle>(result) ? std::get<PostedArticle>(result) : PostedArticle();
  }

  // The refusal's message of storing the post, empty when it was stored.
  std::string refusal(const mv::NewsGroup& group, const PostedArticle& post,
                      const mv::ReplyTarget* replied = nullptr) {
    // Only a ToolExit counts as a refusal. Another exception passes through and fails the test, so
    // it cannot be taken for an expected message.
    try {
      mv::storeNewsPost(mvPoint, group, post, replied);
    } catch (const mv::ToolExit& exit) {
      return exit.message;
    }
    return "";
  }

  // Every packet in the bundles of the outbound after merivond S, unpacked.
  std::string exported() const {
    CommandResult r =
        mvtest::runCommand(point.root(), {MV_MERIVOND, "S"}, mvtest::withFakeClock({}, "+0 x10"));
    EXPECT_EQ(r.exitCode, 0) << r.output;
    std::string all;
    for (const auto& [name, bytes] : mvtest::directoryContents(point.outbound())) {
      // Bundles end in two letters of the weekday and one digit or letter, such as ".MO0". Other
      // files of the outbound are passed over, since unzip would fail on them.
      if (!std::regex_match(name, std::regex(".*\\.(MO|TU|WE|TH|FR|SA|SU)[0-9A-Z]"))) continue;
      // A directory of its own for each bundle. In a shared one the packets of the first bundle
      // would be read again with the second and added twice.
      mvtest::TempDir unpacked;
      EXPECT_EQ(mvtest::runCommand(unpacked.path(), {"/usr/bin/unzip", "-q", point.outbound() + "/" + name})
                    .exitCode,
                0);
      for (const auto& [packet, packetBytes] : mvtest::directoryContents(unpacked.path())) all += packetBytes;
    }
    return all;
  }

  mvtest::PointDir point;
  mv::Point mvPoint;
  // The 2 is the board, and a ReplyTarget begins with the same number when it means a message of
  // this group. Netmail has board 0 and no area tag, for it is kept as .msg files in a folder and
  // not in the base.
  const mv::NewsGroup echo{"my.echo", 2, "MY.ECHO", true};
  const mv::NewsGroup netmail{"netmail", 0, "", true};
};

TEST_F(NewsPostStore, EchomailReplyStoredAsMvbasePostStoresAndExported) {
  // Far longer than an origin line can hold, so that the cut checked below takes place.
  std::string longOrganization(100, 'O');
  uint16_t first = mv::storeNewsPost(
      mvPoint, echo,
      parsed(article("Subject: Question\nOrganization: " + longOrganization + "\n", "Grüße, who?\n")),
      nullptr);
  ASSERT_EQ(first, 1);
  std::optional<mv::FoundMessage> original = mv::findMessage(mvPoint.base, 1);
  ASSERT_TRUE(original);
  std::vector<std::string> firstText = mv::textLines(mv::messageText(mvPoint.base, original->header));
  std::string msgid = mv::kludgeValue(firstText, "MSGID");
  // The serial is new for each message, so only its form of eight hex digits is checked. The whole
  // value is used again below as what the reply answers.
  ASSERT_TRUE(std::regex_match(msgid, std::regex("3250/7 [0-9a-f]{8}"))) << msgid;
  EXPECT_EQ(original->header.whoFrom, "Joe Point");
  EXPECT_EQ(original->header.whoTo, "All");
  EXPECT_EQ(mv::kludgeValue(firstText, "CHRS"), "CP437 2");
  EXPECT_EQ(firstText[2],
            "Gr\x81\xe1"
            "e, who?")
      << "every character has a code page 437 form";
  EXPECT_EQ(firstText[3], "--- Merivond mvbase") << "no User-Agent: the settings' tear line";
  // The whole line may have 79 characters. " * Origin: " takes 11 and the blank with the address
  // in parentheses takes 9, which leaves 59 of the 100 letters.
  EXPECT_EQ(firstText[4], " * Origin: " + std::string(79 - 11 - 9, 'O') + " (3250/7)")
      << "the Organization cut to what the origin line holds";

  mv::ReplyTarget replied{2, 1, "Joe Point", "Question", msgid, ""};
  // The snowman has no form in code page 437, so this message has to be stored as UTF-8, unlike
  // the question. It also brings a User-Agent and an Organization of its own for the tear line and
  // the origin line.
  PostedArticle reply = parsed(
      "From: Anna <anna@example.org>\nNewsgroups: my.echo\nSubject: Re: Question\n"
      "User-Agent: tin/2.6.2-20221225 (UNIX) (Linux)\nOrganization: Anna's Point\n"
      "Content-Type: text/plain; charset=UTF-8\nContent-Transfer-Encoding: 8bit\n\n"
      "> Grüße, who?\n\nПривет ☃\n");
  ASSERT_EQ(mv::storeNewsPost(mvPoint, echo, reply, &replied), 2);

  std::string headers = readFile(point.msgbase() + "/MSGHDR.BBS");
  // A header record has 187 bytes. The offsets below count on that: the second message starts at
  // 187.
  ASSERT_EQ(headers.size(), 2 * 187u);
  EXPECT_EQ(wordAt(headers, 4), 2) << "the original names its first reply";
  EXPECT_EQ(wordAt(headers, 187 + 2), 1) << "the reply names what it answers";
  EXPECT_EQ(headers[187 + 24], 0x60) << "Local and OutgoingEcho";
  // Two 16-bit words, low byte first: 0 and 1, the records of both messages counted from 0, which
  // tells the scan what to export. The length is given because the string begins with a NUL.
  EXPECT_EQ(readFile(point.msgbase() + "/echomail.bbs"), std::string("\0\0\1\0", 4));

  std::string packets = exported();
  std::smatch replyText;
  // In a packet the addressee, the sender and the subject each end in a NUL, and so does the text.
  // The group catches all that follows the AREA line up to that NUL. The addressee is the sender
  // of the message answered, not All.
  ASSERT_TRUE(std::regex_search(packets, replyText,
                                std::regex("Joe Point\\0Anna\\0Re: Question\\0AREA:MY.ECHO\r\n([^\\0]*)\\0")))
      << packets;
  std::string text = replyText[1].str();
  std::erase(text, '\n');  // the scan ends every line with CR LF
  std::smatch serial;
  ASSERT_TRUE(std::regex_search(text, serial, std::regex("^\x01MSGID: 3250/7 ([0-9a-f]{8})\r"))) << text;
  // The comparison stops at the SEEN-BY lines, which the scan adds. REPLY repeats the MSGID of the
  // question, CHRS says UTF-8, and the tear line keeps only the first word of the User-Agent,
  // without "(UNIX) (Linux)".
  EXPECT_EQ(text.substr(0, text.find("SEEN-BY: ")),
            "\x01MSGID: 3250/7 " + serial[1].str() + "\r\x01REPLY: " + msgid +
                "\r\x01"
                "CHRS: UTF-8 4\r> Grüße, who?\r\rПривет ☃\r"
                "--- tin/2.6.2-20221225\r * Origin: Anna's Point (3250/7)\r");
  EXPECT_NE(
      packets.find(std::string("All") + '\0' + "Joe Point" + '\0' + "Question" + '\0' + "AREA:MY.ECHO\r\n"),
      std::string::npos);
}

// Message 1 exists in both rows, so its number alone must not be enough for a link. A wrong link
// would tie the reply to a message that it does not answer.
TEST_F(NewsPostStore, OnlyTheMessageAnsweredInTheSameBoardGetsTheReplyLink) {
  ASSERT_EQ(mv::storeNewsPost(mvPoint, echo, parsed(article("Subject: Question\n", "Who?\n")), nullptr), 1);
  const struct {
    const char* what;
    mv::ReplyTarget replied;
  } rows[] = {
      {"number 1 now carries another message (a pack came between)",
       {2, 1, "Joe Point", "Other", "1:2/3 4", ""}},
      {"the answered message is in another board", {1, 1, "Joe Point", "Question", "1:2/3 4", ""}},
  };
  for (const auto& row : rows) {
    uint16_t number =
        mv::storeNewsPost(mvPoint, echo, parsed(article("Subject: Re: Question\n", "Me.\n")), &row.replied);
    std::optional<mv::FoundMessage> reply = mv::findMessage(mvPoint.base, number);
    ASSERT_TRUE(reply) << row.what;
    EXPECT_EQ(reply->header.previousReply, 0) << row.what;
    // Without the link the reply still goes to the person answered and still carries the REPLY
    // kludge, because both come from the ReplyTarget and not from the base.
    EXPECT_EQ(reply->header.whoTo, "Joe Point") << row.what;
    EXPECT_EQ(mv::kludgeValue(mv::textLines(mv::messageText(mvPoint.base, reply->header)), "REPLY"),
              "1:2/3 4")
        << row.what;
  }
  // Looked at after both rows, so neither reply may have written itself into the question.
  EXPECT_EQ(mv::findMessage(mvPoint.base, 1)->header.nextReply, 0);
}

TEST_F(NewsPostStore, NetmailToTheAddresseeOfTheFirstLineExported) {
  // Netmail to zone 2 goes out from the point's address there, and the scan
  // packs it only for a mailer that sends what flow files list.
  point.record.Aka[1] = {"2:250/12.7", "2:250/12", {2, 250, 12, 7}, {2, 250, 12, 0}, true, false, ""};
  point.record.Binkley = true;
  // The changed record must be on disk before the point is loaded again. Both the store below and
  // the separate merivond process then work with the new address.
  point.writeRecord();
  mv::loadPoint(mvPoint, point.root());
  PostedArticle post = parsed(
      "From: Joe Point <joe@example.org>\nNewsgroups: netmail\nSubject: Hello\n\n"
      "To: Some Sysop, 2:250/34\n\nHow are you?\n");
  uint16_t number = mv::storeNewsPost(mvPoint, netmail, post, nullptr);
  EXPECT_EQ(number, 1);
  ASSERT_TRUE(mvtest::fileExists(point.netmail() + "/1.msg"));

  std::string packets = exported();
  std::smatch text;
  ASSERT_TRUE(std::regex_search(packets, text, std::regex("Some Sysop\\0Joe Point\\0Hello\\0([^\\0]*)\\0")))
      << packets;
  // INTL names destination and origin without their points, so the 7 of the sender's point stands
  // in FMPT. The whole text has to match: the To: line is gone from it, and neither a tear line
  // nor an origin line follows, as they do in echomail. The expression is split before FMPT and
  // CHRS because F and C would be read as hex digits.
  EXPECT_TRUE(std::regex_match(text[1].str(), std::regex("\x01INTL 2:250/34 2:250/12\r\x01"
                                                         "FMPT 7\r\x01MSGID: 2:250/12.7 [0-9a-f]{8}\r\x01"
                                                         "CHRS: CP437 2\rHow are you\\?\r")))
      << text[1].str();

  // The answer to it goes to its sender with a REPLY and the reply link.
  mv::ReplyTarget replied{0, 1, "Joe Point", "Hello", "2:250/12.7 12345678", "2:250/12.7"};
  // This post has no To: line. It is accepted all the same, since name and address of the
  // addressee come from the ReplyTarget.
  PostedArticle answer = parsed("Newsgroups: netmail\nSubject: Re: Hello\n\nFine, ☃.\n");
  uint16_t second = mv::storeNewsPost(mvPoint, netmail, answer, &replied);
  std::string stored = readFile(point.netmail() + "/" + std::to_string(second) + ".msg");
  // A .msg file begins with 36 bytes for the sender's name, so the addressee starts at byte 36.
  EXPECT_EQ(stored.substr(36, 9), "Joe Point") << "to the sender";
  EXPECT_NE(stored.find("\x01REPLY: 2:250/12.7 12345678\r\x01"
                        "CHRS: UTF-8 4\rFine, ☃.\r"),
            std::string::npos);
  EXPECT_EQ(wordAt(readFile(point.netmail() + "/1.msg"), 188), second) << "the answered names its reply";
}

// These articles all pass the parser; it is storeNewsPost that refuses them. The lengths lie one
// above the limit: 72 for 71 and 36 for 35.
TEST_F(NewsPostStore, RefusedPostsLeaveBaseAndFolderAsTheyWereAndTheLocksFree) {
  std::string header = "From: Joe Point <joe@example.org>\nNewsgroups: my.echo\n";
  const struct {
    const char* what;
    const mv::NewsGroup& group;
    std::string article;
    std::string refusal;
  } rows[] = {
      {"subject over 71 characters", echo, header + "Subject: " + std::string(72, 's') + "\n\nt\n",
       "the Subject has 72 characters, 71 at most"},
      {"name over 35 characters", echo,
       "From: " + std::string(36, 'n') + " <n@example.org>\nNewsgroups: my.echo\nSubject: s\n\nt\n",
       "the From name has 36 characters, 35 at most"},
      {"netmail without an addressee", netmail, header + "Subject: s\n\nHello\n",
       "netmail needs an addressee: begin the text with a line To: Name, zone:net/node"},
      {"netmail of nothing but the To: line", netmail, header + "Subject: s\n\nTo: Sysop, 2:250/34\n",
       "the article has no text"},
      {"a To: name over 35 characters", netmail,
       header + "Subject: s\n\nTo: " + std::string(36, 'n') + ", 2:250/34\nt\n",
       "the name of the To: line has 36 characters, 35 at most"},
  };
  // Taken once, before the first refusal, with the contents of the files and not just their names.
  // Each row is compared with this same state, so a change made by an early row would show.
  std::map<std::string, std::string> base = mvtest::directoryContents(point.msgbase());
  for (const auto& row : rows) {
    EXPECT_EQ(refusal(row.group, parsed(row.article)), row.refusal) << row.what;
    EXPECT_EQ(mvtest::directoryContents(point.msgbase()), base) << row.what;
    EXPECT_TRUE(mvtest::directoryContents(point.netmail()).empty()) << row.what;
  }
  PostedArticle huge;
  huge.subject = "s";
  // Each line counts 100 bytes, its 99 letters and a line end. The limit of 16711425 divided by
  // 100 is 167114, and one line more makes 16711500 bytes, just over it.
  huge.lines.assign(mv::kHudsonMessageBytes / 100 + 1, std::string(99, 'x'));
  std::string tooLarge = refusal(echo, huge);
  // Only the first digits are compared, because the lines that are added to the text, such as
  // MSGID, count as well.
  EXPECT_TRUE(tooLarge.starts_with("the text is too large for a message of the base: 16711")) << tooLarge;
  EXPECT_TRUE(tooLarge.ends_with(" bytes, 16711425 at most")) << tooLarge;
  // A post after the refusals finds the locks free.
  CommandResult r = point.mvbase({"post", "--area", "MY.ECHO", "--to", "All", "--subject", "s"}, {}, &header);
  // This post comes from another process, so a lock still held by this one would keep it out.
  EXPECT_EQ(r.exitCode, 0) << r.output;
}

}  // namespace
