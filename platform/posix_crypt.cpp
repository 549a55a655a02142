// crypt(3) behind the password-hash boundary. The work areas are wiped after
// use so no password or intermediate state lingers on the heap.
#include "platform/posix_crypt.h"

#include <crypt.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace quiln::platform {
namespace {

void Wipe(void* p, std::size_t n) {
  auto* v = static_cast<volatile unsigned char*>(p);
  while (n-- > 0) *v++ = 0;
}

// crypt_rn() needs a NUL-terminated phrase; an embedded NUL would silently cut
// the password short, so such a password never hashes.
std::optional<std::string> Hash(std::string_view password, const char* setting) {
  if (password.find('\0') != std::string_view::npos) return std::nullopt;
  auto data = std::make_unique<crypt_data>();
  std::memset(data.get(), 0, sizeof(crypt_data));
  std::string phrase(password);
  const char* out = crypt_rn(phrase.c_str(), setting, data.get(), sizeof(crypt_data));
  std::optional<std::string> result;
  if (out != nullptr && out[0] != '*') result = std::string(out);
  Wipe(phrase.data(), phrase.size());
  Wipe(data.get(), sizeof(crypt_data));
  return result;
}

bool SameBytes(const std::string& a, const std::string& b) {
  unsigned diff = a.size() == b.size() ? 0U : 1U;
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

}  // namespace

bool PosixCrypt::verify(std::string_view password, const std::string& hash) const {
  if (hash.empty() || hash[0] == '*' || hash[0] == '!') return false;
  auto computed = Hash(password, hash.c_str());
  return computed && SameBytes(*computed, hash);
}

std::optional<std::string> PosixCrypt::hash(std::string_view password) const {
  char setting[CRYPT_GENSALT_OUTPUT_SIZE] = {};
  if (crypt_gensalt_rn("$y$", 0, nullptr, 0, setting, sizeof setting) == nullptr) {
    return std::nullopt;
  }
  return Hash(password, setting);
}

}  // namespace quiln::platform
