// Launching an item: the launch batch file, the direct command and the key
// hand-off that ends the shell.
#pragma once

#include "shell/course.h"
#include "shell/shell_context.h"

namespace quiln::shell {

// For kBatch writes the launch batch file and restart state file; for
// kDirect nothing. Clears the screen, hands the keys off and returns how the
// shell ends; a file that cannot be written ends with the error report.
Ending Launch(ShellContext& ctx, const CourseChoice& choice);

}  // namespace quiln::shell
