// The restart state file and resumption after a launch, with the
// menu-modified note and the missing-state-file error box.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "shell/shell_context.h"

namespace quiln::shell {

// Writes BASE.DAT exclusively; returns the layer's error code, 0 on success.
std::int16_t WriteRestartFile(ShellContext& ctx, const std::string& base_name);

// On RESTART: reads BASE.DAT into the state (menu file name, level stack,
// current level, header and item, saved signature, resume flag), deletes
// BASE.DAT then BASE.BAT, applies the ".MNU" rule, compares signatures and
// shows the menu-modified note when they differ. The screen is up. Returns an
// Ending when the shell must stop (missing state file, menu file not found,
// a state file that ends early).
std::optional<Ending> ReadRestartFile(ShellContext& ctx, const std::string& base_name);

// Redraws the stack of menu windows without waiting for input, closes the
// topmost and leaves the navigation state at the saved level.
std::optional<Ending> Resume(ShellContext& ctx);

}  // namespace quiln::shell
