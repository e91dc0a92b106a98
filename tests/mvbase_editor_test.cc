// Writing a message in the user's editor: mvbase post and netmail post on a
// real terminal (a pseudo-terminal) start $VISUAL or $EDITOR, split into words
// without a shell, on a template; the test's editor is a small script that
// edits the file as a person would. The word splitting and the quoting are
// looked at directly.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "common/stored_message.h"
#include "mvbase/editor.h"
#include "tests/support/packet_builder.h"
#include "tests/support/point.h"
#include "tests/support/terminal_run.h"

namespace {

using mvtest::CommandResult;
using mvtest::readFile;
using mvtest::runOnTerminal;
using mvtest::wordAt;

// The test's editor: it notes its arguments and whether it has the terminal,
// keeps a copy of the template, and then, as MODE says, writes a text above
// it ("write"), leaves only the comment lines ("empty"), leaves the file as it
// is ("keep"), writes a text and fails ("fail"), or writes a text and
// damages the base so that it cannot be stored ("break").
constexpr char kEditor[] =
    "#!/bin/sh\n"
    "here=$(dirname \"$0\")\n"
    "for f; do file=$f; done\n"
    "printf '%s\\n' \"$@\" > \"$here/args\"\n"
    "if [ -t 0 ] && [ -t 1 ]; then echo yes > \"$here/terminal\"; fi\n"
    "cp \"$file\" \"$here/template\"\n"
    "case $MODE in\n"
    "  write) { echo 'Thanks, Anna.'; cat \"$here/template\"; } > \"$file\" ;;\n"
    "  empty) grep '^#' \"$here/template\" > \"$file\" ;;\n"
    "  fail) echo 'Half a thought' > \"$file\"; exit 3 ;;\n"
    "  break) echo 'Half a thought' > \"$file\"; : > \"$BASE/MSGIDX.BBS\" ;;\n"
    "esac\n";

// Each test has a point whose base holds one message, "Who?" from Anna Point in MY.ECHO, and the
// script above as the editor. The script's notes go to tools and mvbase's text file to tmp, so
// that whatever is found in tmp was left there by mvbase.
class MvbaseEditor : public ::testing::Test {
 protected:
  void SetUp() override {
    point.createMessageBase();
    mvtest::makeDirectory(point.path("tools"));
    mvtest::makeDirectory(point.path("tmp"));
    // The blank in the name is there on purpose: the path survives as one word only if the quotes
    // in EDITOR are honoured.
    editor = point.path("tools/my editor");
    mvtest::writeFile(editor, kEditor);
    // The script is started directly by its #! line, so it needs the execute bit.
    std::filesystem::permissions(editor, std::filesystem::perms::owner_all);
    std::string text = "Who?\n";
    // This post gets its text on standard input, without a terminal, so no editor is started. A
    // fatal failure here keeps the test body from running.
    ASSERT_EQ(point
                  .mvbase({"post", "--area", "MY.ECHO", "--to", "All", "--subject", "Question", "--from",
                           "Anna Point"},
                          {}, &text)
                  .exitCode,
              0);
  }

  CommandResult onTerminal(const std::vector<std::string>& arguments, const std::string& mode,
                           std::vector<std::pair<std::string, std::string>> environment = {}) const {
    // The defaults go in front, so that an entry the test passes for the same variable comes later
    // and wins. The empty VISUAL counts as unset and hides one from the surrounding environment,
    // which leaves EDITOR to be used.
    environment.insert(environment.begin(), {{"MODE", mode},
                                             {"TMPDIR", point.path("tmp")},
                                             {"BASE", point.msgbase()},
                                             {"TERM", "xterm"},
                                             {"VISUAL", ""},
                                             {"EDITOR", "'" + editor + "' --wait"}});
    return runOnTerminal(point.root(), mvtest::commandLine(MV_MVBASE, arguments), environment);
  }
  // A header record has 187 bytes, so the file size gives the number of messages.
  size_t headers() const { return readFile(point.msgbase() + "/MSGHDR.BBS").size() / 187; }
  std::vector<std::string> leftInTmp() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(point.path("tmp")))
      names.push_back(entry.path().filename().string());
    return names;
  }

  mvtest::PointDir point;
  std::string editor;
};

TEST_F(MvbaseEditor, AReplyIsWrittenOnTheTemplateWithTheQuoteAndStoredInTheAreaOfTheOriginal) {
  // No area, addressee or subject is given: all three must come from message 1, as the template
  // shows.
  CommandResult r = onTerminal({"post", "--reply", "1", "--from", "Joe"}, "write");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("Message 2 posted in MY.ECHO"), std::string::npos) << r.output;
  // Started without a shell: the quoted path with its blank is one word.
  std::string args = readFile(point.path("tools/args"));
  // The script notes one argument per line. Two lines mean that the quoted path was not split at
  // its blank, and that the text file was added after the editor's own words.
  EXPECT_TRUE(std::regex_match(args, std::regex("--wait\n" + point.path("tmp") + "/mvbase-\\d+-0\\.txt\n")))
      << args;
  EXPECT_EQ(readFile(point.path("tools/terminal")), "yes\n");
  // The first line is blank for the answer, and AP are the initials of Anna Point, whose text is
  // quoted.
  EXPECT_EQ(readFile(point.path("tools/template")),
            "\n"
            "AP> Who?\n"
            "\n"
            "# Area:     MY.ECHO\n"
            "# To:       Anna Point\n"
            "# Subject:  Re: Question\n"
            "# Lines starting with \"#\" are left out; an empty text cancels the message.\n");
  std::string headers = readFile(point.msgbase() + "/MSGHDR.BBS");
  ASSERT_EQ(headers.size(), 2 * 187u);
  EXPECT_EQ(headers[187 + 26], 2) << "the board of the answered message";
  // The word at offset 2 of a header names the message it answers, here message 1.
  EXPECT_EQ(wordAt(headers, 187 + 2), 1);
  // "Who?" fits in one block of 256 bytes, so the reply's text starts with the second block. The
  // comment lines of the template are gone from it, and so is the blank line before them.
  std::string text = readFile(point.msgbase() + "/MSGTXT.BBS").substr(256);
  EXPECT_NE(text.find("CHRS: CP437 2\rThanks, Anna.\r\rAP> Who?\r--- Merivond mvbase\r"), std::string::npos)
      << text;
  EXPECT_EQ(leftInTmp(), std::vector<std::string>{}) << "the file goes once the message is stored";
}

// A cancelled message exits 1 and leaves no file; a failure exits 88 and keeps the text. "keep"
// counts as empty although the template holds a quote, because nothing was added to it. "break"
// empties MSGIDX.BBS, which makes the storing itself fail after the editor has ended well.
TEST_F(MvbaseEditor, AnEmptyTextCancelsAndWhatCannotBeStoredStaysInItsFile) {
  const struct {
    const char* mode;
    int exitCode;
    const char* message;
    bool kept;
  } rows[] = {
      {"empty", 1, "the message text is empty: cancelled, nothing was written", false},
      {"keep", 1, "the message text is empty: cancelled, nothing was written", false},
      {"fail", 88, "failed; nothing was written", true},
      // Last: the base stays damaged.
      {"break", 88, "MSGTOIDX.BBS disagree", true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.mode);
    CommandResult r = onTerminal({"post", "--reply", "1"}, row.mode);
    EXPECT_EQ(r.exitCode, row.exitCode) << r.output;
    EXPECT_NE(r.output.find(row.message), std::string::npos) << r.output;
    EXPECT_EQ(headers(), 1u);
    std::vector<std::string> left = leftInTmp();
    EXPECT_EQ(left.size(), row.kept ? 1u : 0u);
    if (row.kept) {
      EXPECT_NE(r.output.find("the text written is kept in " + point.path("tmp/" + left[0])),
                std::string::npos)
          << r.output;
      EXPECT_EQ(readFile(point.path("tmp/" + left[0])), "Half a thought\n");
      // Removed so that the next row counts just its own file in tmp.
      std::filesystem::remove(point.path("tmp/" + left[0]));
    }
  }
}

// In the first row EDITOR would work, so the failure shows that mvbase does not fall back to it
// when VISUAL can not be started. On the dumb terminal the same VISUAL is passed over and EDITOR
// stores the message. The open quote in the last row is refused with 2 before an editor runs.
TEST_F(MvbaseEditor, VisualComesBeforeEditorExceptOnADumbTerminalAndABadVariableIsRefused) {
  const struct {
    const char* term;
    std::string visual;
    std::string editorVariable;
    int exitCode;
    const char* expected;  // in the output
  } rows[] = {
      {"xterm", "/nonexistent/visual", "", 88, "the editor /nonexistent/visual can not be started"},
      {"dumb", "/nonexistent/visual", "'" + editor + "'", 0, "Message 2 posted"},
      {"xterm", "", "'" + editor + " --wait", 2, "has a quote that is not closed"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.expected);
    std::vector<std::pair<std::string, std::string>> environment = {{"TERM", row.term},
                                                                    {"VISUAL", row.visual}};
    // An empty field leaves the working EDITOR that onTerminal sets.
    if (!row.editorVariable.empty()) environment.push_back({"EDITOR", row.editorVariable});
    CommandResult r =
        onTerminal({"post", "--area", "MY.ECHO", "--to", "All", "--subject", "s"}, "write", environment);
    EXPECT_EQ(r.exitCode, row.exitCode) << r.output;
    EXPECT_NE(r.output.find(row.expected), std::string::npos) << r.output;
  }
}

TEST_F(MvbaseEditor, NetmailReplyGoesToTheSenderWithTheReplyKludgeAndLinksBothFiles) {
  // The original is addressed to 2:250/12 with TOPT 7, which together is this address, 2:250/12.7.
  // The answer must go out from it: INTL without the point, FMPT 7, and the full address in MSGID.
  point.record.Aka[1] = {"2:250/12.7", "2:250/12", {2, 250, 12, 7}, {2, 250, 12, 0}, true, false, ""};
  point.writeRecord();
  mv::StoredMessage h;
  h.fromUserName = "Some Sysop";
  h.toUserName = "Joe Point";
  h.subject = "Hello";
  h.dateTime = "21 Dec 26  10:00:00";
  h.origNet = 250;
  h.origNode = 34;
  h.destNet = 250;
  h.destNode = 12;
  // The 190 bytes of the header are followed by the text and a closing zero byte, which has to be
  // appended by itself because joining literals drops theirs.
  std::string original = mvtest::encodedBytes(h) +
                         "\x01INTL 2:250/12 2:250/34\r\x01TOPT 7\r\x01MSGID: 2:250/34 "
                         "12345678\rHi Joe\r" +
                         std::string(1, '\0');
  mvtest::writeFile(point.netmail() + "/4.msg", original);

  CommandResult r = onTerminal({"netmail", "post", "--reply", "4"}, "write");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  // 5 is one above the highest file number in the folder, although 1 to 3 are free.
  EXPECT_NE(r.output.find("Netmail 5.msg written to 2:250/34"), std::string::npos) << r.output;
  EXPECT_EQ(readFile(point.path("tools/template")),
            "\n"
            "SS> Hi Joe\n"
            "\n"
            "# Address:  2:250/34\n"
            "# To:       Some Sysop\n"
            "# Subject:  Re: Hello\n"
            "# Lines starting with \"#\" are left out; an empty text cancels the message.\n");
  std::string answer = readFile(point.netmail() + "/5.msg");
  ASSERT_GT(answer.size(), 190u);
  // Ten characters and the zero byte that ends the name; the explicit length keeps that byte in
  // the expected string.
  EXPECT_EQ(answer.substr(36, 11), std::string("Some Sysop\0", 11));
  EXPECT_EQ(answer.substr(72, 10), std::string("Re: Hello\0", 10));
  EXPECT_EQ(wordAt(answer, 166), 34) << "dest node";
  EXPECT_EQ(wordAt(answer, 184), 4) << "reply to";
  std::string body = answer.substr(190);
  // The literal is split before FMPT because F is a hex digit and would be read as part of the
  // \x01 escape.
  EXPECT_TRUE(
      body.starts_with("\x01INTL 2:250/34 2:250/12\r\x01"
                       "FMPT 7\r\x01MSGID: 2:250/12.7 "))
      << body;
  // REPLY repeats the MSGID of the original, address and serial number.
  EXPECT_NE(body.find("\r\x01REPLY: 2:250/34 12345678\r"), std::string::npos) << body;
  EXPECT_NE(body.find("\rThanks, Anna.\r\rSS> Hi Joe\r"), std::string::npos) << body;
  std::string answered = readFile(point.netmail() + "/4.msg");
  EXPECT_EQ(wordAt(answered, 188), 5) << "the answered file names its reply";
  // Apart from the word at 188, which now holds 5, the answered file must keep its bytes: 0 to 187
  // and from 190 on.
  EXPECT_EQ(answered.substr(0, 188), original.substr(0, 188));
  EXPECT_EQ(answered.substr(190), original.substr(190));

  // Without a terminal the text comes from standard input as before.
  std::string text = "Second answer\n";
  CommandResult piped = point.mvbase({"netmail", "post", "--reply", "4"}, {}, &text);
  ASSERT_EQ(piped.exitCode, 0) << piped.output;
  EXPECT_NE(readFile(point.netmail() + "/6.msg").find("\rSecond answer\r"), std::string::npos);
  // 6.msg answers 4.msg too, but the word at 188 has room for one number and keeps the 5 it has.
  EXPECT_EQ(wordAt(readFile(point.netmail() + "/4.msg"), 188), 5) << "its first reply stays";
}

TEST(EditorWords, SplitAsGitSplitsItsCommandLines) {
  const struct {
    const char* text;
    std::vector<std::string> words;
  } rows[] = {
      {"vi", {"vi"}},
      {"  emacs  -nw\t", {"emacs", "-nw"}},
      {"'/opt/my editor/bin/ed' --wait", {"/opt/my editor/bin/ed", "--wait"}},
      {"\"a b\"c 'd\"e' f\\ g", {"a bc", "d\"e", "f g"}},
      {"'it''s' \"\\\"x\\\"\"", {"its", "\"x\""}},
      {"'' x", {"", "x"}},
      {"$HOME/ed ~", {"$HOME/ed", "~"}},
  };
  for (const auto& row : rows) EXPECT_EQ(mv::splitCommandWords(row.text), row.words) << row.text;
  // An open quote gives no list at all, which a caller can tell from a list without words.
  EXPECT_EQ(mv::splitCommandWords("'open"), std::nullopt);
  EXPECT_EQ(mv::splitCommandWords("\"open"), std::nullopt);
}

TEST(EditorQuote, InitialsInFrontQuotesOnceMoreControlLinesLeftOut) {
  std::vector<std::string> lines = {"\x01MSGID: 2:250/34 1",
                                    "Hello all,",
                                    "",
                                    "JP> earlier",
                                    " XY>> older",
                                    "a > b is fine",
                                    "--- Reader 1.0",
                                    " * Origin: Somewhere (2:250/34)",
                                    "SEEN-BY: 250/12"};
  // The initials are those of the first and last name, in capitals: anna berta point gives AP. A
  // line already quoted gets one more > after its own initials, while "a > b is fine" is taken as
  // plain text. The blank line stays without a prefix.
  EXPECT_EQ(
      mv::quotedLines(lines, "anna berta point"),
      (std::vector<std::string>{"AP> Hello all,", "", "JP>> earlier", " XY>>> older", "AP> a > b is fine"}));
  // A single name gives one initial, not the same letter twice.
  EXPECT_EQ(mv::quotedLines({"x"}, "Joe"), std::vector<std::string>{"J> x"});
  // Ö and Ä take two bytes each in UTF-8, so an initial has to be a whole character, not the first
  // byte.
  EXPECT_EQ(mv::quotedLines({"x"}, "Ölaf Ärger"), std::vector<std::string>{"ÖÄ> x"});
}

}  // namespace
