#include "mvbase/news/user_accounts.h"

#include <algorithm>

#include "common/io_error.h"
#include "common/numbered_lines.h"
#include "common/private_file.h"
#include "common/temporary_names.h"
#include "platform/files.h"
#include "platform/password_hash.h"
#include "platform/process.h"

namespace mv {
namespace {

// What an unknown name is checked against: a hash at the cost that
// hashPassword gives, of a password nobody is told.
constexpr char kNobodysHash[] = "$y$j9T$sgOG2UXHFYVE8pXngtY89.$4nNEYl0ve1v8.iGfiSuMH.wP1ao4Woz91dO9dc0dlZ0";

bool nameCharacter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
         c == '-';
}

// Empty, or why a line of the file is no account (none of `users` yet).
std::string takeUser(std::string_view line, std::vector<NewsUser>& users) {
  size_t colon = line.find(':');
  if (colon == std::string_view::npos) return "has no \":\" (a line is \"name:hash\")";
  NewsUser user{std::string(line.substr(0, colon)), std::string(line.substr(colon + 1))};
  if (!validUserName(user.name)) return "names no valid user";
  if (user.hash.empty()) return "holds no hash";
  auto same = [&user](const NewsUser& other) { return other.name == user.name; };
  if (std::any_of(users.begin(), users.end(), same)) return "names " + user.name + " a second time";
  users.push_back(std::move(user));
  return "";
}

// Writes `text` to a new file of mode 0600 at `path`, synced; a file of that
// name (left by a killed run) is replaced.
IoResult writePrivateFile(const std::string& path, const std::string& text) {
  if (pathExists(path))
    if (IoResult removed = removeFile(path); !removed) return removed;
  File file;
  if (IoResult opened = file.open(path, File::Mode::kCreateExclusive); !opened) return opened;
  // The mode is set while the file is still empty: the text is never readable by others.
  if (IoResult privat = setFileModeBits(path, 0600); !privat) return privat;
  if (IoResult written = file.write(text); !written) return written;
  if (IoResult synced = file.sync(); !synced) return synced;
  return file.close();
}

}  // namespace

bool validUserName(std::string_view name) {
  return !name.empty() && name.size() <= kLongestUserName &&
         std::all_of(name.begin(), name.end(), nameCharacter);
}

std::string passwordProblem(std::string_view password) {
  if (password.empty()) return "the password is empty";
  if (password.find_first_of(std::string_view("\0\r\n", 3)) != std::string_view::npos)
    return "the password holds a NUL or a line end";
  if (password.size() > kLongestPassword)
    return "the password is longer than " + std::to_string(kLongestPassword) + " bytes";
  return "";
}

std::string loadNewsUsers(const std::string& pointDirectory, std::vector<NewsUser>& users) {
  users.clear();
  std::string path = resolveName(pointDirectory, kNewsUsersFile);
  if (!pathExists(path)) return "";
  if (std::string open = openToOthers(path, "holds password hashes"); !open.empty()) return open;
  std::string text;
  if (IoResult read = readWholeFile(path, text); !read) return ioFailure("Can not read", path, read);
  std::string why = takeEachLine(
      text, [&users](std::string_view line) { return line.empty() ? "" : takeUser(line, users); });
  if (!why.empty()) users.clear();
  return why.empty() ? "" : path + " " + why;
}

std::string saveNewsUsers(const std::string& pointDirectory, const std::vector<NewsUser>& users) {
  std::string text;
  for (const NewsUser& user : users) text += user.name + ":" + user.hash + "\n";
  std::string path = resolveName(pointDirectory, kNewsUsersFile);
  // A name of this process's own: two commands at once each rename a whole
  // file into place, and the last one's accounts stand.
  std::string temporary = path + "." + std::to_string(currentProcessId()) + kTemporarySuffix;
  if (IoResult written = writePrivateFile(temporary, text); !written)
    return ioFailure("Write error on", temporary, written);
  if (IoResult renamed = renameFile(temporary, path); !renamed)
    return renameFailure(temporary, path, renamed);
  if (IoResult synced = syncDirectory(pointDirectory); !synced)
    return ioFailure("Can not write directory", pointDirectory, synced);
  return "";
}

bool verifyUser(const std::string& pointDirectory, std::string_view name, std::string_view password) {
  std::vector<NewsUser> users;
  bool usable = loadNewsUsers(pointDirectory, users).empty();
  auto found = std::find_if(users.begin(), users.end(), [name](const NewsUser& u) { return u.name == name; });
  bool known = usable && found != users.end();
  bool matches = passwordMatches(password, known ? found->hash : std::string(kNobodysHash));
  return known && matches;
}

}  // namespace mv
