// The command line of mvbase: the global -C DIR, one command and its options.
// --help anywhere asks for the help text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "mvbase/news/serve_options.h"

namespace mv {

enum class CommandKind {
  kHelp,
  kAreas,
  kList,
  kRead,
  kPost,
  kNetmailList,
  kNetmailRead,
  kNetmailPost,
  kAreafixList,
  kAreafixQuery,
  kAreafixAdd,
  kAreafixRemove,
  kCheck,
  kRebuild,
  kPack,
  kUserAdd,
  kUserRemove,
  kUserList,
  kServe,
};

struct Command {
  CommandKind kind = CommandKind::kHelp;
  std::string pointDirectory = ".";  // -C DIR
  // What the options of the command gave; the options it has not stay empty.
  std::string area;       // list AREA, post --area
  bool unknown = false;   // areas --unknown
  bool outgoing = false;  // list --outgoing
  bool unread = false;    // list --new
  bool kludges = false;   // read --kludges
  uint16_t number = 0;    // read NUMBER, netmail read NUMBER
  std::optional<std::string> to, subject, from, origin;
  std::optional<uint16_t> reply;   // post --reply NUMBER, netmail post --reply NUMBER
  std::string address;             // netmail post --address
  std::string file;                // FILE; empty for standard input
  std::vector<std::string> tags;   // areafix add|remove TAG...
  std::optional<uint32_t> keep;    // pack --keep N
  std::optional<uint32_t> maxAge;  // pack --max-age DAYS
  std::string user;                // user add|remove NAME
  ServeOptions serve;              // serve's options
};

// The command the arguments (without the program name) give; a bad command line
// ends the program through usageError.
Command parseCommandLine(const std::vector<std::string>& arguments);

// The one-line usage shown with every command-line error.
extern const char kUsageLine[];
// The text of mvbase --help.
extern const char kHelpText[];

}  // namespace mv
