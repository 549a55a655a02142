// The menu shell's top level: takes the command line, builds the run's
// objects on the platform it is given, and returns how the run ended.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/device.h"
#include "platform/files.h"
#include "platform/handoff.h"

namespace quiln::shell {

struct Platform {
  platform::Files& files;
  platform::Console& console;
  platform::Clock& clock;
  platform::KeyHandoff& handoff;
  // Opens the full-screen device; the device is given back (and the terminal
  // restored) when the pointer is destroyed.
  std::function<std::unique_ptr<platform::ScreenDevice>()> open_device;
};

// Runs one menu shell on `args` (the words after the program name) and
// returns its exit status, after writing any report to the console.
int RunMenuShell(const std::vector<std::string>& args, Platform& platform);

// The program: options (--help, --version, --hash-password, ...), the command
// host, or the menu shell itself. main() builds the real Platform and calls it.
int Main(const std::vector<std::string>& args, Platform& platform);

}  // namespace quiln::shell
