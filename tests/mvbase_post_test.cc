// mvbase post and read as a user runs them: a post read back byte by byte by
// the test's own reading of the base files, the UTF-8 round trip, replies, the
// refusals, and the netmail commands.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>

#include "tests/support/packet_builder.h"
#include "tests/support/point.h"

namespace {

using mvtest::CommandResult;
using mvtest::readFile;
using mvtest::wordAt;

// A PString field of a record: its used characters.
std::string pstringAt(const std::string& record, size_t offset, size_t capacity) {
  // The byte at the offset holds the length. It is read as unsigned, so that 128 and more do not
  // turn negative, and is capped at the capacity, so that a wrong length cannot run into the next
  // field: the 35 characters at 42 end at 77, and another name starts at 78.
  return record.substr(offset + 1, std::min<size_t>(static_cast<unsigned char>(record[offset]), capacity));
}

// Each test starts with an empty message base, posts through the real program and then looks at
// the files or at what another command prints. Nothing is shared between tests.
class MvbasePost : public ::testing::Test {
 protected:
  void SetUp() override { point.createMessageBase(); }
  std::string base(const std::string& name) const { return readFile(point.msgbase() + "/" + name); }
  // Puts "post" before the arguments and hands the text over as the input of the run, so no text
  // file has to be named.
  CommandResult post(const std::vector<std::string>& arguments, const std::string& text) {
    std::vector<std::string> args{"post"};
    args.insert(args.end(), arguments.begin(), arguments.end());
    return point.mvbase(args, {}, &text);
  }
  mvtest::PointDir point;
};

// The area is given in small letters and must still be found. The text mixes LF, CR LF and a last
// line without an end, and the euro sign has no place in code page 437, which makes for exactly
// one warning.
TEST_F(MvbasePost, PostReadBackFieldByFieldAndByteByByte) {
  CommandResult r =
      post({"--area", "my.echo", "--to", "Anna Point", "--subject", "Grüße", "--from", "Joe Point"},
           "Grüße äöü ß\nEuro €\r\nlast line");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("Message 1 posted in MY.ECHO, merivond S exports it"), std::string::npos)
      << r.output;
  EXPECT_NE(r.output.find("warning: 1 character without a code page 437 form written as \"?\""),
            std::string::npos);

  // From here on the fields are read at fixed offsets and not with the program's own decoder, so
  // an error made alike in writing and reading would still show.
  std::string header = base("MSGHDR.BBS");
  ASSERT_EQ(header.size(), 187u);
  EXPECT_EQ(wordAt(header, 0), 1) << "number";
  EXPECT_EQ(wordAt(header, 2), 0) << "previous reply";
  EXPECT_EQ(wordAt(header, 4), 0) << "next reply";
  EXPECT_EQ(wordAt(header, 6), 0) << "times read";
  EXPECT_EQ(wordAt(header, 8), 0) << "start block";
  EXPECT_EQ(wordAt(header, 10), 1) << "block count";
  EXPECT_EQ(wordAt(header, 16), 3250) << "origin net";
  EXPECT_EQ(wordAt(header, 18), 7) << "origin node";
  EXPECT_EQ(header[24], 0x60) << "Local and OutgoingEcho";
  EXPECT_EQ(header[26], 2) << "board of MY.ECHO";
  // Time and date depend on the moment of the run, so just their form is checked.
  EXPECT_TRUE(std::regex_match(pstringAt(header, 27, 5), std::regex("\\d\\d:\\d\\d")));
  EXPECT_TRUE(std::regex_match(pstringAt(header, 33, 8), std::regex("\\d\\d-\\d\\d-\\d\\d")));
  EXPECT_EQ(pstringAt(header, 42, 35), "Anna Point");
  EXPECT_EQ(pstringAt(header, 78, 35), "Joe Point");
  // "\xe1" and "e" are separate literals because a hex escape takes in every hex digit that
  // follows it.
  EXPECT_EQ(pstringAt(header, 114, 72),
            "Gr\x81\xe1"
            "e");

  std::string text = base("MSGTXT.BBS");
  ASSERT_EQ(text.size(), 256u);
  size_t length = static_cast<unsigned char>(text[0]);
  std::smatch serial;
  std::string chars = text.substr(1, length);
  // The serial differs from run to run. It is caught here and put into the expected text, so that
  // all the other characters can be compared exactly.
  ASSERT_TRUE(std::regex_search(chars, serial, std::regex("^\x01MSGID: 3250/7 ([0-9a-f]{8})\r")));
  EXPECT_EQ(chars, "\x01MSGID: 3250/7 " + serial[1].str() +
                       "\r\x01"
                       "CHRS: CP437 2\r"
                       "Gr\x81\xe1"
                       "e \x84\x94\x81 \xe1\rEuro ?\rlast line\r"
                       "--- Merivond mvbase\r * Origin: A Merivond point (3250/7)\r");
  // The rest of the block must be zeros and not leftovers from memory.
  EXPECT_EQ(text.substr(1 + length), std::string(255 - length, '\0'));

  // Number 1, low byte first, then board 2.
  EXPECT_EQ(base("MSGIDX.BBS"), std::string("\x01\x00\x02", 3));
  EXPECT_EQ(pstringAt(base("MSGTOIDX.BBS"), 0, 35), "Anna Point");
  std::string info = base("MSGINFO.BBS");
  EXPECT_EQ(wordAt(info, 0), 0) << "low stays";
  EXPECT_EQ(wordAt(info, 2), 1) << "high";
  EXPECT_EQ(wordAt(info, 4), 1) << "total";
  // The counts by board start at offset 6 with board 1, so board 2 is one word further, at 8.
  EXPECT_EQ(wordAt(info, 6 + 2 * 1), 1) << "board 2";
  EXPECT_EQ(base("echomail.bbs"), std::string(2, '\0')) << "the header's record position";

  // The second post gets the next number and another MSGID serial.
  ASSERT_EQ(post({"--area", "2", "--to", "All", "--subject", "Again"}, "Once more\n").exitCode, 0);
  // The area was given as 2 this time, the board number of MY.ECHO. The second header starts where
  // the first ends, at 187.
  EXPECT_EQ(wordAt(base("MSGHDR.BBS"), 187), 2);
  // Two positions of two bytes each, 0 and 1: the new post is appended and the one still waiting
  // keeps its entry.
  EXPECT_EQ(base("echomail.bbs"), std::string("\0\0\1\0", 4));
  // The first post used one block, so the second text begins at 256, after its length byte at 257.
  std::string second = base("MSGTXT.BBS").substr(256 + 1);
  EXPECT_EQ(second.find("\x01MSGID: 3250/7 " + serial[1].str()), std::string::npos);
}

// Umlauts and ß exist in code page 437 and must come back as they were typed. The euro sign and
// the snowman do not, and each comes back as one "?", not as one for each of its UTF-8 bytes.
TEST_F(MvbasePost, Utf8RoundTripThroughPostAndRead) {
  ASSERT_EQ(post({"--area", "MY.ECHO", "--to", "Zoë", "--subject", "Ümlaute"}, "Käse, Öl, Übel, ß\n€ and ☃\n")
                .exitCode,
            0);
  CommandResult r = point.mvbase({"read", "1"});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("To:       Zoë\n"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("Subject:  Ümlaute\n"), std::string::npos) << r.output;
  EXPECT_NE(
      r.output.find(
          "\n\nKäse, Öl, Übel, ß\n? and ?\n--- Merivond mvbase\n * Origin: A Merivond point (3250/7)\n"),
      std::string::npos)
      << r.output;
  EXPECT_EQ(r.output.find("MSGID"), std::string::npos) << "kludges are hidden";
  // With `--kludges` the control byte 1 in front of such a line is shown as the two characters ^A.
  CommandResult kludges = point.mvbase({"read", "1", "--kludges"});
  EXPECT_NE(kludges.output.find("\n^AMSGID: 3250/7 "), std::string::npos) << kludges.output;
  EXPECT_NE(kludges.output.find("\n^ACHRS: CP437 2\n"), std::string::npos) << kludges.output;
}

TEST_F(MvbasePost, ReadTurnsTheCharsetOfTheKludgeIntoUtf8AndHidesControlLines) {
  // A tossed message in Latin-1 with SEEN-BY and PATH, stored with CR LF.
  CommandResult posted = post({"--area", "MY.ECHO", "--to", "All", "--subject", "x"}, "x\n");
  ASSERT_EQ(posted.exitCode, 0);
  // The 56 bytes fit into one block, so the header of the post, with start block 0 and one block,
  // stays right for the text put in its place.
  std::string text =
      "\x01"
      "CHRS: LATIN-1 2\r\nK\xe4se\r\nSEEN-BY: 250/12\r\n\x01PATH: 250/12\r\n";
  std::string block(256, '\0');
  block[0] = static_cast<char>(text.size());
  block.replace(1, text.size(), text);
  mvtest::writeFile(point.msgbase() + "/MSGTXT.BBS", block);
  CommandResult r = point.mvbase({"read", "1"});
  // Byte E4 is ä in Latin-1 but a Greek sigma in code page 437, so the ä proves that the CHRS line
  // was obeyed. SEEN-BY has to be hidden by its name, as it carries no control byte.
  EXPECT_TRUE(r.output.ends_with("\n\nKäse\n")) << r.output;
  r = point.mvbase({"read", "1", "--kludges"});
  EXPECT_TRUE(r.output.ends_with("\n\n^ACHRS: LATIN-1 2\nKäse\nSEEN-BY: 250/12\n^APATH: 250/12\n"))
      << r.output;
}

// Neither `--to` nor `--subject` is given with the reply, so both must come from message 1: its
// sender becomes the addressee and its subject gets "Re: " in front.
TEST_F(MvbasePost, ReplyTakesNameSubjectAndMsgidAndLinksBothHeaders) {
  ASSERT_EQ(post({"--area", "MY.ECHO", "--to", "All", "--subject", "Question", "--from", "Anna"}, "Who?\n")
                .exitCode,
            0);
  // Read while message 1 is the only one, so the MSGID found is surely the one that the REPLY line
  // has to repeat.
  std::string firstText = base("MSGTXT.BBS");
  std::smatch msgid;
  ASSERT_TRUE(std::regex_search(firstText, msgid, std::regex("\x01MSGID: ([^\r]+)\r")));
  CommandResult r = post({"--area", "MY.ECHO", "--reply", "1", "--from", "Joe"}, "Me.\n");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  std::string headers = base("MSGHDR.BBS");
  ASSERT_EQ(headers.size(), 2 * 187u);
  // The word at 4 in a header names the next reply and the word at 2 the previous one. The link
  // therefore takes a change to the old header as well as a new one.
  EXPECT_EQ(wordAt(headers, 4), 2) << "the answered message names its first reply";
  EXPECT_EQ(wordAt(headers, 187 + 2), 1) << "the reply names what it answers";
  EXPECT_EQ(pstringAt(headers, 187 + 42, 35), "Anna");
  EXPECT_EQ(pstringAt(headers, 187 + 114, 72), "Re: Question");
  EXPECT_NE(base("MSGTXT.BBS").find("\x01REPLY: " + msgid[1].str() + "\r"), std::string::npos);
}

TEST_F(MvbasePost, RefusalsChangeNothing) {
  // The lengths are one above what is allowed, except for the origin: " * Origin: ", 70 letters
  // and " (3250/7)" make 11 + 70 + 9 = 90 characters for a line that may have 79.
  const struct {
    std::vector<std::string> args;
    std::string text;
    std::string message;
  } rows[] = {
      {{"--area", "NO.SUCH", "--to", "All", "--subject", "s"}, "x", "has no area \"NO.SUCH\""},
      {{"--area", "MY.ECHO", "--to", "All", "--subject", "s"}, " \n\n", "the message text is empty"},
      {{"--area", "MY.ECHO", "--to", "All", "--subject", std::string(72, 's')},
       "x",
       "--subject has 72 characters, 71"},
      {{"--area", "MY.ECHO", "--to", std::string(36, 'n'), "--subject", "s"},
       "x",
       "--to has 36 characters, 35"},
      {{"--area", "MY.ECHO", "--to", "All", "--subject", "s", "--from", std::string(36, 'n')},
       "x",
       "--from has 36"},
      {{"--area", "MY.ECHO", "--reply", "9"}, "x", "there is no message 9 to reply to"},
      {{"--area", "MY.ECHO", "--to", "All", "--subject", "s", "--origin", std::string(70, 'o')},
       "x",
       "the origin line would have"},
      {{"--area", "MY.ECHO", "--subject", "s"}, "x", "post needs --to NAME"},
  };
  for (const auto& row : rows) {
    CommandResult r = post(row.args, row.text);
    EXPECT_EQ(r.exitCode, 2) << row.message << r.output;
    EXPECT_NE(r.output.find(row.message), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("usage: mvbase"), std::string::npos) << r.output;
    // The rows share one base, so these two checks also keep a later row from starting with a
    // message that an earlier one stored.
    EXPECT_EQ(base("MSGHDR.BBS"), "") << row.message;
    EXPECT_FALSE(mvtest::fileExists(point.msgbase() + "/echomail.bbs")) << row.message;
  }
  // A subject of 71 characters and names of 35 are taken.
  EXPECT_EQ(post({"--area", "MY.ECHO", "--to", std::string(35, 'n'), "--subject", std::string(71, 's')}, "x")
                .exitCode,
            0);
}

// The exit code tells the kind of problem: 2 for a wrong command line, 99 for a point or base that
// is not set up as needed, 88 for a command that was understood but cannot be done on this base.
TEST_F(MvbasePost, CommandLineAndConfigurationProblems) {
  EXPECT_EQ(point.mvbase({"--help"}).exitCode, 0);
  EXPECT_NE(point.mvbase({"--help"}).output.find("mvbase [-C DIR] pack [--keep N] [--max-age DAYS]"),
            std::string::npos);
  const struct {
    std::vector<std::string> args;
    int exitCode;
    std::string message;
  } rows[] = {
      {{}, 2, "no command given"},
      {{"frobnicate"}, 2, "unknown command \"frobnicate\""},
      {{"read"}, 2, "an argument is missing"},
      {{"read", "0"}, 2, "A message number must be a number from 1 to 65535"},
      {{"list", "--bogus"}, 2, "unknown option \"--bogus\""},
      {{"pack", "--keep"}, 2, "--keep needs a value"},
      {{"-C", "/nonexistent", "areas"}, 99, "the point directory /nonexistent does not exist"},
      {{"read", "5"}, 88, "there is no message 5 in the base"},
  };
  for (const auto& row : rows) {
    CommandResult r = point.mvbase(row.args);
    EXPECT_EQ(r.exitCode, row.exitCode) << row.message << r.output;
    EXPECT_NE(r.output.find(row.message), std::string::npos) << r.output;
  }
  // From another directory with -C; then without the base, and without mvconfig.
  CommandResult listed = mvtest::runCommand("/", {MV_MVBASE, "-C", point.root(), "list"});
  EXPECT_EQ(listed.exitCode, 0) << listed.output;
  // The order matters from here on: the missing index can be reported only while mvconfig is still
  // there to say where the base is.
  std::filesystem::remove(point.msgbase() + "/MSGIDX.BBS");
  CommandResult r = point.mvbase({"list"});
  EXPECT_EQ(r.exitCode, 99);
  EXPECT_NE(r.output.find("/msgidx.bbs is missing"), std::string::npos) << r.output;
  std::filesystem::remove(point.mvconfig());
  EXPECT_EQ(point.mvbase({"list"}).exitCode, 99);
}

TEST_F(MvbasePost, TwoSpellingsAreRefusedByTheCommandsThatUseTheBase) {
  // Where file names differ by case, both files now exist and nothing tells which one is the base.
  // One command that reads and one that changes the base are tried.
  mvtest::writeFile(point.msgbase() + "/msghdr.bbs", "");
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{{"list"}, {"pack"}}) {
    CommandResult r = point.mvbase(args);
    EXPECT_EQ(r.exitCode, 99) << args[0];
    EXPECT_NE(r.output.find("MSGHDR.BBS and msghdr.bbs"), std::string::npos) << r.output;
  }
}

// The text of 336 bytes grows past 400 with the kludges, tear line and origin, so it needs two
// blocks. A kill can thus fall between the parts of one text as well as between the files.
TEST_F(MvbasePost, AKillAtEachStepStoresThePostWholeOrNotAtAll) {
  const std::vector<std::string> args = {"post", "--area", "MY.ECHO", "--to", "All", "--subject", "Killed?"};
  const std::string text = "A text long enough for two blocks: " + std::string(300, 't') + "\n";
  // Counts the steps by running the post to its end. The message it stores does not matter, as
  // each turn below starts with a new, empty base.
  long steps = point.mvbaseFaultSteps(args, &text);
  ASSERT_GT(steps, 10);
  for (long n = 1; n <= steps; ++n) {
    SCOPED_TRACE("killed at step " + std::to_string(n));
    std::filesystem::remove_all(point.msgbase());
    mvtest::makeDirectory(point.msgbase());
    point.createMessageBase();
    CommandResult killed = point.mvbase(args, {"MV_FAULT_AT=" + std::to_string(n), "MV_FAULT_ACTION=kill"},
                                        &text, MV_MVBASE_FAULTS);
    EXPECT_EQ(killed.exitCode, -1) << killed.output;
    CommandResult check = point.mvbase({"check"});
    EXPECT_EQ(check.exitCode, 0) << check.output;
    // The base was empty, so there is one header if the post got through and none if it did not.
    size_t headers = base("MSGHDR.BBS").size() / 187;
    EXPECT_LE(headers, 1u);
    // A header alone is not enough. The origin line is the last of the text, so reading it at the
    // end shows that the second block was stored too.
    if (headers == 1) {
      EXPECT_TRUE(point.mvbase({"read", "1"}).output.ends_with(" * Origin: A Merivond point (3250/7)\n"));
    }
    // Now and then: the next post after the kill is stored whole.
    if (n % 8 == 0) {
      // Both outcomes of the kill must take a new post, so the count is compared with what was
      // there before and not with a fixed number.
      ASSERT_EQ(point.mvbase(args, {}, &text).exitCode, 0);
      EXPECT_EQ(base("MSGHDR.BBS").size() / 187, headers + 1);
    }
  }
}

// The point's settings sign what the options leave out, echomail and netmail;
// the options still win.
TEST_F(MvbasePost, TheSettingsFileSignsPostsTheOptionsStillWin) {
  const std::string conf = point.path("merivond.conf");
  mvtest::writeFile(conf, "name = Jörg Point\norigin = Jörg's desk\ntear line = Handmade 1.0\n");
  // Leaves the file to its owner alone, so that its mode cannot become a reason to refuse it, as
  // happens with 0644 in the test of bad settings.
  std::filesystem::permissions(conf,
                               std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  ASSERT_EQ(post({"--area", "MY.ECHO", "--to", "All", "--subject", "Signed"}, "Hello\n").exitCode, 0);
  // This post gives a name and an origin but no tear line, which has no option here and must still
  // come from the file.
  ASSERT_EQ(
      post({"--area", "MY.ECHO", "--to", "All", "--subject", "Mine", "--from", "Anna", "--origin", "Here"},
           "Hello\n")
          .exitCode,
      0);
  std::string headers = base("MSGHDR.BBS");
  ASSERT_EQ(headers.size(), 2 * 187u);
  // The file is written in UTF-8 but the header holds code page 437, where ö is the byte 94.
  EXPECT_EQ(pstringAt(headers, 78, 35), "J\x94rg Point");
  EXPECT_EQ(pstringAt(headers, 187 + 78, 35), "Anna");
  EXPECT_TRUE(
      point.mvbase({"read", "1"}).output.ends_with("\n--- Handmade 1.0\n * Origin: Jörg's desk (3250/7)\n"));
  EXPECT_TRUE(point.mvbase({"read", "2"}).output.ends_with("\n--- Handmade 1.0\n * Origin: Here (3250/7)\n"));

  std::string text = "Hi\n";
  ASSERT_EQ(
      point.mvbase({"netmail", "post", "--address", "2:250/12", "--to", "Sysop", "--subject", "s"}, {}, &text)
          .exitCode,
      0);
  // A netmail starts with the sender's name, ended by a zero: ten characters and the zero make 11
  // bytes.
  EXPECT_EQ(readFile(point.netmail() + "/1.msg").substr(0, 11), std::string("J\x94rg Point\0", 11));
}

// A settings file that cannot be used stops every command before it works on
// the base, as a configuration problem that names the file and the line.
TEST_F(MvbasePost, ABadSettingsFileIsAConfigurationProblem) {
  const std::string conf = point.path("merivond.conf");
  // Each row has one thing wrong, with a mode that fits where the mode is not the point. The
  // origin of 60 letters gives 11 + 60 + 9 = 80 characters. Too long an origin ends with 2 when it
  // comes from the option, but with 99 when it comes from the file.
  const struct {
    std::string text;
    std::filesystem::perms mode;
    std::vector<std::string> args;
    std::string message;
  } rows[] = {
      {"name = Joe\ndupes = maybe\n",
       std::filesystem::perms(0600),
       {"list"},
       "merivond.conf line 2: dupes must be on or off"},
      {"areafix password = x\n",
       std::filesystem::perms(0644),
       {"areas"},
       "merivond.conf may be read or written by others than its owner (mode 0644)"},
      {"origin = " + std::string(60, 'o') + "\n",
       std::filesystem::perms(0600),
       {"post", "--area", "MY.ECHO", "--to", "All", "--subject", "s"},
       "the origin of merivond.conf is too long: the origin line would have 80 characters, 79 at most"},
  };
  for (const auto& row : rows) {
    mvtest::writeFile(conf, row.text);
    // The file is written over from row to row and keeps its old mode, so the mode is set anew
    // each time.
    std::filesystem::permissions(conf, row.mode);
    std::string text = "x\n";
    std::vector<std::string> args = row.args;
    CommandResult r = point.mvbase(args, {}, &text);
    EXPECT_EQ(r.exitCode, 99) << r.output;
    EXPECT_NE(r.output.find(row.message), std::string::npos) << r.output;
    EXPECT_EQ(base("MSGHDR.BBS"), "");
  }
}

TEST_F(MvbasePost, NetmailPostListAndRead) {
  // Gives the point a full address with zone and point number, and its boss as the address without
  // the point. The record has to be written out, since mvbase runs as a program of its own and
  // reads it from disk.
  point.record.Aka[0] = {"2:250/12.7", "2:250/12", {2, 250, 12, 7}, {2, 250, 12, 0}, true, false, ""};
  point.writeRecord();
  // A netmail already there, with its ending in capitals. It must count when the next number is
  // chosen, so the new one becomes 5 and not 1.
  mvtest::writeFile(point.netmail() + "/4.MSG", std::string(190, '\0') + "old" + std::string(1, '\0'));
  std::string text = "Hallo Sysop,\nbitte um Zugang.\n";
  CommandResult r = point.mvbase(
      {"netmail", "post", "--address", "2:250/12.3", "--to", "Anna", "--subject", "Hi"}, {}, &text);
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("Netmail 5.msg written to 2:250/12.3"), std::string::npos) << r.output;
  std::string file = readFile(point.netmail() + "/5.msg");
  ASSERT_GT(file.size(), 190u);
  EXPECT_EQ(file.substr(36, 5), std::string("Anna\0", 5));
  EXPECT_EQ(file.substr(72, 3), std::string("Hi\0", 3));
  // Both ends belong to node 12 of net 250, so these words cannot tell them apart. The points do:
  // 3 for the receiver at 180 and 7 for the sender at 182.
  EXPECT_EQ(wordAt(file, 166), 12) << "dest node";
  EXPECT_EQ(wordAt(file, 168), 12) << "orig node";
  EXPECT_EQ(wordAt(file, 172), 250) << "orig net";
  EXPECT_EQ(wordAt(file, 174), 250) << "dest net";
  EXPECT_EQ(wordAt(file, 176), 2) << "dest zone";
  EXPECT_EQ(wordAt(file, 178), 2) << "orig zone";
  EXPECT_EQ(wordAt(file, 180), 3) << "dest point";
  EXPECT_EQ(wordAt(file, 182), 7) << "orig point";
  EXPECT_EQ(wordAt(file, 186), 0x0101) << "Local and Private";
  std::string body = file.substr(190);
  EXPECT_TRUE(std::regex_search(body, std::regex("\x01MSGID: 2:250/12\\.7 [0-9a-f]{8}\r"))) << body;
  // INTL names both ends without their points, the receiver first. The points follow in FMPT for
  // the sender and TOPT for the receiver, while MSGID has the full address.
  EXPECT_TRUE(
      body.starts_with("\x01INTL 2:250/12 2:250/12\r\x01"
                       "FMPT 7\r\x01TOPT 3\r\x01MSGID: 2:250/12.7 "));
  // The text ends with a zero byte and, unlike an echomail post, gets no tear line or origin.
  EXPECT_TRUE(
      body.ends_with("\x01"
                     "CHRS: CP437 2\rHallo Sysop,\rbitte um Zugang.\r" +
                     std::string(1, '\0')));
  // The temporary file must be gone once the message stands under its number.
  EXPECT_FALSE(mvtest::fileExists(point.netmail() + "/mvbase-post.mvtmp"));

  CommandResult list = point.mvbase({"netmail", "list"});
  EXPECT_NE(list.output.find("    5  "), std::string::npos) << list.output;
  EXPECT_NE(list.output.find("Anna"), std::string::npos) << list.output;
  CommandResult read = point.mvbase({"netmail", "read", "5"});
  ASSERT_EQ(read.exitCode, 0) << read.output;
  EXPECT_NE(read.output.find("To:       Anna (2:250/12.3)\n"), std::string::npos) << read.output;
  EXPECT_NE(read.output.find("(2:250/12.7)\n"), std::string::npos) << read.output;
  EXPECT_TRUE(read.output.ends_with("\n\nHallo Sysop,\nbitte um Zugang.\n")) << read.output;
}

}  // namespace
