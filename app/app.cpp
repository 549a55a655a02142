// The composition root's choice of role: options (--help, --version,
// --hash-password, --check, --tree), the command host, or the menu shell.
// The only place that knows every role; each role's work is its own.
#include "app/app.h"

#include "check/check_command.h"
#include "check/menu_tree.h"
#include "host/host.h"
#include "shell/hash_password.h"
#include "shell/menu_shell.h"

namespace quiln::app {
namespace {

int Refuse(run::RunPlatform& platform, const std::string& message, int status) {
  platform.console.write_error("quiln: " + message + "\n");
  return status;
}

}  // namespace

std::string HelpText() {
  return "Usage: quiln MENUFILE [/SWITCHES]\n"
         "       quiln --check MENUFILE [/E] | --tree MENUFILE [/E]\n"
         "       quiln --hash-password | --help | --version\n"
         "\n"
         "Shows the menus of MENUFILE (\".MNU\" is added to a name without a dot) and\n"
         "runs the items chosen; the menu comes back after each item. With no words\n"
         "at all it starts on the menu setting, if one is set (a login shell).\n"
         "Switches, written together after one blank and one slash (main.mnu /ce):\n"
         "  /C  colour menus          /M  monochrome menus (wins over /C)\n"
         "  /E  the menu file is scrambled with quilseal (read in memory, never written)\n"
         "\n"
         "  --check FILE     list the mistakes in a menu file as FILE:LINE: findings\n"
         "  --tree FILE      print the menus, items and commands as quiln resolves them\n"
         "  --hash-password  make the settings line for a default master password\n"
         "  --help           show this text\n"
         "  --version        show the version\n"
         "\n"
         "Keys: arrows, Home, End, PgUp, PgDn, Enter, a hot key, Esc to go back.\n"
         "See quiln(1), quiln.conf(5) and quilseal(1).\n";
}

int Main(const std::vector<std::string>& given, run::RunPlatform& platform) {
  std::vector<std::string> args = given;
  if (args.empty()) {
    // A login shell or an SSH ForceCommand starts quiln without words: the
    // menu setting names the menu then; without it the usage text follows.
    std::string error;
    const services::Settings settings = run::SettingsFor(platform, error);
    if (!error.empty()) return Refuse(platform, error, 1);
    args = services::DefaultCommandLine(settings);
  }
  if (!args.empty() && args[0] == "-c") {
    // A login shell is given "-c COMMAND" by ssh, su -c and the like: a menu
    // shell has no commands to take that way.
    return Refuse(platform, "is a menu shell and runs no command given with -c", 1);
  }
  if (!args.empty() && args[0].starts_with("--")) {
    const std::string& option = args[0];
    if (option == "--version") {
      platform.console.write(std::string(kVersionText) + "\n");
      return 0;
    }
    if (option == "--hash-password") return shell::HashPassword(platform);
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    if (option == "--check") return check::RunMenuCheck(rest, platform);
    if (option == "--tree") return check::RunMenuTree(rest, platform);
    if (option == "--help") {
      platform.console.write(HelpText());
      return 0;
    }
    return Refuse(platform, "unknown option " + option + "; quiln --help lists the options", 2);
  }
  // From an ordinary shell prompt this run is the command host, which runs
  // the menu shell as its child and whatever the child hands back.
  if (platform.host_process != nullptr) {
    // The host records each return to the menus; the menu shell it starts
    // records the rest. A settings file it cannot use stops the run here, as
    // the menu shell would.
    std::string error;
    const services::Settings settings = run::SettingsFor(platform, error);
    if (!error.empty()) return Refuse(platform, error, 1);
    services::AuditTrail audit = run::OpenAuditTrail(settings, platform);
    // Once a session, before the screen opens: lines sent meanwhile are lost,
    // and an administrator who asked for a trail must not think there is one.
    if (audit.lost()) {
      platform.console.write_error("quiln: log = syslog, but there is no system log at " +
                                   settings.log_socket +
                                   "; nothing is recorded while it is missing\n");
    }
    return host::RunCommandHost(args, *platform.host_process, platform.files, platform.console,
                                &audit);
  }
  const int status = shell::RunMenuShell(args, platform);
  // Said once the screen is given back: a master password was refused for
  // want of the system's hashing, not for being wrong.
  if (platform.hasher != nullptr && !platform.hasher->unavailable().empty()) {
    platform.console.write_error("quiln: " + platform.hasher->unavailable() + "\n");
  }
  return status;
}

}  // namespace quiln::app
