// Restarting is not built yet: the shell says so rather than pretend.
#include "shell/restart.h"

namespace quiln::shell {

std::int16_t WriteRestartFile(ShellContext&, const std::string&) { return 127; }

std::optional<Ending> ReadRestartFile(ShellContext&, const std::string&) {
  return Ending{1, "quiln: restarting is not available in this build yet", "", ""};
}

std::optional<Ending> Resume(ShellContext&) { return std::nullopt; }

}  // namespace quiln::shell
