// Starting the command host's children and waiting for them: /bin/sh lines
// by a vfork-like clone and exec (in a process group of their own, the
// terminal's foreground group, when the host has job control), the menu
// shell by fork (or its entry run in the forked image), and a wait that
// continues stopped children and watches the terminal, ending the child when
// the session ends; the menu shell's runs in one process (a standby woken, a
// resident kept over its launch). Which children are kept is the caller's.
#pragma once

#include <sched.h>
#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/posix_handoff.h"
#include "platform/process.h"

namespace quiln::platform {

// A child started, or the errno of the start that failed.
struct Spawned {
  pid_t pid = -1;
  int error = 0;
};

// Starts `path` with `args` and `env` as a command: a child that shares this
// process's memory and holds it until the exec (no copy of the host's pages,
// as a fork would make). With `terminal` >= 0 the child leads a process
// group of its own and makes it the terminal's foreground group before the
// exec. An exec that fails is reported as its errno, not as a child that
// exits 127. With `cpus`, the command runs on those processors. The host is
// single-threaded: one start at a time.
Spawned StartCommand(const std::string& path, const std::vector<std::string>& args,
                     const std::vector<std::string>& env, int terminal,
                     const cpu_set_t* cpus = nullptr);

// How one run of the program ended: its status, and the link a menu shell
// that handed a launch over offers to stay on (none: the process ends).
struct ProgramEnd {
  int status = 0;
  ResidentLink link;
};

using ProgramEntry = std::function<ProgramEnd(const std::vector<std::string>& argv)>;

// Starts the menu shell child: `path` with `args` and `env`, or, with
// `in_image`, the program's own entry in a forked child (posix_exec_reset.h);
// `keep_fds` are inherited, the keys' signals stay ignored. An exec that
// fails is reported through a close-on-exec pipe rather than as a child that
// exits 127. The child gets SIGTERM when this process dies, so a killed host
// never leaves a menu shell holding the terminal in raw mode. A run in the
// image that offers a link stays after it, resident (ServeRuns).
// `beside_child` runs in this process just after the fork, while the child
// starts.
Spawned StartMenuShell(const std::string& path, const std::vector<std::string>& args,
                       const std::vector<std::string>& env, const std::vector<int>& keep_fds,
                       const ProgramEntry* in_image,
                       const std::function<void()>& beside_child = {});

// A menu shell child forked ahead of its run, while the one before it waits
// for a key: it has become a fresh process already (posix_exec_reset.h) on
// the environment it was forked with and waits on its link for the rest.
// It never touches the terminal while it waits. -1 pid: none.
struct Standby {
  pid_t pid = -1;
  int link = -1;                 // the host's end; closing it ends the child
  std::vector<std::string> env;  // the environment it was made with
  bool stopped = false;          // a stop of it was seen (and not undone)
};

// Forks a standby child that runs `prepare` (if any) and, once woken,
// `entry` (none when the fork or the link fails: the next run is then forked
// as ever); a run that offers a link stays after it, resident.
Standby StartStandby(std::vector<std::string> env, const ProgramEntry& entry,
                     const std::function<void()>& prepare);

// Wakes the standby for one run: `args` as an exec would take them, in this
// process's current directory, with `channel` (and `session`, -1 for none)
// passed as the descriptors the environment variables name, and `extra_env`
// beside the environment it was made with. False when it cannot take them
// (it has died, or the message is too long): the caller forks instead. One
// stopped since it was last looked at runs only once continued (the
// caller's, off the wake-up's way). With `stay`, it runs in the directory it
// has (the caller knows it to be this process's).
bool WakeStandby(const Standby& standby, const std::vector<std::string>& args,
                 const std::vector<std::string>& extra_env, int channel, int session,
                 bool stay = false);

// Ends a standby that will not be used and takes its end, at once.
void DropStandby(Standby& standby);

// A menu shell kept after a run that handed a launch over: it keeps its
// process and memory and waits on its link, touching neither the terminal
// nor any file, to be woken as a standby is (WakeStandby) for the restart of
// that very launch. The directory is the host's at the hand-over.
struct Resident {
  Standby shell;     // `env`: the environment of the run it stays from
  int offered = -1;  // while `shell.link` is not taken yet: its number in the shell
  std::string base;  // the launch's base name
  dev_t directory_device = 0;
  ino_t directory_inode = 0;
};

// The host's end of the link the child `pid` offered under `number` (its
// own numbering), taken out of it; -1 when the system does not allow it.
int TakeOfferedLink(pid_t pid, int number);

// Whether `shell` (a standby or a resident's) can still be woken: neither
// ended nor stopped. One that ended is reaped here and forgotten (pid -1),
// so no kill can reach a reused pid; a stop is noted in it (the system
// reports each stop once) and left to the caller.
bool StillThere(Standby& shell);

// `env` less the variables that name a run's channels.
std::vector<std::string> WithoutChannels(std::vector<std::string> env);

// In the child after a run (`end`) of `entry`: ends as that run's status
// says unless it offered a link; else waits on it, and every wake-up is one
// more run in this same process, made fresh again as an exec would
// (posix_exec_reset.h) on `env` (less its channels) and what the wake-up
// brings. `host` is the parent; its end ends this process too.
[[noreturn]] void ServeRuns(ProgramEnd end, std::vector<std::string> env, const ProgramEntry& entry,
                            pid_t host);

// Ends a child the session no longer waits for: the end signal and SIGCONT
// at once, SIGKILL once `grace_ms` have passed.
class ChildEnding {
 public:
  ChildEnding(pid_t target, int grace_ms) : target_(target), grace_ms_(grace_ms) {}
  bool begun() const { return begun_; }
  // `send` 0: the signal has been passed on already (by the handler).
  void Begin(int send);
  // -1 before it began; else the milliseconds left until the kill (0 after).
  int timeout_ms() const;
  void Tick();

 private:
  pid_t target_;
  int grace_ms_;
  bool begun_ = false;
  bool killed_ = false;
  long long kill_at_ms_ = 0;
};

// Menu shells that handed everything over and were left to end on their
// own: reaped whenever a child's end is seen, a stopped one continued.
void ReapLeftovers(std::vector<pid_t>& leftovers);

// What a wait watches: the descriptor a child's end or stop makes readable,
// and the terminal (-1: none), whose hang-up ends the session; the leftovers
// reaped meanwhile (none: null), and the menu shells kept waiting (the
// standby, the resident) reaped there too when they end.
struct Watch {
  int child_events = -1;
  int terminal = -1;
  std::vector<pid_t>* leftovers = nullptr;
  Standby* standby = nullptr;
  Standby* resident = nullptr;
};

// Takes what made `watch.child_events` readable, and reaps the leftovers
// and a kept menu shell that ended.
void DrainChildEvents(const Watch& watch);

// Begins `ending` when the session must end: an end signal came, or the
// terminal (revents of a poll on it) hung up.
void EndIfTheSessionEnds(ChildEnding& ending, short terminal_revents);

// Waits until `pid` has ended. A child stopped by Ctrl-Z (or any stop) is
// continued at once, with everything of `group` (its group, or the host's):
// the host cannot be stopped, so a stopped command would be a session
// waiting for ever on nothing.
ChildEnd WaitFor(pid_t pid, pid_t group, const Watch& watch, ChildEnding& ending);

}  // namespace quiln::platform
