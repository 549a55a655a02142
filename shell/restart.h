// The restart state file and resumption after a launch, and the menu-modified
// and missing-state-file messages.
#pragma once

#include <optional>
#include <string>

#include "shell/shell_context.h"

namespace quiln::shell {

// Writes BASE.DAT (exclusively); returns the layer's error code, 0 on success.
std::int16_t WriteRestartFile(ShellContext& ctx, const std::string& base_name);

// Redraws the stack of menu windows without waiting for input, closes the
// topmost and leaves the navigation state at the saved level.
std::optional<Ending> Resume(ShellContext& ctx);

}  // namespace quiln::shell
