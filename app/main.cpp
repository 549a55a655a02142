// quiln: the composition root. Builds the real platform objects and hands
// them to app::Main; the text left for the command host is delivered last.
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

int main(int argc, char** argv) {
  using namespace quiln;
  const std::vector<std::string> args(argv + 1, argv + argc);
  platform::PosixFiles files;
  platform::PosixConsole console;
  platform::PosixClock clock;
  platform::PosixCrypt crypt;
  platform::PosixHandoff handoff = platform::PosixHandoff::FromEnvironment();
  services::RunPlatform run{files,
                            console,
                            clock,
                            handoff,
                            [](std::string& error) { return platform::OpenTerminal(error); },
                            &crypt,
                            &platform::ReadSecretLine,
                            std::nullopt};
  run.open_log = [](const std::string& socket) -> std::unique_ptr<platform::SystemLog> {
    return std::make_unique<platform::PosixSyslog>(socket, "quiln");
  };
  run.session = platform::CurrentSession();
  // Without a channel from a host, this run becomes the host.
  platform::PosixProcess process(argc > 0 ? argv[0] : "quiln");
  if (!handoff.connected()) run.host_process = &process;
  int status = app::Main(args, run);
  if (!handoff.text().empty() && !handoff.Deliver()) {
    console.write_error("quiln: the command host has gone; the command was not run\n");
    status = 1;
  }
  return status;
}
