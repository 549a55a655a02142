// The menu shell as one run: reads the settings, checks the console, opens
// the screen and builds the run's services on it, then hands over to
// start-up and writes how the run ended.
#include "shell/menu_shell.h"

#include "services/dos_files.h"
#include "shell/first_key_handoff.h"
#include "shell/shell_context.h"
#include "shell/startup.h"
#include "ui/menu_select.h"
#include "ui/message_box.h"
#include "ui/screen.h"
#include "ui/window_stack.h"

namespace quiln::shell {
namespace {

int Finish(const Ending& ending, run::RunPlatform& platform) {
  int status = ending.status;
  if (!ending.output.empty()) platform.console.write(ending.output);
  if (!ending.report.empty()) platform.console.write_error(ending.report + "\n");
  if (!ending.handoff.empty() && !platform.handoff.stuff(ending.handoff) && ending.report.empty()) {
    platform.console.write_error(
        "quiln: no command host took the command; start quiln from a shell prompt\n");
    status = 1;
  }
  return status;
}

int Refuse(run::RunPlatform& platform, const std::string& message, int status = 1) {
  platform.console.write_error("quiln: " + message + "\n");
  return status;
}

// Every launch writes its two files here: a directory the shell may not
// write is found now, in one line, rather than at the first item, where it
// would end a kiosk. The host that started this shell may have made the
// probe already, while the shell started. "" when nothing stands in the way.
std::string StartDirectoryFault(platform::Files& files, platform::KeyHandoff& handoff) {
  const auto found = handoff.start_directory_probe();
  const platform::OsError error = found ? *found : platform::ProbeStartDirectory(files);
  if (error == platform::OsError::kNone) return "";
  const auto cwd = files.current_directory();
  return "cannot create launch files in " +
         (cwd.ok() ? cwd.value : std::string("the current directory")) + " (" +
         services::ErrorText(services::CodeFor(error)) +
         "); start quiln in a directory it may write";
}

}  // namespace

int RunMenuShell(const std::vector<std::string>& args, run::RunPlatform& platform) {
  ShellState state;
  services::DosFiles dos(platform.files);
  if (auto ending = CheckCommandLine(state, dos, args)) return Finish(*ending, platform);

  std::string settings_error;
  const services::Settings settings = run::SettingsFor(platform, settings_error);
  if (!settings_error.empty()) return Refuse(platform, settings_error);

  if (!platform.console.is_terminal()) {
    return Refuse(platform, "standard input and output must be a terminal to show the menus");
  }
  // A return from an item the host launched comes back to the directory
  // the launch files were just written in: no probe then.
  const bool back_from_item = state.startup.restart && platform.handoff.expected_state_file();
  if (const std::string fault =
          back_from_item ? "" : StartDirectoryFault(platform.files, platform.handoff);
      !fault.empty()) {
    return Refuse(platform, fault);
  }
  std::string error;
  std::unique_ptr<platform::ScreenDevice> device = platform.open_device(error);
  if (!device) return Refuse(platform, error.empty() ? "cannot open the terminal" : error);

  services::AuditTrail audit = run::OpenAuditTrail(settings, platform);
  Ending ending;
  {
    // The frame goes out before the host is woken to read the session.
    FirstKeyHandoff handoff(platform.handoff, *device);
    ui::Screen screen(*device, handoff, platform.clock);
    ui::WindowManager windows(screen);
    ui::MessageBoxer box(screen);
    ui::MenuSelector selector(screen);
    ShellContext ctx{state, screen,         windows, box,      selector,
                     dos,   platform.clock, handoff, settings, platform.hasher};
    ctx.audit = &audit;
    ctx.first_key = &handoff;
    try {
      ending = StartMenuShell(ctx);
      screen.Present();
    } catch (const ui::LeaveRequested& leave) {
      ending = Ending{1, leave.reason, "", ""};
    }
  }
  device.reset();
  return Finish(ending, platform);
}

}  // namespace quiln::shell
