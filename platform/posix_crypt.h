// crypt(3) behind the password-hash boundary: yescrypt ("$y$") hashes made
// with a system-random salt, and verification of any hash libcrypt knows.
#pragma once

#include "platform/password_hash.h"

namespace quiln::platform {

class PosixCrypt final : public PasswordHasher {
 public:
  bool verify(std::string_view password, const std::string& hash) const override;
  std::optional<std::string> hash(std::string_view password) const override;
};

}  // namespace quiln::platform
