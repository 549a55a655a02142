// The navigation loop: the level stack walked with the menu selector, Esc,
// the exit question and the nothing-to-run note. Launching itself and the
// restart files live elsewhere.
#pragma once

#include <optional>

#include "shell/menu_model.h"
#include "shell/shell_context.h"

namespace quiln::shell {

// Where a menu's window stands on the screen.
struct MenuWindow {
  int top = 0, left = 0, bottom = 0, right = 0;
  int width = 0;      // the text columns, left + 1 to left + width
  int rows = 0;       // visible item rows
  int attribute = 0;  // 123 on monochrome attributes
  int scroll_column() const { return left + width + 1; }
  int button_column() const { return left + width + 2; }
  int first_row() const { return top + 3; }
  int last_row() const { return top + rows + 2; }
};

// The window of `model`; `colour` is the colour display flag. A menu without
// items gets one empty row.
MenuWindow WindowFor(const MenuModel& model, bool colour);

// Runs until the shell ends (a launch or the exit question).
Ending NavigationLoop(ShellContext& ctx);
// Builds the current level's menu (reading its passwords unless the user came
// back with Esc) and shows it: returns when the level has changed, at once
// when the resume flag is set, or with an Ending.
std::optional<Ending> ShowMenu(ShellContext& ctx);
// The same for a menu already built for the current level.
std::optional<Ending> ShowMenu(ShellContext& ctx, const MenuModel& model);
// The exit question over the main menu: an Ending to leave, nullopt to stay.
std::optional<Ending> ExitQuestion(ShellContext& ctx);
// The note for an item with nothing to run; waits for a key.
void NothingToRunNote(ShellContext& ctx);

}  // namespace quiln::shell
