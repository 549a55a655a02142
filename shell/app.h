// The menu shell's top level: takes the command line, builds the run's
// objects on the platform it is given, and returns how the run ended.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/device.h"
#include "platform/files.h"
#include "platform/handoff.h"
#include "platform/password_hash.h"
#include "platform/process.h"
#include "services/settings.h"

namespace quiln::shell {

inline constexpr const char* kVersionText = "quiln 2.1.0 (QUILLON  v2.01)";

struct Platform {
  platform::Files& files;
  platform::Console& console;
  platform::Clock& clock;
  platform::KeyHandoff& handoff;
  // Opens the full-screen device; the device is given back (and the terminal
  // restored) when the pointer is destroyed. nullptr with a one-line `error`.
  std::function<std::unique_ptr<platform::ScreenDevice>(std::string& error)> open_device;
  // Verifies and makes the master password's hash; none: no hash matches.
  const platform::PasswordHasher* hasher = nullptr;
  // Reads a line from the terminal without echo; nullopt without a terminal.
  std::function<std::optional<std::string>(std::string_view prompt)> read_secret;
  // Settings to use instead of reading the settings file (tests).
  std::optional<services::Settings> settings;
  // Set when no type-ahead channel was handed to this run: the run is then
  // the command host, which starts the menu shell through this.
  platform::Process* host_process = nullptr;
};

// Runs one menu shell on `args` (the words after the program name) and
// returns its exit status, after writing any report to the console.
int RunMenuShell(const std::vector<std::string>& args, Platform& platform);

// `--hash-password`: asks for a password twice without echo and prints the
// settings line that makes it the default master password.
int HashPassword(Platform& platform);

// The text of quiln --help.
std::string HelpText();

// The program: options (--help, --version, --hash-password, ...), the command
// host, or the menu shell itself. main() builds the real Platform and calls it.
int Main(const std::vector<std::string>& args, Platform& platform);

}  // namespace quiln::shell
