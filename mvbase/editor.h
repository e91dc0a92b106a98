// A message written in the user's editor, as git commit has one written: on a
// terminal, post and netmail post open the editor on a template whose lines
// starting with "#" say what is written to whom (and, for a reply, hold the
// answered text quoted); those lines are left out of what is stored, and an
// empty text cancels.
//
// The editor is the program that $VISUAL names (not when TERM is "dumb"), else
// $EDITOR, else vi, started without a shell: the variable is split into words
// as git splits its command lines, blanks and tabs between words, '...' and
// "..." keeping blanks inside a word, a backslash outside '...' keeping the
// next character as it is; nothing is expanded.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mv {

// The words of a command line as above; nullopt when a quote is not closed.
std::optional<std::vector<std::string>> splitCommandWords(std::string_view text);

// The answered message's lines (UTF-8) quoted in FidoNet style: each with the
// initials of `author` and "> " in front ("AB> "), a line quoted before gets
// one more ">" ("AB>> "); empty lines stay empty; kludge, SEEN-BY, tear and
// origin lines are left out.
std::vector<std::string> quotedLines(const std::vector<std::string>& lines, const std::string& author);

// The text of the message, in UTF-8: from FILE, or from standard input when
// that is no terminal, else from the editor on a template made of `quoted`
// and `about` (the lines that say where the message goes). The edited file
// stays when the message is not stored, and the destructor says where it is.
class MessageInput {
 public:
  MessageInput(const std::string& file, const std::vector<std::string>& quoted,
               const std::vector<std::string>& about);
  ~MessageInput();
  MessageInput(const MessageInput&) = delete;
  MessageInput& operator=(const MessageInput&) = delete;

  const std::string& text() const { return text_; }
  // The message is stored: the edited file is removed.
  void stored();

 private:
  void edit(const std::string& templateText);

  std::string text_;
  std::string edited_;  // the file the editor wrote; empty when none
};

}  // namespace mv
