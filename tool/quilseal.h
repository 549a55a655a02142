// The scrambler tool: its options, its settings and its one-line dialogue.
// Stops at the pass itself, which is the scrambler's.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/files.h"
#include "services/settings.h"

namespace quiln::tool {

// The line reporting a pass's last error code, for the name as typed.
std::string ResultLine(std::int16_t code, const std::string& name);

// The whole program on `args` (the words after its name); returns the exit
// status: 0 after the dialogue whatever its outcome, 0 after --help and
// --version, 2 for any other argument, 1 for a settings file it cannot use.
int RunQuilseal(const std::vector<std::string>& args, platform::Console& console,
                platform::Files& files, const services::SettingsLocations& where);

}  // namespace quiln::tool
