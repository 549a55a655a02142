// Emergency terminal restore: when the program dies of a fatal signal (or
// calls exit() with the terminal still taken), put the terminal back the way
// it was found. The normal way out is the device's destructor; this file only
// covers the ways that skip it, and notes resizes for the device.
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "platform/terminal_parts.h"

namespace quiln::platform::terminal_detail {
namespace {

constexpr std::array kFatalSignals = {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGSEGV,
                                      SIGABRT, SIGBUS, SIGFPE, SIGILL};
// Caught while the device is open; put back on close.
constexpr std::array kDeviceSignals = {SIGWINCH};

// The one module-level object: a signal handler can reach nothing else. Only
// plain data, written before the handlers are armed and read-only afterwards
// except `armed`.
struct EmergencyState {
  char reset[512];
  volatile std::size_t reset_len;
  termios saved_mode;
  bool have_mode;
  bool exit_hook_registered;
  struct sigaction fatal_before[kFatalSignals.size()];
  struct sigaction device_before[kDeviceSignals.size()];
  volatile sig_atomic_t armed;
  volatile sig_atomic_t resized;
};
EmergencyState g_state{};

// Async-signal-safe: write(2) and tcsetattr(3) only.
void RestoreIfArmed() {
  if (!g_state.armed) return;
  g_state.armed = 0;
  std::size_t done = 0;
  while (done < g_state.reset_len) {
    const ssize_t n = write(STDOUT_FILENO, g_state.reset + done, g_state.reset_len - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  if (g_state.have_mode) tcsetattr(STDIN_FILENO, TCSANOW, &g_state.saved_mode);
}

extern "C" void OnFatalSignal(int sig) {
  RestoreIfArmed();
  // SA_RESETHAND has put the default action back; SA_NODEFER lets it act now.
  raise(sig);
}

extern "C" void OnResize(int) {
  g_state.resized = 1;
}

extern "C" void OnExit() {
  RestoreIfArmed();
}

}  // namespace

void SaveTerminalState(const termios& mode) {
  g_state.have_mode = true;
  g_state.saved_mode = mode;
  for (std::size_t i = 0; i < kDeviceSignals.size(); ++i)
    sigaction(kDeviceSignals[i], nullptr, &g_state.device_before[i]);
}

void ArmEmergencyRestore() {
  struct sigaction action {};
  action.sa_handler = OnFatalSignal;
  action.sa_flags = SA_RESETHAND | SA_NODEFER;
  sigemptyset(&action.sa_mask);
  g_state.armed = 1;
  for (std::size_t i = 0; i < kFatalSignals.size(); ++i) {
    // The disposition before is read by the same call that installs the
    // handler. A signal the program was started with ignored stays ignored
    // (nohup): it is put back at once, and as the end signals are blocked
    // none of them can come in between.
    struct sigaction& before = g_state.fatal_before[i];
    sigaction(kFatalSignals[i], &action, &before);
    if (before.sa_handler == SIG_IGN) sigaction(kFatalSignals[i], &before, nullptr);
  }
  if (!g_state.exit_hook_registered) {
    g_state.exit_hook_registered = std::atexit(OnExit) == 0;
  }
}

void SetResetBytes(const std::string& reset_bytes) {
  // The end signals are blocked; a fault signal now would come from this
  // copy itself. Length last, so a handler never reads past what is copied.
  g_state.reset_len = 0;
  const std::size_t n = std::min(reset_bytes.size(), sizeof g_state.reset);
  std::memcpy(g_state.reset, reset_bytes.data(), n);
  g_state.reset_len = n;
}

sigset_t BlockEndSignals() {
  sigset_t end_signals;
  sigset_t before;
  sigemptyset(&end_signals);
  for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) sigaddset(&end_signals, sig);
  sigprocmask(SIG_BLOCK, &end_signals, &before);
  return before;
}

void DisarmEmergencyRestore() {
  g_state.armed = 0;
}

void CatchResizes() {
  struct sigaction action {};
  action.sa_handler = OnResize;
  sigemptyset(&action.sa_mask);
  sigaction(SIGWINCH, &action, nullptr);
}

bool TakeResizeNote() {
  // A resize that came while SIGWINCH was blocked is let in here.
  sigset_t pending;
  if (sigpending(&pending) == 0 && sigismember(&pending, SIGWINCH)) {
    sigset_t winch;
    sigemptyset(&winch);
    sigaddset(&winch, SIGWINCH);
    sigprocmask(SIG_UNBLOCK, &winch, nullptr);
    sigprocmask(SIG_BLOCK, &winch, nullptr);
  }
  if (!g_state.resized) return false;
  g_state.resized = 0;
  return true;
}

void RestoreSignalDispositions() {
  for (std::size_t i = 0; i < kFatalSignals.size(); ++i)
    sigaction(kFatalSignals[i], &g_state.fatal_before[i], nullptr);
  for (std::size_t i = 0; i < kDeviceSignals.size(); ++i)
    sigaction(kDeviceSignals[i], &g_state.device_before[i], nullptr);
}

void EmergencyRestoreNow() {
  RestoreIfArmed();
}

}  // namespace quiln::platform::terminal_detail
