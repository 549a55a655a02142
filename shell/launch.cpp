// Launching is not built yet: the shell says so rather than pretend.
#include "shell/launch.h"

namespace quiln::shell {

Ending Launch(ShellContext&, const CourseChoice&) {
  return Ending{1, "quiln: launching items is not available in this build yet", "", ""};
}

}  // namespace quiln::shell
