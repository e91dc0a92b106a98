#include "platform/password_hash.h"

#include <crypt.h>

#include <cstdlib>
#include <memory>

namespace mv {
namespace {

// Whether the library can take `password` as a passphrase at all.
bool takesPassword(std::string_view password) {
  return password.size() <= kLongestPassword && password.find('\0') == std::string_view::npos;
}

// `password` hashed with the setting (method, cost, salt) that `setting`
// begins with; nullopt when the library refuses it.
std::optional<std::string> hashWith(std::string_view password, const char* setting) {
  // The library's work area is some 32 KiB: on the heap, zeroed as it asks.
  auto data = std::make_unique<crypt_data>();
  std::string phrase(password);
  const char* hashed = crypt_rn(phrase.c_str(), setting, data.get(), sizeof(crypt_data));
  if (hashed == nullptr || hashed[0] == '*') return std::nullopt;
  return std::string(hashed);
}

// Equal texts, looked at to the end of the longer whatever they hold.
bool equalInConstantTime(std::string_view a, std::string_view b) {
  size_t length = a.size() > b.size() ? a.size() : b.size();
  unsigned char differ = a.size() == b.size() ? 0 : 1;
  for (size_t at = 0; at < length; ++at) {
    unsigned char x = at < a.size() ? static_cast<unsigned char>(a[at]) : 0;
    unsigned char y = at < b.size() ? static_cast<unsigned char>(b[at]) : 0;
    differ |= static_cast<unsigned char>(x ^ y);
  }
  return differ == 0;
}

}  // namespace

std::optional<std::string> hashPassword(std::string_view password) {
  if (!takesPassword(password)) return std::nullopt;
  // No random bytes given: the library takes them from the system.
  char* setting = crypt_gensalt_ra("$y$", 0, nullptr, 0);
  if (setting == nullptr) return std::nullopt;
  std::optional<std::string> hashed = hashWith(password, setting);
  std::free(setting);
  return hashed;
}

bool passwordMatches(std::string_view password, const std::string& stored) {
  if (!takesPassword(password)) return false;
  std::optional<std::string> hashed = hashWith(password, stored.c_str());
  return hashed && equalInConstantTime(*hashed, stored);
}

}  // namespace mv
