#include "mvbase/editor.h"

#include <cstdio>
#include <cstdlib>

#include "common/io_error.h"
#include "mvbase/compose.h"
#include "mvbase/message_text.h"
#include "mvbase/tool_exit.h"
#include "platform/files.h"
#include "platform/terminal_program.h"

namespace mv {
namespace {

constexpr char kCommentLead = '#';

std::vector<std::string> editorCommand() {
  const char* term = std::getenv("TERM");
  const char* visual = std::getenv("VISUAL");
  const char* editor = std::getenv("EDITOR");
  std::string chosen = "vi";
  const char* variable = "";
  if (visual && *visual && !(term && std::string(term) == "dumb")) {
    chosen = visual;
    variable = "$VISUAL";
  } else if (editor && *editor) {
    chosen = editor;
    variable = "$EDITOR";
  }
  std::optional<std::vector<std::string>> words = splitCommandWords(chosen);
  if (!words) usageError(std::string(variable) + " \"" + chosen + "\" has a quote that is not closed");
  if (words->empty()) usageError(std::string(variable) + " names no editor");
  return *words;
}

// The first character of a word (a whole UTF-8 sequence), upper-cased when it
// is an ASCII letter.
std::string initial(std::string_view word) {
  size_t length = 1;
  while (length < word.size() && (static_cast<unsigned char>(word[length]) & 0xC0) == 0x80) ++length;
  std::string c(word.substr(0, length));
  if (c.size() == 1 && c[0] >= 'a' && c[0] <= 'z') c[0] = static_cast<char>(c[0] - 'a' + 'A');
  return c;
}

// "AP" for "Anna Berta Point": the first letters of the first and the last word.
std::string initials(const std::string& name) {
  std::vector<std::string> words;
  for (size_t i = 0; i < name.size();) {
    size_t end = name.find(' ', i);
    if (end == std::string::npos) end = name.size();
    if (end > i) words.push_back(name.substr(i, end - i));
    i = end + 1;
  }
  if (words.empty()) return "";
  return initial(words.front()) + (words.size() > 1 ? initial(words.back()) : "");
}

// Where a line quoted before has its ">": after a blank or none and up to
// three letters (" AB> ", "JP>> ", "> "); npos for a line that is no quote.
size_t quoteMark(std::string_view line) {
  size_t i = line.starts_with(' ') ? 1 : 0;
  size_t letters = i;
  while (i < line.size() && i - letters < 3 &&
         ((line[i] >= 'A' && line[i] <= 'Z') || (line[i] >= 'a' && line[i] <= 'z')))
    ++i;
  return i < line.size() && line[i] == '>' ? i : std::string_view::npos;
}

bool blankLine(std::string_view line) { return line.find_first_not_of(" \t") == std::string_view::npos; }

// The text the editor left: the comment lines out, and the blank lines at the
// start and the end.
std::string withoutComments(const std::string& edited) {
  std::vector<std::string> kept;
  for (std::string& line : textLines(edited))
    if (!line.starts_with(kCommentLead)) kept.push_back(std::move(line));
  size_t first = 0, last = kept.size();
  while (first < last && blankLine(kept[first])) ++first;
  while (last > first && blankLine(kept[last - 1])) --last;
  std::string text;
  for (size_t i = first; i < last; ++i) text += kept[i] + "\n";
  return text;
}

// A file of its own in the temporary directory.
std::string editFilePath(File& file) {
  const char* tmp = std::getenv("TMPDIR");
  std::string dir = tmp && *tmp ? tmp : "/tmp";
  for (int attempt = 0;; ++attempt) {
    std::string path = joinPath(
        dir, "mvbase-" + std::to_string(currentProcessId()) + "-" + std::to_string(attempt) + ".txt");
    IoResult created = file.open(path, File::Mode::kCreateExclusive);
    if (created) return path;
    if (!pathExists(path) || attempt == 100) runtimeError(ioFailure("Can not create", path, created));
  }
}

}  // namespace

std::optional<std::vector<std::string>> splitCommandWords(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false;
  char quote = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (quote == '\'' && c != '\'') {
      word += c;
    } else if (c == '\\' && i + 1 < text.size()) {
      word += text[++i];
      inWord = true;
    } else if (c == '\'' || c == '"') {
      if (quote == 0) quote = c;
      else if (quote == c) quote = 0;
      else word += c;
      inWord = true;
    } else if ((c == ' ' || c == '\t') && quote == 0) {
      if (inWord) words.push_back(std::move(word));
      word.clear();
      inWord = false;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (quote != 0) return std::nullopt;
  if (inWord) words.push_back(std::move(word));
  return words;
}

std::vector<std::string> quotedLines(const std::vector<std::string>& lines, const std::string& author) {
  std::string lead = initials(author);
  std::vector<std::string> quoted;
  for (const std::string& line : lines) {
    if (isControlLine(line) || line.starts_with("---") || line.starts_with(" * Origin:")) continue;
    if (blankLine(line)) quoted.emplace_back();
    else if (size_t mark = quoteMark(line); mark != std::string::npos)
      quoted.push_back(line.substr(0, mark) + ">" + line.substr(mark));
    else quoted.push_back(lead + "> " + line);
  }
  return quoted;
}

MessageInput::MessageInput(const std::string& file, const std::vector<std::string>& quoted,
                           const std::vector<std::string>& about) {
  if (!file.empty() || !inputIsTerminal()) {
    text_ = readInputText(file);
    return;
  }
  std::string templateText = "\n";
  for (const std::string& line : quoted) templateText += line + "\n";
  if (!quoted.empty()) templateText += "\n";
  for (const std::string& line : about) templateText += std::string(1, kCommentLead) + " " + line + "\n";
  templateText += std::string(1, kCommentLead) +
                  " Lines starting with \"#\" are left out; an empty text cancels the message.\n";
  edit(templateText);
}

void MessageInput::edit(const std::string& templateText) {
  std::vector<std::string> command = editorCommand();
  File file;
  std::string path = editFilePath(file);
  IoResult written = file.write(templateText);
  if (IoResult closed = file.close(); written && !closed) written = closed;
  if (!written) {
    static_cast<void>(removeFile(path));
    runtimeError(ioFailure("Write error on", path, written));
  }
  command.push_back(path);
  ChildOutcome outcome = runOnTerminal(command);
  std::string edited;
  IoResult read = readWholeFile(path, edited);
  std::string text = read ? withoutComments(edited) : "";
  bool wrote = read && !text.empty() && text != withoutComments(templateText);
  // What the user wrote is never lost: when it cannot be stored, its file stays.
  std::string kept = wrote ? "; the text written is kept in " + path : "";
  if (!wrote) static_cast<void>(removeFile(path));
  if (!outcome.started)
    runtimeError("the editor " + command.front() + " can not be started; nothing was written" + kept);
  if (!outcome.succeeded())
    runtimeError("the editor " + command.front() + " failed; nothing was written" + kept);
  if (!read) runtimeError(ioFailure("Can not read", path, read));
  // Nothing written, or only the template as it was: nothing to send.
  if (!wrote) cancelled("the message text is empty: cancelled, nothing was written");
  edited_ = path;
  text_ = text;
}

void MessageInput::stored() {
  if (!edited_.empty()) static_cast<void>(removeFile(edited_));
  edited_.clear();
}

MessageInput::~MessageInput() {
  if (!edited_.empty()) std::fprintf(stderr, "mvbase: the text written is kept in %s\n", edited_.c_str());
}

}  // namespace mv
