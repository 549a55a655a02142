// quiln: the composition root. Builds the real platform objects and hands
// them to app::Main; the text left for the command host is delivered last.
// The menu shells the command host starts run this same composition in a
// child of the host, in the image already loaded, set up as an exec of the
// program would have set it up.
#include <optional>
#include <string>
#include <vector>

#include "app/app.h"
#include "platform/posix_clock.h"
#include "platform/posix_console.h"
#include "platform/posix_crypt.h"
#include "platform/posix_files.h"
#include "platform/posix_handoff.h"
#include "platform/posix_password_prompt.h"
#include "platform/posix_process.h"
#include "platform/posix_syslog.h"
#include "platform/terminal.h"

namespace {

// One run of the program on `args` (the words after its name): the command
// host, or a menu shell, or an option. Builds everything it uses anew; a
// menu shell that handed a launch over gives back the link it offered.
quiln::platform::ProgramEnd RunProgram(const std::vector<std::string>& args,
                                       const std::string& argv0) {
  using namespace quiln;
  platform::PosixFiles files;
  platform::PosixConsole console;
  platform::PosixClock clock;
  platform::PosixCrypt crypt;
  platform::PosixHandoff handoff = platform::PosixHandoff::FromEnvironment();
  run::RunPlatform run{files,
                       console,
                       clock,
                       handoff,
                       [&handoff](std::string& error) {
                         // What the host worked out for this shell while it started.
                         return platform::OpenTerminal(
                             error, "quiln", [&handoff] { return handoff.host_locale_facts(); });
                       },
                       &crypt,
                       &platform::ReadSecretLine,
                       std::nullopt};
  run.open_log = [](const std::string& socket) -> std::unique_ptr<platform::SystemLog> {
    return std::make_unique<platform::PosixSyslog>(socket, "quiln");
  };
  run.session = &platform::CurrentSession;
  // Without a channel from a host, this run becomes the host; a menu shell
  // has no use for what the host finds at its start.
  std::optional<platform::PosixProcess> process;
  if (!handoff.connected()) {
    process.emplace(argv0);
    run.host_process = &*process;
    process->run_menu_shells_in_image(
        [argv0](const std::vector<std::string>& child_argv) {
          return RunProgram(std::vector<std::string>(child_argv.begin() + 1, child_argv.end()),
                            argv0);
        },
        [] { platform::PrepareTerminal(); }, [] { return platform::LocaleFactsForChild(); });
  }
  int status = app::Main(args, run);
  if (!handoff.text().empty() && !handoff.Deliver()) {
    console.write_error("quiln: the command host has gone; the command was not run\n");
    status = 1;
  }
  return {status, handoff.TakeResidentLink()};
}

}  // namespace

int main(int argc, char** argv) {
  const auto end =
      RunProgram(std::vector<std::string>(argv + 1, argv + argc), argc > 0 ? argv[0] : "quiln");
  return end.status;
}
