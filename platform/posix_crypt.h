// crypt(3) behind the password-hash boundary: yescrypt ("$y$") hashes made
// with a system-random salt, and verification of any hash libcrypt knows.
// libcrypt is the system's, loaded at the first hash or check rather than at
// every start (most sessions never check a hashed password); the loaded
// library stays until the object goes.
#pragma once

#include <string>

#include "platform/password_hash.h"

namespace quiln::platform {

// The system's libcrypt, by its soname.
inline constexpr const char* kCryptLibrary = "libcrypt.so.1";

class PosixCrypt final : public PasswordHasher {
 public:
  // `library`: the shared library to load (tests name one that is missing).
  explicit PosixCrypt(std::string library = kCryptLibrary);
  ~PosixCrypt() override;
  PosixCrypt(const PosixCrypt&) = delete;
  PosixCrypt& operator=(const PosixCrypt&) = delete;

  bool verify(std::string_view password, const std::string& hash) const override;
  std::optional<std::string> hash(std::string_view password) const override;
  std::string unavailable() const override;

 private:
  // Loads the library once; false (and `error_` says why) when it cannot.
  bool Load() const;
  std::optional<std::string> Hash(std::string_view password, const char* setting) const;

  std::string library_;
  mutable void* handle_ = nullptr;
  mutable void* crypt_rn_ = nullptr;  // the library's crypt_rn and crypt_gensalt_rn
  mutable void* gensalt_rn_ = nullptr;
  mutable bool tried_ = false;
  mutable std::string error_;
};

}  // namespace quiln::platform
