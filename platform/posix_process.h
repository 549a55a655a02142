// The POSIX process boundary of the command host: /bin/sh lines and the
// menu shell child with its type-ahead and session pipes, the environment,
// the terminal the host holds (posix_process_terminal) and the host's
// signals (posix_process_signals); starting and waiting is
// posix_process_spawn's. Owns the terminal hold, the signal dispositions,
// the menu shell made ahead and the one kept over its launch (the resident);
// the pipes and every other child live only within one call.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/posix_cpu_hold.h"
#include "platform/posix_fd.h"
#include "platform/posix_process_spawn.h"
#include "platform/posix_process_terminal.h"
#include "platform/process.h"

namespace quiln::platform {

class SessionSignals;

// A pipe's two ends, each closed with its object.
struct PipeEnds {
  Fd read;
  Fd write;
};

class PosixProcess final : public Process {
 public:
  // `argv0` is this program's argv[0]: an exec'd menu shell is started from
  // the executable it names (/proc/self/exe first), resolved at the first
  // such start, once (a run in this image needs no path, and the look-up
  // costs a fresh process a while).
  explicit PosixProcess(const std::string& argv0);
  ~PosixProcess() override;
  PosixProcess(const PosixProcess&) = delete;
  PosixProcess& operator=(const PosixProcess&) = delete;

  Started<ChildEnd> run_shell_line(const std::string& line) override;
  Started<MenuShellRun> run_menu_shell(const std::string& tail) override;
  void set_session_menu(const std::string& menu_file) override { session_menu_ = menu_file; }
  void set_session_menu_path(const std::string& path) override { session_menu_path_ = path; }
  void set_expected_state_file(const std::string& bytes) override { expected_state_ = bytes; }
  void set_restarted_launch(const std::string& base) override { restarted_launch_ = base; }
  int end_signal() const override;
  bool pause(int ms) override;
  // Takes the host's signals now rather than at the first command, so that
  // no key between exec and the first child can end the host. When this
  // object goes after an end signal came, the process ends by that signal.
  void begin_hosting() override;
  void set_environment(const std::string& name, const std::string& value) override;
  std::vector<std::string> environment() override;
  std::optional<std::string> read_key() override;
  void begin_prompt_line() override;
  void restore_terminal() override;

  // The program's own entry, given the argv an exec would pass (argv[0]
  // first): the menu shell then runs in a forked child of this process, in
  // the image already loaded, instead of in a second exec of the executable.
  // The child is first made what the exec would have made it (signals,
  // descriptors, environment, locale: posix_exec_reset.h) and ends with the
  // entry's status.
  using ProgramEntry = platform::ProgramEntry;
  // `prepare` runs in the menu shell forked ahead (a standby) before it
  // waits: work of its start that needs neither the terminal nor its run.
  // `locale_facts` words the locale's facts for a fresh menu shell
  // (TakeLocaleFacts in the child), worked out here while it starts.
  void run_menu_shells_in_image(ProgramEntry entry, std::function<void()> prepare = {},
                                std::function<std::string()> locale_facts = {}) {
    in_image_ = std::move(entry);
    prepare_ = std::move(prepare);
    locale_facts_ = std::move(locale_facts);
  }

 private:
  const SessionSignals& HostSignals();
  Watch WatchFor();
  // The host's end of the link a launch offered, once taken, and the number
  // the shell gave it (-1: none taken).
  struct OfferedLink {
    Fd fd;
    int number = -1;
  };
  std::string ReadChannel(int channel, pid_t shell, ChildEnding& ending, OfferedLink& link);
  // Whether the resident shell serves the run about to start on `env`.
  bool ResidentFits(const std::vector<std::string>& env);
  // Keeps the shell that handed `contents` over, when it offers its link.
  bool KeepResident(pid_t pid, const ChannelContents& contents, std::vector<std::string> env,
                    OfferedLink& link);
  // The link of a resident kept but not yet taken from it; one that cannot
  // be taken ends the resident.
  void TakeResidentLink();
  void DropResident();
  // The executable an exec'd menu shell is started from ("" if none found).
  const std::string& Executable();
  std::string argv0_;
  std::optional<std::string> executable_;
  HostTerminal terminal_;
  std::unique_ptr<SessionSignals> signals_;  // the host's signals, once hosting
  std::string session_menu_;
  std::string session_menu_path_;
  std::string expected_state_;
  std::string restarted_launch_;  // the base of the launch this run returns from
  std::vector<pid_t> leftovers_;  // menu shells that handed over, not reaped yet
  ProgramEntry in_image_;         // empty: the menu shell is exec'd
  std::function<void()> prepare_;
  std::function<std::string()> locale_facts_;
  bool probed_start_ = false;  // the first menu shell's start directory looked at
  bool preloaded_ = false;     // PreloadForFreshProcesses done
  Standby standby_;            // the next menu shell, made ahead
  Resident resident_;          // the last menu shell, kept over its launch
  CpuHold cpus_;               // held from the first hand-over on
  // The last menu shell's channel, session pipe and link, held until the
  // channel is quiet: the last close of a pipe or a socket takes a while,
  // which the shell's start and the hand-over of the batch need not wait for.
  struct Spent {
    Fd channel;
    Fd session;
    Fd link;
  };
  Spent spent_;
  PipeEnds spare_channel_;  // the next menu shell's pipes, made while quiet
  PipeEnds spare_session_;
  bool standby_tried_ = false;  // once per menu shell run
  bool spares_tried_ = false;   // once per menu shell run
  pid_t woken_ = -1;            // the shell woken for this run, until continued
};

}  // namespace quiln::platform
