// Passwords kept as salted slow hashes, never as themselves: yescrypt through
// the system's crypt library, in its "$y$..." text form, which holds the
// method, its cost and the salt, so that a stored hash is all it takes to check
// a password against it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace mv {

// The longest password the library hashes, in bytes (its buffer of 512 holds
// the ending NUL too).
inline constexpr size_t kLongestPassword = 511;

// A hash of `password` under a fresh random salt at the library's default
// cost; nullopt when the system cannot make one (no randomness, no yescrypt)
// or the password is longer than kLongestPassword or holds a NUL.
std::optional<std::string> hashPassword(std::string_view password);

// Whether `password` hashes to `stored` under the salt and cost that `stored`
// names. The hashes are compared in a time that does not depend on where they
// differ; a stored text that is no hash the library knows matches nothing.
bool passwordMatches(std::string_view password, const std::string& stored);

}  // namespace mv
