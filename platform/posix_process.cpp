// POSIX processes for the command host: the command line and the menu shell
// child with its channels, the environment and the terminal hold.
// Interpreting command lines is the host's (host/).
#include "platform/posix_process.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string_view>
#include <utility>

#include "platform/posix_exec_reset.h"
#include "platform/posix_fd.h"
#include "platform/posix_files.h"
#include "platform/posix_handoff.h"
#include "platform/posix_process_signals.h"
#include "platform/posix_write.h"

extern char** environ;

namespace quiln::platform {
namespace {

// How long the menu shell's channel stays quiet before the host takes the
// moment to load what later menu shells would load again.
constexpr int kPreloadQuietMs = 20;

// How long a child has to end on the session's end before it is killed: a
// command may want a moment to save its work; the menu shell has nothing to
// save (the host removes the launch files).
constexpr int kCommandGraceMs = 500;
constexpr int kMenuShellGraceMs = 30;

// The menu shell never needs more than a line; more is drained and dropped.
constexpr std::size_t kMaxTypeahead = 1 << 20;
// The session's and the launch's records come well within this; the channel
// is not looked through for the launch's link past it.
constexpr std::size_t kMostLaunchRecordBytes = 64 * 1024;

int MakePipe(PipeEnds& p) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return errno;
  p.read.reset(fds[0]);
  p.write.reset(fds[1]);
  return 0;
}

// The pipe made ahead, when there is one; else one made now.
int TakePipe(PipeEnds& spare, PipeEnds& p) {
  if (spare.read.get() < 0) return MakePipe(p);
  p = std::move(spare);
  return 0;
}

// A start that failed, in the system's own words.
template <class T>
Started<T> Failed(int error) {
  Started<T> failed;
  const char* text = ::strerror(error);
  failed.failure = text != nullptr && *text != '\0' ? text : "error " + std::to_string(error);
  failed.transient = error == EAGAIN || error == ENOMEM;
  return failed;
}

std::vector<std::string> CurrentEnvironment() {
  std::vector<std::string> env;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) env.emplace_back(*e);
  return env;
}

// The environment a menu shell starts with, less the channels it is given.
std::vector<std::string> MenuShellEnvironment() {
  return WithoutChannels(CurrentEnvironment());
}

std::string ResolveExecutable(const std::string& argv0) {
  char buffer[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n > 0) return std::string(buffer, static_cast<std::size_t>(n));
  if (argv0.find('/') != std::string::npos) {
    if (::realpath(argv0.c_str(), buffer) != nullptr) return buffer;
    return argv0;
  }
  const char* path = ::getenv("PATH");
  std::string_view dirs = path != nullptr ? path : "";
  while (!dirs.empty()) {
    const auto colon = dirs.find(':');
    std::string dir(dirs.substr(0, colon));
    dirs = colon == std::string_view::npos ? std::string_view{} : dirs.substr(colon + 1);
    const std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + argv0;
    if (::access(candidate.c_str(), X_OK) == 0 && ::realpath(candidate.c_str(), buffer) != nullptr)
      return buffer;
  }
  return "";
}

}  // namespace

PosixProcess::PosixProcess(const std::string& argv0) : argv0_(argv0) {}

const std::string& PosixProcess::Executable() {
  if (!executable_) executable_ = ResolveExecutable(argv0_);
  return *executable_;
}

PosixProcess::~PosixProcess() {
  DropResident();
  DropStandby(standby_);
}

// Begins with the first command the host runs, so a program that only
// builds this object (a menu shell child, --help) keeps its signals.
const SessionSignals& PosixProcess::HostSignals() {
  if (signals_ == nullptr) signals_ = std::make_unique<SessionSignals>();
  return *signals_;
}

void PosixProcess::begin_hosting() {
  HostSignals();
}

int PosixProcess::end_signal() const {
  if (signals_ == nullptr) return 0;
  if (EndSignalSeen() == 0 && terminal_.hung_up()) NoteHangUp();
  return EndSignalSeen();
}

Watch PosixProcess::WatchFor() {
  return {signals_ != nullptr ? signals_->child_events() : -1, terminal_.fd(), &leftovers_,
          &standby_, &resident_.shell};
}

bool PosixProcess::pause(int ms) {
  HostSignals();
  pollfd p{terminal_.fd(), 0, 0};
  if (::poll(&p, 1, ms) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) NoteHangUp();
  return end_signal() == 0;
}

Started<ChildEnd> PosixProcess::run_shell_line(const std::string& line) {
  HostSignals();
  ReapLeftovers(leftovers_);
  // The command leads a group of its own, the foreground one: a process it
  // leaves behind is then in the background once the host takes the
  // terminal back, and no read of it ever takes a key typed at the menus.
  const bool own_group = terminal_.job_control() && !terminal_.hung_up();
  cpus_.Hold();
  const Spawned child = StartCommand("/bin/sh", {"sh", "-c", line}, CurrentEnvironment(),
                                     own_group ? terminal_.fd() : -1, cpus_.everywhere());
  if (child.pid < 0) {
    terminal_.take_back();
    return Failed<ChildEnd>(child.error);
  }
  // Taken now, while the command starts, rather than between the menu
  // shell's hand-over and the command.
  TakeResidentLink();
  const pid_t target = own_group ? -child.pid : child.pid;
  SessionSignals::Waiting(target);
  ChildEnding ending(target, kCommandGraceMs);
  Started<ChildEnd> run;
  run.value = WaitFor(child.pid, own_group ? child.pid : ::getpgrp(), WatchFor(), ending);
  SessionSignals::DoneWaiting();
  // What the command left in its group goes with the session.
  if (own_group && ending.begun()) ::kill(target, SIGKILL);
  terminal_.take_back();
  return run;
}

std::string PosixProcess::ReadChannel(int channel, pid_t shell, ChildEnding& ending,
                                      OfferedLink& link) {
  std::string bytes;
  char buffer[4096];
  const auto take = [&] {
    const ssize_t n = ::read(channel, buffer, sizeof buffer);
    if (n > 0)
      bytes.append(buffer, std::min(kMaxTypeahead - bytes.size(), static_cast<std::size_t>(n)));
    // The link a launch offers is taken as soon as its record is whole,
    // while the shell still tidies up, rather than after its hand-over.
    if (n > 0 && in_image_ && link.number < 0 && bytes.size() <= kMostLaunchRecordBytes) {
      const ChannelContents so_far = platform::ReadChannel(bytes);
      if (so_far.offered_link >= 0 && !so_far.launch_base.empty()) {
        link.fd.reset(TakeOfferedLink(shell, so_far.offered_link));
        link.number = so_far.offered_link;
      }
    }
    return n;
  };
  for (;;) {
    const bool preload = in_image_ && !preloaded_;
    const bool prepare = in_image_ && standby_.pid < 0 && !standby_tried_;
    const bool settle = cpus_.handing_over();
    const bool tidy =
        spent_.channel.get() >= 0 || spent_.session.get() >= 0 || spent_.link.get() >= 0;
    const bool spare = !spares_tried_;
    const bool unstop = woken_ >= 0;
    const Watch watch = WatchFor();
    // While a hand-over goes on, a record the shell writes does not wake
    // the host on the shell's processor: only the channel's end does, or a
    // quiet spell, at which what came is read (so a shell that writes more
    // than the pipe holds waits one spell at most).
    pollfd fds[3] = {{channel, static_cast<short>(settle ? 0 : POLLIN), 0},
                     {ending.begun() ? -1 : terminal_.fd(), 0, 0},
                     {leftovers_.empty() ? -1 : watch.child_events, POLLIN, 0}};
    int timeout = ending.timeout_ms();
    // What the next menu shells would each load again is loaded once the
    // channel has been quiet a while (the menu shell waits for a key): done
    // at once, it would take the processor from the shell's start.
    if ((preload || prepare || settle || tidy || spare || unstop) &&
        (timeout < 0 || timeout > kPreloadQuietMs))
      timeout = kPreloadQuietMs;
    const int ready = ::poll(fds, 3, timeout);
    if (ready > 0 && (fds[2].revents & POLLIN) != 0) DrainChildEvents(watch);
    EndIfTheSessionEnds(ending, ready > 0 ? fds[1].revents : 0);
    ending.Tick();
    if (ready < 0 && errno != EINTR) break;
    int unread = 0;
    if (ready == 0 && settle && ::ioctl(channel, FIONREAD, &unread) == 0 && unread > 0) {
      if (take() <= 0) break;
      continue;  // not quiet yet
    }
    // A woken shell stopped meanwhile would never run: it says nothing for
    // a while, and is continued then.
    if (ready == 0 && unstop) {
      ::kill(woken_, SIGCONT);
      woken_ = -1;
    }
    // The hand-over is done: the shell waits for a key.
    if (ready == 0 && settle) cpus_.Settle();
    if (ready == 0 && tidy) spent_ = Spent();
    // The next menu shell's pipes are made ahead too (a failure shows when
    // they are needed).
    if (ready == 0 && spare) {
      if (spare_channel_.read.get() < 0) MakePipe(spare_channel_);
      if (spare_session_.read.get() < 0) MakePipe(spare_session_);
      spares_tried_ = true;
    }
    if (ready == 0 && preload) {
      PreloadForFreshProcesses();
      preloaded_ = true;
    }
    // The next menu shell is forked now, while this one waits for a key,
    // so that a return from an item finds it made.
    if (ready == 0 && prepare && !ending.begun()) {
      standby_ = StartStandby(MenuShellEnvironment(), in_image_, prepare_);
      cpus_.Free(standby_.pid);  // it prepares beside the shell, not on its processor
      standby_tried_ = true;
    }
    if (ready <= 0 || (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
    const ssize_t n = take();
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
  }
  return bytes;
}

Started<MenuShellRun> PosixProcess::run_menu_shell(const std::string& tail) {
  // A run in this image is given argv[0] as an exec would give it, and
  // needs no path.
  const std::string& program = in_image_ ? argv0_ : Executable();
  if (!in_image_ && program.empty()) return Failed<MenuShellRun>(ENOENT);
  PipeEnds channel;
  if (const int e = TakePipe(spare_channel_, channel)) return Failed<MenuShellRun>(e);
  // The session's menu file, and the state file's bytes for a restart, go
  // whole into a pipe of their own before the fork; they are far below a
  // pipe's capacity, so the write cannot block.
  PipeEnds session;
  if (!session_menu_.empty() || !expected_state_.empty()) {
    if (const int e = TakePipe(spare_session_, session)) return Failed<MenuShellRun>(e);
    WriteAll(session.write.get(), SessionPipeRecords(session_menu_, expected_state_));
    session.write.reset();
  }

  std::vector<std::string> env = MenuShellEnvironment();
  std::vector<std::string> extra;
  if (!session_menu_path_.empty() && session_menu_path_.find('\0') == std::string::npos)
    extra.push_back(std::string(kMenuPathVariable) + "=" + session_menu_path_);
  std::vector<std::string> args{program};
  if (!tail.empty()) args.push_back(tail);

  HostSignals();
  ReapLeftovers(leftovers_);
  // A standby that ended meanwhile is reaped now, even when another shell
  // serves this run (a new one is made while it waits); one that was
  // stopped is continued, as it would be at its wake-up.
  if (standby_.pid >= 0 && !StillThere(standby_) && standby_.stopped) {
    ::kill(standby_.pid, SIGCONT);
    standby_.stopped = false;
  }
  standby_tried_ = false;
  spares_tried_ = false;
  cpus_.Hold();
  Spawned child;
  // The shell kept over this very launch serves its way back.
  if (ResidentFits(env)) {
    cpus_.Join(resident_.shell.pid);
    // It is in this directory already: a menu shell changes none, and the
    // host was here all through its run.
    if (WakeStandby(resident_.shell, args, extra, channel.write.get(), session.read.get(), true)) {
      child.pid = resident_.shell.pid;
      woken_ = child.pid;
      spent_.link.reset(resident_.shell.link);
      resident_ = {};
    }
  }
  DropResident();
  // The standby made while the last menu shell waited serves when the
  // environment is still the one it was made with (a SET since, and it is
  // forked anew).
  if (child.pid < 0 && standby_.pid >= 0 && standby_.env == env) {
    cpus_.Join(standby_.pid);
    if (WakeStandby(standby_, args, extra, channel.write.get(), session.read.get())) {
      child.pid = standby_.pid;
      woken_ = child.pid;
      spent_.link.reset(standby_.link);
      standby_ = {};
    }
  }
  if (child.pid < 0) {
    DropStandby(standby_);
    // A fresh shell in the image loads the terminal's description itself
    // while the host works out, on another processor, what the shell needs
    // only later: whether the start directory takes a launch file (for the
    // session's first shell) and the locale's character set. Without that
    // pipe, the host loads both ahead and the child takes them as they are.
    PipeEnds facts;
    const bool tell = in_image_ && locale_facts_ && MakePipe(facts) == 0;
    if (in_image_ && prepare_ && !tell) prepare_();
    std::vector<std::string> child_env = env;
    child_env.push_back(std::string(kTypeaheadVariable) + "=" +
                        std::to_string(channel.write.get()));
    for (auto& e : extra) child_env.push_back(std::move(e));
    std::vector<int> keep{channel.write.get()};
    if (session.read.get() >= 0) {
      child_env.push_back(std::string(kSessionVariable) + "=" + std::to_string(session.read.get()));
      keep.push_back(session.read.get());
    }
    if (tell) {
      child_env.push_back(std::string(kStartFactsVariable) + "=" +
                          std::to_string(facts.read.get()));
      keep.push_back(facts.read.get());
    }
    const bool probe = !probed_start_;
    // The records are far below a pipe's capacity, and the host's own read
    // end stays open until they are in: the write neither blocks nor meets
    // a child that has already gone.
    auto work_out = [&] {
      cpus_.Aside();
      // In the order the shell needs them: the probe before its terminal.
      // Made here in the same directory as the same user as the shell would.
      if (probe) {
        PosixFiles files;
        WriteAll(facts.write.get(), ProbeRecord(ProbeStartDirectory(files)));
      }
      WriteAll(facts.write.get(), LocaleRecord(locale_facts_()));
      facts = PipeEnds();
      cpus_.Back();
    };
    child = StartMenuShell(program, args, child_env, keep, in_image_ ? &in_image_ : nullptr,
                           tell ? std::function<void()>(work_out) : std::function<void()>());
    probed_start_ = true;
  }
  if (child.pid < 0) return Failed<MenuShellRun>(child.error);
  SessionSignals::Waiting(child.pid);
  channel.write.reset();
  spent_.session.reset(session.read.release());

  ChildEnding ending(child.pid, kMenuShellGraceMs);
  OfferedLink link;
  const std::string bytes = ReadChannel(channel.read.get(), child.pid, ending, link);
  woken_ = -1;  // it may be reaped from now on
  spent_.channel.reset(channel.read.release());
  Started<MenuShellRun> run;
  ChannelContents contents = platform::ReadChannel(bytes);
  if (contents.whole && !contents.typeahead.empty() && !ending.begun()) {
    // Everything is handed over: the batch need not wait for the shell's
    // own teardown, which ends by itself and is reaped later; one that
    // launched an item and offers its link stays instead, for the way back.
    if (!KeepResident(child.pid, contents, std::move(env), link)) leftovers_.push_back(child.pid);
  } else {
    run.value.end = WaitFor(child.pid, ::getpgrp(), WatchFor(), ending);
  }
  SessionSignals::DoneWaiting();
  run.value.typeahead = std::move(contents.typeahead);
  run.value.session = std::move(contents.session);
  run.value.launch_base = std::move(contents.launch_base);
  run.value.launch_state = std::move(contents.launch_state);
  return run;
}

bool PosixProcess::ResidentFits(const std::vector<std::string>& env) {
  if (resident_.shell.pid < 0) return false;
  if (restarted_launch_.empty() || restarted_launch_ != resident_.base) return false;
  if (resident_.shell.env != env) return false;
  struct stat here {};
  if (::stat(".", &here) != 0 || here.st_dev != resident_.directory_device ||
      here.st_ino != resident_.directory_inode)
    return false;
  TakeResidentLink();
  return StillThere(resident_.shell);
}

bool PosixProcess::KeepResident(pid_t pid, const ChannelContents& contents,
                                std::vector<std::string> env, OfferedLink& link) {
  // An exec'd menu shell ends by itself; only one in this image stays.
  if (contents.offered_link < 0 || !in_image_) return false;
  struct stat here {};
  if (contents.launch_base.empty() || ::stat(".", &here) != 0) {
    // It waits on a link no one will hold: it has nothing left to do.
    ::kill(pid, SIGKILL);
    return false;
  }
  // A link not taken yet is taken later (TakeResidentLink): the shell keeps
  // it open, under the number it offered, for as long as it waits.
  const bool taken = link.number == contents.offered_link && link.fd.get() >= 0;
  resident_.shell = {pid, taken ? link.fd.release() : -1, std::move(env)};
  resident_.offered = taken ? -1 : contents.offered_link;
  resident_.base = contents.launch_base;
  resident_.directory_device = here.st_dev;
  resident_.directory_inode = here.st_ino;
  return true;
}

void PosixProcess::TakeResidentLink() {
  if (resident_.shell.pid < 0 || resident_.offered < 0) return;
  const pid_t pid = resident_.shell.pid;
  resident_.shell.link = TakeOfferedLink(pid, resident_.offered);
  resident_.offered = -1;
  if (resident_.shell.link >= 0) return;
  // It waits on a link no one holds: it has nothing left to do.
  ::kill(pid, SIGKILL);
  leftovers_.push_back(pid);
  resident_ = {};
}

void PosixProcess::DropResident() {
  DropStandby(resident_.shell);
  resident_ = {};
}

void PosixProcess::set_environment(const std::string& name, const std::string& value) {
  if (name.empty() || name.find('=') != std::string::npos) return;
  // The resident shell's environment is no longer the session's: it could
  // never be woken, and it holds its memory while the item runs.
  DropResident();
  if (value.empty()) {
    ::unsetenv(name.c_str());
  } else {
    ::setenv(name.c_str(), value.c_str(), 1);
  }
}

std::vector<std::string> PosixProcess::environment() {
  return CurrentEnvironment();
}

std::optional<std::string> PosixProcess::read_key() {
  HostSignals();
  auto key = terminal_.read_key(EndSignalFlag());
  if (!key && terminal_.fd() >= 0 && EndSignalSeen() == 0) NoteHangUp();
  return key;
}

void PosixProcess::begin_prompt_line() {
  // Back to the line's start, and the line erased.
  if (::isatty(STDOUT_FILENO)) WriteAll(STDOUT_FILENO, "\r\x1b[K");
}

void PosixProcess::restore_terminal() {
  terminal_.restore_mode();
  if (::isatty(STDOUT_FILENO)) {
    // Mouse reports off, normal cursor keys and keypad, main screen, colours
    // reset, cursor shown.
    WriteAll(STDOUT_FILENO,
             "\x1b[?1002l\x1b[?1006l\x1b[?1000l\x1b[?1l\x1b>\x1b[0m\x1b[?1049l\x1b[?25h");
  }
}

}  // namespace quiln::platform
