// The accounts that newsreaders log in with (AUTHINFO): the text file
// merivond-news.users of the point directory, one "name:hash" a line, the hash
// a salted slow one (platform/password_hash.h). Only its owner may read or
// write the file; it is written whole under a temporary name and put in place
// by a rename, so that a reader sees the old accounts or the new ones.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace mv {

inline constexpr char kNewsUsersFile[] = "merivond-news.users";
inline constexpr size_t kLongestUserName = 64;

struct NewsUser {
  std::string name;
  std::string hash;
};

// Whether `name` can name an account: 1 to 64 characters of A-Z, a-z, 0-9,
// ".", "_" and "-".
bool validUserName(std::string_view name);

// Empty, or why `password` cannot be one: it is empty, holds a NUL or a line
// end, or is longer than the hash takes.
std::string passwordProblem(std::string_view password);

// The accounts of the point directory's file into `users`, in the file's order;
// no file is no account. Empty, or the failure with the file's path: it cannot
// be read, others than its owner may read or write it, or a line is no
// "name:hash" of a valid name (or names an account a second time).
std::string loadNewsUsers(const std::string& pointDirectory, std::vector<NewsUser>& users);

// Writes `users` as the point directory's file (mode 0600), synced; empty, or
// the failure with the path.
std::string saveNewsUsers(const std::string& pointDirectory, const std::vector<NewsUser>& users);

// Whether `name` is an account of the point and `password` its password. An
// unknown name, or a file that cannot be used, costs the time of one hash as a
// known name does, so that the time of the answer does not tell which names
// exist.
bool verifyUser(const std::string& pointDirectory, std::string_view name, std::string_view password);

}  // namespace mv
