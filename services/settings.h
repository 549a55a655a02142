// The settings file: found at $QUILN_CONFIG, else
// $XDG_CONFIG_HOME/quiln/quiln.conf (~/.config/quiln/quiln.conf), else
// /etc/quiln.conf; "name = value" lines, "#" comments. Owns the defaults.
#pragma once

#include <optional>
#include <string>

namespace quiln::services {

// The scrambling key files are scrambled with when no setting names another.
inline constexpr const char* kDefaultScrambleKey = "QUILLONSHELL";

struct Settings {
  std::optional<std::string> master_password_hash;  // crypt(3) hash, never clear text
  std::string scramble_key = kDefaultScrambleKey;   // 12 characters
  std::string source;                               // the file read, "" for none
};

// Reads the settings file that applies; a missing file gives the defaults.
// A file that cannot be parsed sets `error` to a one-line message naming it.
Settings LoadSettings(std::string* error = nullptr);

}  // namespace quiln::services
