// The process boundary the command host stands on: running a command line,
// starting the menu shell with its type-ahead channel, the environment the
// commands inherit, one key for PAUSE and the terminal mode the host found.
// Files and directories stay with platform::Files.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/handoff.h"

namespace quiln::platform {

// How a child process ended.
struct ChildEnd {
  int status = 0;           // exit status; 128 + the signal when a signal ended it
  int signal = 0;           // the signal that ended it, 0 when it exited
  std::string signal_name;  // "Killed", ... ("" when it exited)
};

// A run of the menu shell: how it ended and the text it left in the channel.
struct MenuShellRun {
  ChildEnd end;
  std::string typeahead;
  std::optional<SessionFacts> session;  // none when it died before telling
  std::string launch_base;              // the launch files it left, "" for none
  std::string launch_state;             // the bytes of the state file it wrote
};

class Process {
 public:
  virtual ~Process() = default;
  // Runs `line` through /bin/sh -c with the current directory, environment
  // and terminal. The command gets the keyboard signals in their default
  // form; this process ignores them. A command stopped by Ctrl-Z is
  // continued at once, so the session never waits on a stopped job.
  virtual OsResult<ChildEnd> run_shell_line(const std::string& line) = 0;
  // Runs this program as the menu shell on the command tail `tail`, with the
  // type-ahead channel that only it receives. It keeps the keyboard signals
  // ignored from exec to exit: no key ends or stops it.
  virtual OsResult<MenuShellRun> run_menu_shell(const std::string& tail) = 0;
  // The menu file the session started on, given to every later menu shell
  // through a channel of its own (nothing a launched command can set).
  virtual void set_session_menu(const std::string& menu_file) { (void)menu_file; }
  // Where that menu file lies on disk, given to later menu shells as a hint
  // for the letter case of its name.
  virtual void set_session_menu_path(const std::string& path) { (void)path; }
  // The bytes the launch's state file was written with, given to the next
  // menu shell beside the session's menu ("" for none: not a restart the
  // host knows of).
  virtual void set_expected_state_file(const std::string& bytes) { (void)bytes; }
  // Takes the host's signal dispositions now, before its first command.
  virtual void begin_hosting() {}
  // SIGTERM or SIGHUP, once either has come to this process (passed on to
  // the child running then); 0 before. The caller tidies up and ends.
  virtual int end_signal() const { return 0; }
  // Sets NAME=VALUE for every command started later; an empty value removes it.
  virtual void set_environment(const std::string& name, const std::string& value) = 0;
  // NAME=VALUE entries, in the order the environment holds them.
  virtual std::vector<std::string> environment() = 0;
  // Waits for one key on the terminal, without echo (any key, Ctrl-C too).
  virtual void wait_key() = 0;
  // Puts the terminal back into the mode it had when this object was made
  // and undoes the full-screen modes (alternate screen, mouse, hidden cursor).
  virtual void restore_terminal() = 0;
};

}  // namespace quiln::platform
