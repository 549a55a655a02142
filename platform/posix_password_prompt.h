// Reading a secret line from the controlling terminal with echo off, for
// options that take a password outside the full-screen shell.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quiln::platform {

// Writes `prompt` to the terminal, reads one line without echo and restores
// the terminal. nullopt when there is no terminal or input ends first.
std::optional<std::string> ReadSecretLine(std::string_view prompt);

}  // namespace quiln::platform
