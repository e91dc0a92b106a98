// The accounts of the news server: mvbase user add|remove|list run for real,
// the password from a pipe or typed twice on a pseudo-terminal, and the file
// they leave checked through verifyUser, as the server checks AUTHINFO.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "mvbase/news/user_accounts.h"
#include "tests/support/point.h"
#include "tests/support/terminal_run.h"

namespace {

using mvtest::CommandResult;
using mvtest::readFile;

// Each test gets its own fixture object and so its own point. The helpers come at the accounts
// from two sides: user() runs the mvbase command, while verify() calls the library inside the test
// process. What one side wrote reaches the other through the users file under the point's root.
class NewsUsers : public ::testing::Test {
 protected:
  void SetUp() override { point.createMessageBase(); }

  // Puts the word user before the arguments and hands input over by address. A call without input
  // passes an empty string, not a null pointer, so remove and list are given an empty input too.
  CommandResult user(const std::vector<std::string>& arguments, const std::string& input = "") const {
    std::vector<std::string> words = {"user"};
    words.insert(words.end(), arguments.begin(), arguments.end());
    return point.mvbase(words, {}, &input);
  }
  std::string usersFile() const { return point.path(mv::kNewsUsersFile); }
  // The file as mvbase names it, run in the point directory.
  static std::string shownName() { return std::string("./") + mv::kNewsUsersFile; }
  bool verify(const std::string& name, const std::string& password) const {
    return mv::verifyUser(point.root(), name, password);
  }

  mvtest::PointDir point;
};

TEST_F(NewsUsers, AddChangeListAndRemoveWithThePasswordFromAPipe) {
  CommandResult added = user({"add", "anna"}, "open sesame\n");
  ASSERT_EQ(added.exitCode, 0) << added.output;
  EXPECT_EQ(added.output, "Added user anna\n");
  // The password is the first line without its line end, CR LF included: this input sets "x",
  // which the verify below confirms. The name covers capitals, a digit, and the dot, hyphen and
  // underscore.
  ASSERT_EQ(user({"add", "Joe.Point-2_b"}, "x\r\nignored second line\n").exitCode, 0);

  struct stat info {};
  ASSERT_EQ(stat(usersFile().c_str(), &info), 0);
  // The mask keeps the set-id and sticky bits beside the permissions, so the mode must be exactly
  // 0600.
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  std::string text = readFile(usersFile());
  // $y$ is the crypt prefix of a yescrypt hash, which follows the name and a colon.
  EXPECT_TRUE(text.starts_with("anna:$y$")) << text;
  EXPECT_EQ(text.find("open sesame"), std::string::npos) << text;
  EXPECT_EQ(mvtest::directoryContents(point.root()).count(mv::kNewsUsersFile), 1u);
  for (const auto& [name, bytes] : mvtest::directoryContents(point.root()))
    EXPECT_FALSE(name.ends_with(".mvtmp")) << name;

  EXPECT_TRUE(verify("anna", "open sesame"));
  EXPECT_TRUE(verify("Joe.Point-2_b", "x"));
  // Only the line end is cut from a password, so a trailing space makes a different one. Names are
  // compared with their case.
  EXPECT_FALSE(verify("anna", "open sesame "));
  EXPECT_FALSE(verify("anna", "x"));
  EXPECT_FALSE(verify("ANNA", "open sesame"));
  EXPECT_FALSE(verify("nobody", "open sesame"));
  EXPECT_EQ(user({"list"}).output, "anna\nJoe.Point-2_b\n");

  // A second add of a name gives it the new password only.
  CommandResult changed = user({"add", "anna"}, "new one");
  // The input "new one" had no line end: a password closed by the end of the input counts as well.
  ASSERT_EQ(changed.exitCode, 0) << changed.output;
  EXPECT_EQ(changed.output, "Changed the password of anna\n");
  EXPECT_TRUE(verify("anna", "new one"));
  EXPECT_FALSE(verify("anna", "open sesame"));
  // The changed account keeps its place in the list, and no second anna appears.
  EXPECT_EQ(user({"list"}).output, "anna\nJoe.Point-2_b\n");

  CommandResult removed = user({"remove", "anna"});
  ASSERT_EQ(removed.exitCode, 0) << removed.output;
  EXPECT_EQ(removed.output, "Removed user anna\n");
  EXPECT_FALSE(verify("anna", "new one"));
  EXPECT_EQ(user({"list"}).output, "Joe.Point-2_b\n");
  CommandResult unknown = user({"remove", "anna"});
  EXPECT_EQ(unknown.exitCode, 1);
  EXPECT_EQ(unknown.output, "mvbase: there is no user anna\n");
}

TEST_F(NewsUsers, BadNamesAndPasswordsChangeNothing) {
  ASSERT_EQ(user({"add", "anna"}, "kept\n").exitCode, 0);
  std::string before = readFile(usersFile());
  // Bad names come with a good password, so the name alone can cause the refusal: exit code 2,
  // against 1 for a bad password. The password cases name the existing anna, whose entry a wrongly
  // accepted password would replace. The length 4 given for "a\0b\n" matters: without it the
  // string would end at the NUL and become the valid password "a".
  struct Case {
    std::string name, input;
    int exitCode;
    std::string message;
  } cases[] = {
      {"", "pw\n", 2, "a user name is 1 to 64 characters"},
      {"anna:x", "pw\n", 2, "a user name is 1 to 64 characters"},
      {"an na", "pw\n", 2, "a user name is 1 to 64 characters"},
      {"\xC3\xA4nna", "pw\n", 2, "a user name is 1 to 64 characters"},
      {std::string(65, 'a'), "pw\n", 2, "a user name is 1 to 64 characters"},
      {"anna", "", 1, "no password on standard input: no account was changed"},
      {"anna", "\n", 1, "the password is empty: no account was changed"},
      {"anna", std::string("a\0b\n", 4), 1, "the password holds a NUL or a line end"},
      {"anna", "a\rb\n", 1, "the password holds a NUL or a line end"},
      {"anna", std::string(512, 'p') + "\n", 1, "the password is longer than 511 bytes"},
  };
  for (const Case& c : cases) {
    CommandResult r = user({"add", c.name}, c.input);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.name << ": " << r.output;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << c.name << ": " << r.output;
  }
  EXPECT_EQ(readFile(usersFile()), before);
  EXPECT_TRUE(verify("anna", "kept"));
  // The longest name and password there may be are taken.
  ASSERT_EQ(user({"add", std::string(64, 'b')}, std::string(511, 'p')).exitCode, 0);
  // With the cases above this pins both limits: 64 characters pass and 65 fail for a name, 511
  // bytes pass and 512 fail for a password.
  EXPECT_TRUE(verify(std::string(64, 'b'), std::string(511, 'p')));
}

TEST_F(NewsUsers, AFileOthersMayReadOrThatIsDamagedIsRefusedAndLetsNobodyIn) {
  ASSERT_EQ(user({"add", "anna"}, "pw\n").exitCode, 0);
  std::string good = readFile(usersFile());
  ASSERT_EQ(chmod(usersFile().c_str(), 0640), 0);
  for (const std::vector<std::string>& command :
       {std::vector<std::string>{"list"}, {"add", "joe"}, {"remove", "anna"}}) {
    CommandResult r = user(command, "pw\n");
    EXPECT_EQ(r.exitCode, 99) << r.output;
    EXPECT_NE(r.output.find(shownName() + " may be read or written by others than its owner (mode 0640)"),
              std::string::npos)
        << r.output;
  }
  // The password is right; the mode of the file alone makes the check fail.
  EXPECT_FALSE(verify("anna", "pw"));
  EXPECT_EQ(readFile(usersFile()), good);

  // The mode must be 0600 again, or the damaged files could be refused for their mode before their
  // content counts.
  ASSERT_EQ(chmod(usersFile().c_str(), 0600), 0);
  // A line without a colon, a second entry for anna, and a bad name in front. The file starts with
  // "anna:", five characters, so substr(5) leaves the hash and the second case holds the same
  // entry twice. Each case still contains anna's good line, so one bad line must shut out the
  // whole file.
  for (const std::string& damaged : {good + "joe\n", good + "anna:" + good.substr(5), "b@d:$y$x\n" + good}) {
    mvtest::writeFile(usersFile(), damaged);
    CommandResult r = user({"list"});
    EXPECT_EQ(r.exitCode, 99) << r.output;
    EXPECT_NE(r.output.find(shownName() + " line "), std::string::npos) << r.output;
    EXPECT_FALSE(verify("anna", "pw")) << damaged;
  }
}

TEST_F(NewsUsers, OnATerminalThePasswordIsTypedTwiceWithoutBeingShown) {
  std::vector<std::string> argv = mvtest::commandLine(MV_MVBASE, {"user", "add", "anna"});
  // Each pair is a prompt and the answer typed to it.
  CommandResult r = mvtest::runOnTerminal(
      point.root(), argv, {}, {{"Password for anna: ", "hidden words"}, {"again: ", "hidden words"}});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(r.output.find("hidden words"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("Added user anna"), std::string::npos) << r.output;
  EXPECT_TRUE(verify("anna", "hidden words"));

  // The account exists by now, so this run would change its password; the last check shows that
  // the old one still holds.
  CommandResult differ =
      mvtest::runOnTerminal(point.root(), argv, {}, {{"Password for anna: ", "new"}, {"again: ", "typo"}});
  EXPECT_EQ(differ.exitCode, 1) << differ.output;
  EXPECT_NE(differ.output.find("the two passwords differ: no account was changed"), std::string::npos)
      << differ.output;
  EXPECT_TRUE(verify("anna", "hidden words"));
}

// An unknown name costs a hash as a known one does: the answer's time does
// not tell which accounts exist. Without that hash an unknown name would be
// answered a hundred times as fast; the bound leaves room for a busy machine.
TEST_F(NewsUsers, AnUnknownNameTakesAsLongAsAWrongPassword) {
  ASSERT_EQ(user({"add", "anna"}, "pw\n").exitCode, 0);
  // The shortest of a few tries, taken in turns: a busy machine only makes
  // a try longer.
  auto timeOf = [this](const std::string& name) {
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(verify(name, "wrong"));
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  // The start value is far above the time of any try, so the first one replaces it.
  double known = 1e9, unknown = 1e9;
  for (int n = 0; n < 5; ++n) {
    known = std::min(known, timeOf("anna"));
    unknown = std::min(unknown, timeOf("nobody"));
  }
  // Only an answer that is too fast fails. If a wrong password takes 0.05 s, an unknown name must
  // take more than 0.005 s; skipping the hash would give about 0.0005 s.
  EXPECT_GT(unknown, known / 10) << "known " << known << " s, unknown " << unknown << " s";
}

}  // namespace
