// The navigation loop: the level stack walked with the menu selector, Esc,
// the exit question and the nothing-to-run note.
#pragma once

#include <optional>

#include "shell/shell_context.h"

namespace quiln::shell {

// Runs until the shell ends (a launch or the exit question).
Ending NavigationLoop(ShellContext& ctx);
// Shows the current level's menu and handles its events; returns when the
// level has changed, at once when the resume flag is set, or with an Ending.
std::optional<Ending> ShowMenu(ShellContext& ctx);

}  // namespace quiln::shell
