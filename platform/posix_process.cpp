// POSIX processes for the command host: fork/exec with an exec-error pipe,
// the type-ahead pipe of the menu shell child, and the terminal mode saved at
// start. Interpreting command lines is the host's (shell/host).
#include "platform/posix_process.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <optional>
#include <string_view>

#include "platform/posix_errno.h"
#include "platform/posix_handoff.h"

extern char** environ;

namespace quiln::platform {

struct PosixProcess::TerminalMode {
  termios mode{};
};

namespace {

// The menu shell never needs more than a line; more is drained and dropped.
constexpr std::size_t kMaxTypeahead = 1 << 20;

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  int get() const { return fd_; }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

struct Pipe {
  Fd read;
  Fd write;
};

std::optional<OsError> MakePipe(Pipe& p) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return OsErrorFromErrno(errno);
  p.read.reset(fds[0]);
  p.write.reset(fds[1]);
  return std::nullopt;
}

// SIGINT and SIGQUIT ignored for as long as it lives; children get back the
// dispositions it found, as system(3) does. The host keeps one for its whole
// run: a Ctrl-C that lands between two commands must not end the host and
// strand the launch files, as it would not end an interactive shell.
class SignalsIgnored {
 public:
  SignalsIgnored() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGINT, &ignore, &old_int_);
    ::sigaction(SIGQUIT, &ignore, &old_quit_);
  }
  SignalsIgnored(const SignalsIgnored&) = delete;
  SignalsIgnored& operator=(const SignalsIgnored&) = delete;
  ~SignalsIgnored() { RestoreHere(); }
  // Async-signal-safe: called in the child between fork and exec.
  void RestoreHere() const {
    ::sigaction(SIGINT, &old_int_, nullptr);
    ::sigaction(SIGQUIT, &old_quit_, nullptr);
  }

 private:
  struct sigaction old_int_ {};
  struct sigaction old_quit_ {};
};

// The child being waited for and the end signal passed on to it: the only
// state a signal handler can reach, so it lives here and nowhere else.
volatile sig_atomic_t waited_child = 0;
volatile sig_atomic_t passed_on = 0;

void PassOn(int sig) {
  passed_on = sig;
  if (waited_child > 0) ::kill(static_cast<pid_t>(waited_child), sig);
}

// While it lives, SIGTERM and SIGHUP sent to the host go to the child it
// runs; once the child is gone the host ends by the same signal. So the menu
// shell restores the terminal before whoever started the host takes it back,
// instead of racing it. Made before the fork, so no signal falls between.
class EndSignalsPassedOn {
 public:
  EndSignalsPassedOn() {
    waited_child = 0;
    passed_on = 0;
    struct sigaction pass {};
    pass.sa_handler = PassOn;
    sigemptyset(&pass.sa_mask);
    for (std::size_t i = 0; i < kSignals.size(); ++i) {
      ::sigaction(kSignals[i], nullptr, &old_[i]);
      if (old_[i].sa_handler != SIG_IGN) ::sigaction(kSignals[i], &pass, nullptr);
    }
  }
  // The child to pass signals on to, and any that came before it was known.
  void Child(pid_t child) {
    waited_child = child;
    if (const int sig = passed_on; sig != 0) ::kill(child, sig);
  }
  EndSignalsPassedOn(const EndSignalsPassedOn&) = delete;
  EndSignalsPassedOn& operator=(const EndSignalsPassedOn&) = delete;
  ~EndSignalsPassedOn() {
    for (std::size_t i = 0; i < kSignals.size(); ++i) ::sigaction(kSignals[i], &old_[i], nullptr);
    waited_child = 0;
    if (const int sig = passed_on; sig != 0) {
      ::signal(sig, SIG_DFL);
      ::raise(sig);
    }
  }

 private:
  static constexpr std::array<int, 2> kSignals = {SIGTERM, SIGHUP};
  std::array<struct sigaction, 2> old_{};
};

ChildEnd Wait(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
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

// Starts `path` with `argv` and `envp`; `keep_fd` (if >= 0) is inherited
// across exec. An exec that fails is reported through a close-on-exec pipe
// rather than as a child that exits 127. A `part_of_us` child gets SIGTERM
// when this process dies, so a killed host never leaves a menu shell holding
// the terminal in raw mode.
OsResult<pid_t> Spawn(const std::string& path, const std::vector<std::string>& args,
                      const std::vector<std::string>& env, int keep_fd,
                      const SignalsIgnored& signals, bool part_of_us = false) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  Pipe report;
  if (auto e = MakePipe(report)) return {0, *e};
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) return {0, OsErrorFromErrno(errno)};
  if (pid == 0) {
    if (part_of_us) {
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (::getppid() != parent) ::_exit(128 + SIGTERM);  // the host died first
    }
    signals.RestoreHere();
    if (keep_fd >= 0) ::fcntl(keep_fd, F_SETFD, 0);
    ::execve(path.c_str(), argv.data(), envp.data());
    const int e = errno;
    [[maybe_unused]] auto n = ::write(report.write.get(), &e, sizeof e);
    ::_exit(127);
  }
  report.write.reset();
  int child_errno = 0;
  ssize_t n;
  while ((n = ::read(report.read.get(), &child_errno, sizeof child_errno)) < 0 && errno == EINTR) {
  }
  if (n == static_cast<ssize_t>(sizeof child_errno)) {
    Wait(pid);
    return {0, OsErrorFromErrno(child_errno)};
  }
  return {pid, OsError::kNone};
}

std::vector<std::string> CurrentEnvironment() {
  std::vector<std::string> env;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) env.emplace_back(*e);
  return env;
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

void WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

PosixProcess::PosixProcess(const std::string& argv0) : executable_(ResolveExecutable(argv0)) {
  termios mode{};
  if (::isatty(STDIN_FILENO) && ::tcgetattr(STDIN_FILENO, &mode) == 0) {
    saved_ = std::make_unique<TerminalMode>();
    saved_->mode = mode;
  }
}

struct PosixProcess::Signals {
  SignalsIgnored ignored;
};

PosixProcess::~PosixProcess() = default;

// Begins with the first command the host runs, so a program that only
// builds this object (a menu shell child, --help) keeps its signals.
const PosixProcess::Signals& PosixProcess::HostSignals() {
  if (signals_ == nullptr) signals_ = std::make_unique<Signals>();
  return *signals_;
}

OsResult<ChildEnd> PosixProcess::run_shell_line(const std::string& line) {
  const SignalsIgnored& signals = HostSignals().ignored;
  EndSignalsPassedOn pass_on;
  auto pid = Spawn("/bin/sh", {"sh", "-c", line}, CurrentEnvironment(), -1, signals);
  if (!pid.ok()) return {{}, pid.error};
  pass_on.Child(pid.value);
  return {Wait(pid.value), OsError::kNone};
}

OsResult<MenuShellRun> PosixProcess::run_menu_shell(const std::string& tail) {
  if (executable_.empty()) return {{}, OsError::kNotFound};
  Pipe channel;
  if (auto e = MakePipe(channel)) return {{}, *e};

  const std::string prefix = std::string(kTypeaheadVariable) + "=";
  std::vector<std::string> env;
  for (auto& e : CurrentEnvironment())
    if (e.compare(0, prefix.size(), prefix) != 0) env.push_back(std::move(e));
  env.push_back(prefix + std::to_string(channel.write.get()));
  std::vector<std::string> args{executable_};
  if (!tail.empty()) args.push_back(tail);

  const SignalsIgnored& signals = HostSignals().ignored;
  EndSignalsPassedOn pass_on;
  auto pid = Spawn(executable_, args, env, channel.write.get(), signals, true);
  if (!pid.ok()) return {{}, pid.error};
  pass_on.Child(pid.value);
  channel.write.reset();

  MenuShellRun run;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(channel.read.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    const auto room = kMaxTypeahead - run.typeahead.size();
    run.typeahead.append(buffer, std::min(room, static_cast<std::size_t>(n)));
  }
  run.end = Wait(pid.value);
  return {std::move(run), OsError::kNone};
}

void PosixProcess::set_environment(const std::string& name, const std::string& value) {
  if (name.empty() || name.find('=') != std::string::npos) return;
  if (value.empty()) {
    ::unsetenv(name.c_str());
  } else {
    ::setenv(name.c_str(), value.c_str(), 1);
  }
}

std::vector<std::string> PosixProcess::environment() {
  return CurrentEnvironment();
}

void PosixProcess::wait_key() {
  termios old{};
  const bool tty = ::isatty(STDIN_FILENO) && ::tcgetattr(STDIN_FILENO, &old) == 0;
  if (tty) {
    termios raw = old;
    // ISIG off too: Ctrl-C is "any key" here, not the end of the host and
    // of the batch that would bring the menu back.
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ISIG));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    ::tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  }
  char c;
  while (::read(STDIN_FILENO, &c, 1) < 0 && errno == EINTR) {
  }
  if (tty) ::tcsetattr(STDIN_FILENO, TCSANOW, &old);
}

void PosixProcess::restore_terminal() {
  if (saved_ != nullptr) ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_->mode);
  if (::isatty(STDOUT_FILENO)) {
    // Mouse reports off, normal cursor keys and keypad, main screen, colours
    // reset, cursor shown.
    WriteAll(STDOUT_FILENO,
             "\x1b[?1002l\x1b[?1006l\x1b[?1000l\x1b[?1l\x1b>\x1b[0m\x1b[?1049l\x1b[?25h");
  }
}

}  // namespace quiln::platform
