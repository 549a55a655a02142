// Launching an item: the course an item takes, the launch batch file, the
// direct command and the key hand-off that ends the shell.
#pragma once

#include <string>
#include <vector>

#include "shell/shell_context.h"

namespace quiln::shell {

enum class Course { kNothingToRun, kSubmenu, kDirect, kBatch };

struct CourseChoice {
  Course course = Course::kNothingToRun;
  std::vector<std::string> commands;  // trimmed command texts (kDirect, kBatch)
  int submenu_header = 0;             // line of the submenu's header (kSubmenu)
  bool too_many_commands = false;     // more command lines than the list holds
};

// Decides what confirming the item on `item_line` does. Pure: reads only the
// menu line table.
CourseChoice ChooseCourse(const MenuLines& menu, int item_line);

// Writes the launch batch file and restart state file (kBatch) or nothing
// (kDirect), clears the screen, hands the keys off and returns how the shell
// ends. A file that cannot be written ends with the error report instead.
Ending Launch(ShellContext& ctx, const CourseChoice& choice);

}  // namespace quiln::shell
