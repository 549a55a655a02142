// The process boundary the command host stands on: running a command line,
// starting the menu shell with its type-ahead channel, the environment the
// commands inherit, whole keys read for PAUSE and SET /P, and the terminal
// the host found. Files and directories stay with platform::Files.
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

// A child started and waited for, or why it could not be started: the
// system's own text for the cause ("Resource temporarily unavailable").
// `transient` says the cause may pass by itself (no process or memory free
// at the moment), so trying again later makes sense.
template <class T>
struct Started {
  T value{};
  std::string failure;
  bool transient = false;
  bool ok() const { return failure.empty(); }
};

class Process {
 public:
  virtual ~Process() = default;
  // Runs `line` through /bin/sh -c with the current directory, environment
  // and terminal, in a process group of its own that is the terminal's
  // foreground group while it runs. The command gets the keyboard signals
  // in their default form; this process ignores them. A command stopped by
  // Ctrl-Z is continued at once, so the session never waits on a stopped
  // job. Afterwards the terminal is this process's again, with the flags and
  // the mode the session started with.
  virtual Started<ChildEnd> run_shell_line(const std::string& line) = 0;
  // Runs this program as the menu shell on the command tail `tail`, with the
  // type-ahead channel that only it receives. It keeps the keyboard signals
  // ignored from exec to exit: no key ends or stops it.
  virtual Started<MenuShellRun> run_menu_shell(const std::string& tail) = 0;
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
  // The base name of the launch the next menu shell run comes back from
  // (its restart line), "" when it comes back from none.
  virtual void set_restarted_launch(const std::string& base) { (void)base; }
  // Takes the host's signal dispositions now, before its first command.
  virtual void begin_hosting() {}
  // SIGTERM or SIGHUP, once either has come to this process (passed on to
  // the child running then), or SIGHUP once the terminal has hung up; 0
  // before. The caller tidies up and ends.
  virtual int end_signal() const { return 0; }
  // Waits `ms` milliseconds, watching the terminal; false when the session
  // must end (end_signal() says why).
  virtual bool pause(int ms) {
    (void)ms;
    return end_signal() == 0;
  }
  // Sets NAME=VALUE for every command started later; an empty value removes it.
  virtual void set_environment(const std::string& name, const std::string& value) = 0;
  // NAME=VALUE entries, in the order the environment holds them.
  virtual std::vector<std::string> environment() = 0;
  // One whole key from the terminal, without echo: an escape sequence or a
  // multi-byte character is one key, Ctrl-C and Ctrl-S are keys too. None
  // when the session must end (a hang-up, an end signal).
  virtual std::optional<std::string> read_key() = 0;
  // Begins a line of the host's own at the start of a cleared screen line
  // (nothing where there is no terminal).
  virtual void begin_prompt_line() {}
  // Puts the terminal back into the mode it had when this object was made
  // and undoes the full-screen modes (alternate screen, mouse, hidden cursor).
  virtual void restore_terminal() = 0;
};

}  // namespace quiln::platform
