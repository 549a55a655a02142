// The command host's children: started, continued when stopped, waited for
// with the terminal watched, and ended when the session ends.
#include "platform/posix_process_spawn.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/posix_exec_reset.h"
#include "platform/posix_handoff.h"
#include "platform/posix_process_signals.h"

namespace quiln::platform {
namespace {

// How often a child that has not reached its exec yet is looked at.
constexpr int kExecStopCheckMs = 50;
// Without a descriptor for children's ends, how often a wait looks.
constexpr int kChildCheckMs = 50;

long long NowMs() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

std::vector<char*> CStrings(const std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (const auto& s : strings) out.push_back(const_cast<char*>(s.c_str()));
  out.push_back(nullptr);
  return out;
}

// What a command's child needs until its exec, in the memory it shares with
// the host; `error` is the exec's errno when the exec failed.
struct CommandStart {
  const char* path;
  char* const* argv;
  char* const* envp;
  int terminal = -1;
  const cpu_set_t* cpus = nullptr;  // the command's processors, null: as the host's
  int error = 0;
};

// The command's child, between the clone and the exec: only system calls,
// on a stack of its own. Every signal is still blocked here, so taking the
// foreground from the background brings no SIGTTOU.
int CommandChild(void* arg) {
  auto* start = static_cast<CommandStart*>(arg);
  if (start->terminal >= 0) {
    ::setpgid(0, 0);
    ::tcsetpgrp(start->terminal, ::getpid());
  }
  if (start->cpus != nullptr) ::sched_setaffinity(0, sizeof(cpu_set_t), start->cpus);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::execve(start->path, start->argv, start->envp);
  start->error = errno;
  ::_exit(127);
}

// The child's stack until its exec: a signal frame or two at most.
constexpr std::size_t kCommandStackBytes = 64 * 1024;

// Reaps a child that failed before it ran anything of its own.
void Reap(pid_t pid) {
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

ChildEnd EndOf(int status) {
  ChildEnd end;
  if (WIFSIGNALED(status)) {
    end.signal = WTERMSIG(status);
    end.status = 128 + end.signal;
    const char* name = ::strsignal(end.signal);
    end.signal_name = name != nullptr ? name : "";
  } else if (WIFEXITED(status)) {
    end.status = WEXITSTATUS(status);
  }
  return end;
}

// A wake-up is a few hundred bytes; one far below the link's buffer is sent
// whole without the host ever waiting on the child.
constexpr std::size_t kMostWakeBytes = 64 * 1024;
// The directory, the channel and the session pipe.
constexpr int kMostWakeFds = 3;

// What a standby is woken with: whether a directory comes ("d", else "s":
// it stays where it is), the count of argv, the argv and the entries beside
// its environment, each ending in a NUL.
std::string WakeText(const std::vector<std::string>& args,
                     const std::vector<std::string>& extra_env, bool stay) {
  std::string text = stay ? "s" : "d";
  text += '\0';
  text += std::to_string(args.size());
  text += '\0';
  for (const auto& a : args) (text += a) += '\0';
  for (const auto& e : extra_env) (text += e) += '\0';
  const auto size = static_cast<std::uint32_t>(text.size());
  return std::string(reinterpret_cast<const char*>(&size), sizeof size) + text;
}

struct Wake {
  std::vector<std::string> args;
  std::vector<std::string> extra_env;
  std::vector<int> fds;  // the directory (-1: none came), the channel, the session (if any)
};

// Reads one wake-up whole; false when the host closed the link instead.
bool ReceiveWake(int link, Wake& wake) {
  std::string bytes;
  std::uint32_t size = 0;
  char buffer[4096];
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kMostWakeFds)];
  for (;;) {
    iovec io{buffer, sizeof buffer};
    msghdr msg{};
    msg.msg_iov = &io;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    const ssize_t n = ::recvmsg(link, &msg, MSG_CMSG_CLOEXEC);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
      if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
      const std::size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
      for (std::size_t i = 0; i < count; ++i) {
        int fd = -1;
        std::memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof fd);
        wake.fds.push_back(fd);
      }
    }
    bytes.append(buffer, static_cast<std::size_t>(n));
    if (size == 0 && bytes.size() >= sizeof size) std::memcpy(&size, bytes.data(), sizeof size);
    if (size != 0 && bytes.size() >= sizeof size + size) break;
  }
  std::string_view rest(bytes.data() + sizeof size, size);
  std::vector<std::string> words;
  while (!rest.empty()) {
    const auto end = rest.find('\0');
    words.emplace_back(rest.substr(0, end));
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
  }
  if (words.size() < 2 || (words[0] != "s" && words[0] != "d")) return false;
  if (words[0] == "s") wake.fds.insert(wake.fds.begin(), -1);
  if (wake.fds.size() < 2) return false;
  const std::size_t argc =
      std::min<std::size_t>(std::strtoul(words[1].c_str(), nullptr, 10), words.size() - 2);
  const auto args = words.begin() + 2;
  wake.args.assign(args, args + static_cast<std::ptrdiff_t>(argc));
  wake.extra_env.assign(args + static_cast<std::ptrdiff_t>(argc), words.end());
  return true;
}

// The environment of one run: the entries of its own, beside those of the
// environment it was made with, which outlive it; both must last while the
// run goes.
struct RunEnvironment {
  std::vector<std::string> entries;
  std::vector<char*> pointers;
};

// One run of `entry` on a wake-up: in the host's directory, with the
// channels it brought named as a fresh start has them, on `env` and the
// entries it brought. `again`: a run went before in this process, and what
// an exec resets is reset again.
ProgramEnd RunWoken(Wake& wake, const std::vector<std::string>& env, const ProgramEntry& entry,
                    RunEnvironment& run_env, bool again) {
  if (const int directory = wake.fds[0]; directory >= 0) {
    const bool moved = ::fchdir(directory) == 0;
    ::close(directory);
    if (!moved) EndFreshProcess(127);
  }
  std::vector<std::string> own;
  own.push_back(std::string(kTypeaheadVariable) + "=" + std::to_string(wake.fds[1]));
  for (auto& e : wake.extra_env) own.push_back(std::move(e));
  if (wake.fds.size() > 2)
    own.push_back(std::string(kSessionVariable) + "=" + std::to_string(wake.fds[2]));
  RunEnvironment previous = std::move(run_env);  // the last run's, until this one is set
  run_env.entries = std::move(own);
  run_env.pointers.clear();
  run_env.pointers.reserve(env.size() + run_env.entries.size() + 1);
  for (const auto& e : env) run_env.pointers.push_back(const_cast<char*>(e.c_str()));
  for (auto& e : run_env.entries) run_env.pointers.push_back(e.data());
  run_env.pointers.push_back(nullptr);
  if (again) {
    const std::vector<int> keep(wake.fds.begin() + 1, wake.fds.end());
    if (!BecomeFreshAgain(keep, run_env.pointers.data())) EndFreshProcess(127);
  } else {
    for (std::size_t i = 1; i < wake.fds.size(); ++i) ::fcntl(wake.fds[i], F_SETFD, 0);
    TakeEnvironment(run_env.pointers.data());
  }
  return entry(wake.args);
}

// The standby child from its fork to its end: it waits for its run, takes
// the host's directory and the channels, and runs as a freshly started menu
// shell would.
[[noreturn]] void RunStandby(int link, const std::vector<std::string>& env,
                             const ProgramEntry& entry, const std::function<void()>& prepare,
                             pid_t host) {
  std::vector<char*> envp = CStrings(env);
  if (!BecomeFreshProcess({link}, envp.data())) ::_exit(127);
  if (prepare) prepare();
  Wake wake;
  if (!ReceiveWake(link, wake)) ::_exit(0);  // not needed after all
  ::close(link);
  RunEnvironment run_env;
  const ProgramEnd end = RunWoken(wake, env, entry, run_env, false);
  ServeRuns(end, env, entry, host);
}

}  // namespace

Standby StartStandby(std::vector<std::string> env, const ProgramEntry& entry,
                     const std::function<void()>& prepare) {
  int link[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, link) != 0) return {};
  const pid_t parent = ::getpid();
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) ::_exit(128 + SIGTERM);
    SessionSignals::InMenuShellChild();
    SessionSignals::ForgetInChild();
    ::close(link[0]);
    RunStandby(link[1], env, entry, prepare, parent);
  }
  ::close(link[1]);
  if (pid < 0) {
    ::close(link[0]);
    return {};
  }
  return {pid, link[0], std::move(env)};
}

bool WakeStandby(const Standby& standby, const std::vector<std::string>& args,
                 const std::vector<std::string>& extra_env, int channel, int session, bool stay) {
  if (standby.pid < 0) return false;
  const std::string text = WakeText(args, extra_env, stay);
  if (text.size() > kMostWakeBytes) return false;
  const int directory = stay ? -1 : ::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (!stay && directory < 0) return false;
  int fds[kMostWakeFds] = {directory, channel, session};
  const int* first = stay ? fds + 1 : fds;
  const std::size_t count = (stay ? 1 : 2) + (session >= 0 ? 1 : 0);
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kMostWakeFds)] = {};
  iovec io{const_cast<char*>(text.data()), text.size()};
  msghdr msg{};
  msg.msg_iov = &io;
  msg.msg_iovlen = 1;
  msg.msg_control = control;
  msg.msg_controllen = CMSG_SPACE(sizeof(int) * count);
  cmsghdr* c = CMSG_FIRSTHDR(&msg);
  c->cmsg_level = SOL_SOCKET;
  c->cmsg_type = SCM_RIGHTS;
  c->cmsg_len = CMSG_LEN(sizeof(int) * count);
  std::memcpy(CMSG_DATA(c), first, sizeof(int) * count);
  ssize_t n;
  while ((n = ::sendmsg(standby.link, &msg, MSG_NOSIGNAL | MSG_DONTWAIT)) < 0 && errno == EINTR) {
  }
  if (directory >= 0) ::close(directory);
  return n == static_cast<ssize_t>(text.size());
}

int TakeOfferedLink(pid_t pid, int number) {
  const int process = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (process < 0) return -1;
  const int fd = static_cast<int>(::syscall(SYS_pidfd_getfd, process, number, 0));  // close-on-exec
  ::close(process);
  return fd;
}

bool StillThere(Standby& shell) {
  if (shell.pid < 0) return false;
  int status = 0;
  const pid_t got = ::waitpid(shell.pid, &status, WNOHANG | WUNTRACED);
  if (got == 0) return !shell.stopped;
  if (got == shell.pid && WIFSTOPPED(status)) {
    shell.stopped = true;
    return false;
  }
  if (shell.link >= 0) ::close(shell.link);
  shell = {};
  return false;
}

std::vector<std::string> WithoutChannels(std::vector<std::string> env) {
  std::erase_if(env, [](const std::string& e) {
    for (const std::string_view name :
         {kTypeaheadVariable, kSessionVariable, kMenuPathVariable, kStartFactsVariable}) {
      if (e.size() > name.size() && e.compare(0, name.size(), name) == 0 && e[name.size()] == '=')
        return true;
    }
    return false;
  });
  return env;
}

void ServeRuns(ProgramEnd end, std::vector<std::string> env, const ProgramEntry& entry,
               pid_t host) {
  env = WithoutChannels(std::move(env));
  RunEnvironment run_env;
  while (end.link.own >= 0) {
    // While it waits, the host's end ends it whatever it ignores; while it
    // runs, the end signal a menu shell answers by mending the terminal.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != host) ::_exit(128 + SIGKILL);
    Wake wake;
    const bool woken = ReceiveWake(end.link.own, wake);
    ::close(end.link.own);
    ::close(end.link.offered);
    if (!woken) break;
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != host) ::_exit(128 + SIGTERM);
    end = RunWoken(wake, env, entry, run_env, true);
  }
  EndFreshProcess(end.status);
}

void DropStandby(Standby& standby) {
  if (standby.pid < 0) return;
  if (standby.link >= 0) ::close(standby.link);
  ::kill(standby.pid, SIGKILL);
  Reap(standby.pid);
  standby = {};
}

Spawned StartCommand(const std::string& path, const std::vector<std::string>& args,
                     const std::vector<std::string>& env, int terminal, const cpu_set_t* cpus) {
  const std::vector<char*> argv = CStrings(args);
  const std::vector<char*> envp = CStrings(env);
  CommandStart start{path.c_str(), argv.data(), envp.data(), terminal, cpus};
  alignas(64) static std::array<unsigned char, kCommandStackBytes> stack;
  pid_t pid = -1;
  int clone_error = 0;
  {
    const CommandDispositions during_start;
    pid = ::clone(CommandChild, stack.data() + stack.size(), CLONE_VM | CLONE_VFORK | SIGCHLD,
                  &start);
    clone_error = errno;
  }
  if (pid < 0) return {-1, clone_error};
  if (start.error != 0) {
    Reap(pid);
    return {-1, start.error};
  }
  return {pid, 0};
}

Spawned StartMenuShell(const std::string& path, const std::vector<std::string>& args,
                       const std::vector<std::string>& env, const std::vector<int>& keep_fds,
                       const ProgramEntry* in_image, const std::function<void()>& beside_child) {
  const std::vector<char*> argv = CStrings(args);
  std::vector<char*> envp = CStrings(env);  // the child's environment where it lies

  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return {-1, errno};
  const pid_t parent = ::getpid();
  // Output still buffered here would otherwise be written twice, once by
  // the child too.
  if (in_image != nullptr) std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) {
    const int e = errno;
    ::close(report[0]);
    ::close(report[1]);
    return {-1, e};
  }
  if (pid == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) ::_exit(128 + SIGTERM);  // the host died first
    SessionSignals::InMenuShellChild();
    for (const int fd : keep_fds) ::fcntl(fd, F_SETFD, 0);
    if (in_image != nullptr) {
      // Nothing of the host's own state goes on: its signal bookkeeping is
      // what a new process starts with, and the rest BecomeFreshProcess resets.
      SessionSignals::ForgetInChild();
      if (!BecomeFreshProcess(keep_fds, envp.data())) EndFreshProcess(127);
      ServeRuns((*in_image)(args), env, *in_image, parent);
    }
    ::execve(path.c_str(), argv.data(), envp.data());
    const int e = errno;
    [[maybe_unused]] auto n = ::write(report[1], &e, sizeof e);
    ::_exit(127);
  }
  ::close(report[1]);
  if (beside_child) beside_child();
  // A child stopped before the pipe closes (its keys are ignored, but a
  // SIGSTOP is not) is where no wait sees the stop: it is continued, or host
  // and session would wait on it for good.
  for (;;) {
    pollfd exec_done{report[0], POLLIN, 0};
    const int ready = ::poll(&exec_done, 1, kExecStopCheckMs);
    if (ready > 0 || (ready < 0 && errno != EINTR)) break;
    if (ready == 0) ::kill(pid, SIGCONT);  // nothing at all to a child that runs
  }
  int child_errno = 0;
  ssize_t n;
  while ((n = ::read(report[0], &child_errno, sizeof child_errno)) < 0 && errno == EINTR) {
  }
  ::close(report[0]);
  if (n == static_cast<ssize_t>(sizeof child_errno)) {
    Reap(pid);
    return {-1, child_errno};
  }
  return {pid, 0};
}

void ChildEnding::Begin(int send) {
  if (begun_) return;
  begun_ = true;
  if (send != 0) ::kill(target_, send);
  ::kill(target_, SIGCONT);  // a stopped child takes no signal but the kill
  kill_at_ms_ = NowMs() + grace_ms_;
}

int ChildEnding::timeout_ms() const {
  if (!begun_ || killed_) return -1;
  const long long left = kill_at_ms_ - NowMs();
  return left > 0 ? static_cast<int>(left) : 0;
}

void ChildEnding::Tick() {
  if (!begun_ || killed_ || NowMs() < kill_at_ms_) return;
  ::kill(target_, SIGKILL);
  killed_ = true;
}

void EndIfTheSessionEnds(ChildEnding& ending, short terminal_revents) {
  if (ending.begun()) return;
  if ((terminal_revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
    const bool signalled = EndSignalSeen() != 0;
    NoteHangUp();
    ending.Begin(signalled ? 0 : SIGHUP);
  } else if (EndSignalSeen() != 0) {
    ending.Begin(0);
  }
}

void ReapLeftovers(std::vector<pid_t>& leftovers) {
  std::erase_if(leftovers, [](pid_t pid) {
    int status = 0;
    const pid_t got = ::waitpid(pid, &status, WNOHANG | WUNTRACED);
    if (got == pid && WIFSTOPPED(status)) ::kill(pid, SIGCONT);
    return (got == pid && !WIFSTOPPED(status)) || (got < 0 && errno == ECHILD);
  });
}

void DrainChildEvents(const Watch& watch) {
  char buffer[256];  // room for two signalfd records
  while (::read(watch.child_events, buffer, sizeof buffer) > 0) {
  }
  if (watch.leftovers != nullptr) ReapLeftovers(*watch.leftovers);
  for (Standby* kept : {watch.standby, watch.resident}) {
    if (kept != nullptr) StillThere(*kept);
  }
}

ChildEnd WaitFor(pid_t pid, pid_t group, const Watch& watch, ChildEnding& ending) {
  for (;;) {
    int status = 0;
    const pid_t got = ::waitpid(pid, &status, WNOHANG | WUNTRACED);
    if (got == pid && WIFSTOPPED(status)) {
      // The whole group is continued because the stopped command is often
      // a grandchild, under sh.
      ::kill(-group, SIGCONT);
      ::kill(pid, SIGCONT);
      // A command that stops itself again and again must not spin the host.
      ::usleep(1000);
      continue;
    }
    if (got == pid) return EndOf(status);
    if (got < 0 && errno != EINTR) return {};
    pollfd fds[2] = {{watch.child_events, POLLIN, 0}, {ending.begun() ? -1 : watch.terminal, 0, 0}};
    int timeout = ending.timeout_ms();
    if (watch.child_events < 0 && (timeout < 0 || timeout > kChildCheckMs)) timeout = kChildCheckMs;
    const int ready = ::poll(fds, 2, timeout);
    if (ready > 0 && (fds[0].revents & POLLIN) != 0) DrainChildEvents(watch);
    EndIfTheSessionEnds(ending, ready > 0 ? fds[1].revents : 0);
    ending.Tick();
  }
}

}  // namespace quiln::platform
