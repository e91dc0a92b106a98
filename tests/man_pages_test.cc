// The manuals: each passes the roff linters and renders through man without a
// warning, each manual names every mode, command, option and parameter that
// its program's own help and usage texts name, and the settings file's manual
// names keys that the settings reader takes, in an example that it reads (as
// it reads the README's).
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "common/point_settings.h"
#include "tests/support/point.h"

namespace {

using mvtest::CommandResult;
using mvtest::runCommand;

std::vector<std::string> manPages() {
  std::vector<std::string> pages;
  std::istringstream in(MV_MAN_PAGES);
  for (std::string page; std::getline(in, page, ',');) pages.push_back(page);
  return pages;
}

std::string pageNamed(const std::string& name) {
  for (const std::string& page : manPages())
    if (std::filesystem::path(page).filename() == name) return page;
  ADD_FAILURE() << "no manual " << name;
  return {};
}

TEST(ManPages, PassTheLinters) {
  ASSERT_GE(manPages().size(), 2u);
  mvtest::TempDir dir;
  for (const std::string& page : manPages()) {
    SCOPED_TRACE(page);
    // Only the linters' complaints are captured, never the rendered page. groff
    // with -ww warns of everything, undefined macros too (-wall leaves them out).
    const std::vector<std::vector<std::string>> linters = {
        {"/usr/bin/groff", "-ww", "-man", "-Tutf8", "-z", page},
        {"/usr/bin/mandoc", "-Tlint", page},
        {"/bin/sh", "-c", "man --warnings -l \"$0\" >/dev/null", page},
    };
    for (const std::vector<std::string>& linter : linters) {
      CommandResult r = runCommand(dir.path(), linter, {"MANWIDTH=80", "MAN_KEEP_FORMATTING=1"});
      EXPECT_EQ(r.exitCode, 0) << linter[0] << "\n" << r.output;
      EXPECT_EQ(r.output, "") << linter[0];
    }
  }
}

// The words that match `pattern` (its first group) in a program's output.
std::vector<std::string> wordsIn(const std::string& output, const std::string& pattern) {
  std::vector<std::string> words;
  std::regex re(pattern);
  for (auto it = std::sregex_iterator(output.begin(), output.end(), re); it != std::sregex_iterator(); ++it)
    words.push_back((*it)[1]);
  return words;
}

// A manual names a word as a bold item: ".B word" or ".BI word ...", in the
// case given.
bool namesInBold(const std::string& manual, const std::string& word) {
  return manual.find("\n.B " + word + "\n") != std::string::npos ||
         manual.find("\n.BI " + word + " ") != std::string::npos;
}

TEST(ManPages, NameEveryOptionOfTheirProgram) {
  mvtest::TempDir dir;
  std::string tosser = mvtest::readFile(pageNamed("merivond.1"));
  CommandResult help = runCommand(dir.path(), {MV_MERIVOND, "--help"});
  std::vector<std::string> options = wordsIn(help.output, "\n  (/[A-Z]{2})  ");
  EXPECT_EQ(options.size(), 5u) << help.output;
  for (std::string option : options) {
    for (char& c : option) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_TRUE(namesInBold(tosser, option)) << option;
  }
  for (const char* mode : {"T", "S"}) EXPECT_TRUE(namesInBold(tosser, mode)) << mode;
  for (const char* code : {"0", "1", "2", "77", "88", "99"}) EXPECT_TRUE(namesInBold(tosser, code)) << code;

  std::string setup = mvtest::readFile(pageNamed("mvconfig.1"));
  CommandResult usage = runCommand(dir.path(), {MV_MVCONFIG, "/?"});
  std::vector<std::string> parameters = wordsIn(usage.output, " (/[A-Z]{2}) = ");
  EXPECT_EQ(parameters.size(), 5u) << usage.output;
  parameters.push_back("/IC");
  for (const std::string& parameter : parameters) EXPECT_TRUE(namesInBold(setup, parameter)) << parameter;
  for (const char* code : {"0", "1"}) EXPECT_TRUE(namesInBold(setup, code)) << code;

  std::string base = mvtest::readFile(pageNamed("mvbase.1"));
  help = runCommand(dir.path(), {MV_MVBASE, "--help"});
  std::vector<std::string> commands = wordsIn(help.output, "\n  ([a-z]+)  +[a-z]");
  EXPECT_EQ(commands.size(), 11u) << help.output;
  for (const std::string& command : commands)
    EXPECT_NE(base.find("\n.B " + command), std::string::npos) << command;
  std::vector<std::string> longOptions = wordsIn(help.output, "--([a-z-]+)");
  EXPECT_GE(longOptions.size(), 10u) << help.output;
  for (const std::string& option : longOptions)
    EXPECT_NE(base.find("\\-\\-" + std::regex_replace(option, std::regex("-"), "\\-")), std::string::npos)
        << option;
  for (const char* code : {"0", "1", "2", "88", "99"}) EXPECT_TRUE(namesInBold(base, code)) << code;
}

// The items of the KEYS section (".BI key ...", ".BR key ...", a key of two
// words in quotes) are keys that the reader knows, and the example of the
// manual is a file it reads.
TEST(ManPages, TheSettingsManualNamesTheKeysTheReaderTakes) {
  std::string page = mvtest::readFile(pageNamed("merivond.conf.5"));
  size_t keys = page.find("\n.SH KEYS\n"), examples = page.find("\n.SH EXAMPLES\n");
  ASSERT_NE(keys, std::string::npos);
  ASSERT_NE(examples, std::string::npos);
  std::vector<std::string> named =
      wordsIn(page.substr(keys, examples - keys), "\n\\.TP\n\\.B[IR] (\"[a-z ]+\"|[a-z]+)");
  EXPECT_GE(named.size(), 8u);
  for (std::string key : named) {
    if (key.front() == '"') key = key.substr(1, key.size() - 2);
    mv::PointSettings settings;
    EXPECT_EQ(mv::parsePointSettings(key + " = on", settings).find("unknown key"), std::string::npos) << key;
  }
  size_t from = page.find("\n.nf\n", examples), to = page.find("\n.fi\n", examples);
  ASSERT_LT(from, to);
  std::string example = std::regex_replace(page.substr(from + 5, to - from - 5), std::regex("\\\\-"), "-");
  mv::PointSettings settings;
  EXPECT_EQ(mv::parsePointSettings(example, settings), "") << example;
  EXPECT_EQ(settings.areafixPassword, "SECRET");
  // So is the README's.
  std::string readme = mvtest::readmeBlock("# merivond.conf of the point: chmod 600, as it holds a password");
  mv::PointSettings fromReadme;
  EXPECT_EQ(mv::parsePointSettings(readme, fromReadme), "") << readme;
  EXPECT_EQ(fromReadme.dupeBoard, 3);
}

}  // namespace
