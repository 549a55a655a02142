// crypt(3) behind the password-hash boundary, with libcrypt loaded at the
// first use. The work areas are wiped after use so no password or
// intermediate state lingers on the heap. A library that cannot be loaded
// hashes nothing and matches nothing: no password opens by its absence.
#include "platform/posix_crypt.h"

#include <crypt.h>
#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace quiln::platform {
namespace {

void Wipe(void* p, std::size_t n) {
  auto* v = static_cast<volatile unsigned char*>(p);
  while (n-- > 0) *v++ = 0;
}

bool SameBytes(const std::string& a, const std::string& b) {
  unsigned diff = a.size() == b.size() ? 0U : 1U;
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

}  // namespace

PosixCrypt::PosixCrypt(std::string library) : library_(std::move(library)) {}

PosixCrypt::~PosixCrypt() {
  if (handle_ != nullptr) ::dlclose(handle_);
}

bool PosixCrypt::Load() const {
  if (tried_) return crypt_rn_ != nullptr;
  tried_ = true;
  ::dlerror();
  handle_ = ::dlopen(library_.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ != nullptr) {
    crypt_rn_ = ::dlsym(handle_, "crypt_rn");
    gensalt_rn_ = ::dlsym(handle_, "crypt_gensalt_rn");
  }
  if (crypt_rn_ == nullptr || gensalt_rn_ == nullptr) {
    const char* why = ::dlerror();
    error_ = "cannot load the password library " + library_ + " (" +
             (why != nullptr ? why : "it lacks crypt_rn or crypt_gensalt_rn") +
             "); install libcrypt1";
    crypt_rn_ = nullptr;
    gensalt_rn_ = nullptr;
    if (handle_ != nullptr) ::dlclose(handle_);
    handle_ = nullptr;
    return false;
  }
  return true;
}

// crypt_rn() needs a NUL-terminated phrase; an embedded NUL would silently cut
// the password short, so such a password never hashes.
std::optional<std::string> PosixCrypt::Hash(std::string_view password, const char* setting) const {
  if (password.find('\0') != std::string_view::npos || !Load()) return std::nullopt;
  auto data = std::make_unique<crypt_data>();
  std::memset(data.get(), 0, sizeof(crypt_data));
  std::string phrase(password);
  const auto crypt_rn = reinterpret_cast<decltype(&::crypt_rn)>(crypt_rn_);
  const char* out = crypt_rn(phrase.c_str(), setting, data.get(), sizeof(crypt_data));
  std::optional<std::string> result;
  if (out != nullptr && out[0] != '*') result = std::string(out);
  Wipe(phrase.data(), phrase.size());
  Wipe(data.get(), sizeof(crypt_data));
  return result;
}

bool PosixCrypt::verify(std::string_view password, const std::string& hash) const {
  if (hash.empty() || hash[0] == '*' || hash[0] == '!') return false;
  auto computed = Hash(password, hash.c_str());
  return computed && SameBytes(*computed, hash);
}

std::optional<std::string> PosixCrypt::hash(std::string_view password) const {
  if (!Load()) return std::nullopt;
  char setting[CRYPT_GENSALT_OUTPUT_SIZE] = {};
  const auto gensalt_rn = reinterpret_cast<decltype(&::crypt_gensalt_rn)>(gensalt_rn_);
  if (gensalt_rn("$y$", 0, nullptr, 0, setting, sizeof setting) == nullptr) {
    return std::nullopt;
  }
  return Hash(password, setting);
}

std::string PosixCrypt::unavailable() const {
  return tried_ ? error_ : std::string();
}

}  // namespace quiln::platform
