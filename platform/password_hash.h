// The password-hash boundary: one-way hashes of passwords for settings that
// must never hold a password in the clear. The shell only verifies; the
// --hash-password option also makes hashes.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quiln::platform {

class PasswordHasher {
 public:
  virtual ~PasswordHasher() = default;
  // True when `password` hashes to `hash` (the hash is its own salt).
  virtual bool verify(std::string_view password, const std::string& hash) const = 0;
  // A fresh salted hash of `password`; nullopt when the system cannot make one.
  virtual std::optional<std::string> hash(std::string_view password) const = 0;
  // Why no hash could be made or checked, once a call found the system
  // without its hashing ("" while nothing failed that way).
  virtual std::string unavailable() const { return {}; }
};

}  // namespace quiln::platform
