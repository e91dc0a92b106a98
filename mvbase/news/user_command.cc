// mvbase user add|remove|list: the accounts of the news server.
#include <algorithm>
#include <cstdio>
#include <optional>

#include "mvbase/commands.h"
#include "mvbase/news/user_accounts.h"
#include "mvbase/tool_exit.h"
#include "platform/password_hash.h"
#include "platform/password_input.h"
#include "platform/terminal_program.h"

namespace mv {
namespace {

// An account file that cannot be used ends the run here, so adding and removing never save a list
// that was read only in part.
std::vector<NewsUser> loadedUsers(const Point& point) {
  std::vector<NewsUser> users;
  if (std::string failure = loadNewsUsers(point.directory, users); !failure.empty()) configError(failure);
  return users;
}

// The new password: typed twice on a terminal, else the first line of
// standard input.
std::string newPassword(const std::string& name) {
  // Each cancelled() below has to end the run: the lines after it dereference the optional without
  // another test.
  std::optional<std::string> password;
  if (inputIsTerminal()) {
    password = readHiddenLine("Password for " + name + ": ");
    if (!password) cancelled("no password given: no account was changed");
    std::optional<std::string> again = readHiddenLine("The same password again: ");
    if (!again) cancelled("no password given: no account was changed");
    if (*again != *password) cancelled("the two passwords differ: no account was changed");
  } else {
    password = readInputLine(kLongestPassword);
    if (!password) cancelled("no password on standard input: no account was changed");
  }
  // Typed and piped passwords both pass through here before they are hashed. An empty password
  // typed twice agrees with itself, so the comparison above lets it through and this check refuses
  // it.
  if (std::string problem = passwordProblem(*password); !problem.empty())
    cancelled(problem + ": no account was changed");
  return *password;
}

void addUser(const Point& point, const std::string& name) {
  // The accounts are read before the password is asked for, so that an unusable file is reported
  // before anything is typed.
  std::vector<NewsUser> users = loadedUsers(point);
  std::optional<std::string> hash = hashPassword(newPassword(name));
  if (!hash) runtimeError("the system could not hash the password (yescrypt of libcrypt)");
  auto same = [&name](const NewsUser& user) { return user.name == name; };
  auto found = std::find_if(users.begin(), users.end(), same);
  // Noted before push_back, which can move the elements and leave `found` invalid; the message at
  // the end still needs the answer.
  bool known = found != users.end();
  // A known account keeps its place in the file and only its hash changes. The first match is the
  // only one, since loading refuses a name that comes twice.
  if (known) found->hash = *hash;
  else users.push_back({name, *hash});
  if (std::string failure = saveNewsUsers(point.directory, users); !failure.empty()) runtimeError(failure);
  std::printf(known ? "Changed the password of %s\n" : "Added user %s\n", name.c_str());
}

void removeUser(const Point& point, const std::string& name) {
  std::vector<NewsUser> users = loadedUsers(point);
  auto same = [&name](const NewsUser& user) { return user.name == name; };
  auto found = std::find_if(users.begin(), users.end(), same);
  // Has to end the run before erase, which may not be given the end iterator.
  if (found == users.end()) cancelled("there is no user " + name);
  users.erase(found);
  if (std::string failure = saveNewsUsers(point.directory, users); !failure.empty()) runtimeError(failure);
  std::printf("Removed user %s\n", name.c_str());
}

}  // namespace

int manageNewsUsers(Point& point, const Command& command) {
  // The list command carries no name to check. For the others the check comes before the file is
  // read or a password typed; a name with ":" in it would break the "name:hash" line.
  if (command.kind != CommandKind::kUserList && !validUserName(command.user))
    usageError("a user name is 1 to 64 characters of A-Z, a-z, 0-9, \".\", \"_\" and \"-\", not \"" +
               command.user + "\"");
  switch (command.kind) {
    case CommandKind::kUserAdd: addUser(point, command.user); break;
    case CommandKind::kUserRemove: removeUser(point, command.user); break;
    default:
      // Names alone are printed, in the order of the file; the hashes stay out of the output.
      for (const NewsUser& user : loadedUsers(point)) std::printf("%s\n", user.name.c_str());
      break;
  }
  return kToolDone;
}

}  // namespace mv
