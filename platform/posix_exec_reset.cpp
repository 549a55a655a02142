// What an exec resets, done by hand in a forked child (execve(2), "effect
// on process attributes"): caught signals, the alternate signal stack, the
// descriptors marked close-on-exec (here every one the child was not given),
// the environment and, since a new program starts in the C locale, the
// locale. What an exec keeps (the mask, ignored signals, the directory, the
// umask, limits, the session and the controlling terminal) stays as it is.
#include "platform/posix_exec_reset.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <vector>

extern char** environ;

namespace quiln::platform {
namespace {

void DefaultCaughtSignals() {
  for (int sig = 1; sig < NSIG; ++sig) {
    struct sigaction old {};
    if (::sigaction(sig, nullptr, &old) != 0) continue;  // SIGKILL, SIGSTOP, gaps
    const bool caught = (old.sa_flags & SA_SIGINFO) != 0 ||
                        (old.sa_handler != SIG_DFL && old.sa_handler != SIG_IGN);
    if (!caught) continue;
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    ::sigaction(sig, &dfl, nullptr);
  }
  stack_t none{};
  none.ss_flags = SS_DISABLE;
  ::sigaltstack(&none, nullptr);
}

bool Kept(const std::vector<int>& keep, int fd) {
  return fd <= 2 || std::find(keep.begin(), keep.end(), fd) != keep.end();
}

// Closes every descriptor above 2 that is not in `keep`, a range at a time
// between the kept ones (no listing of /proc/self/fd, which costs a fresh
// child more than all the rest of this); false when the system has no
// close_range.
bool CloseRangesBut(std::vector<int> keep) {
  std::sort(keep.begin(), keep.end());
  unsigned int from = 3;
  for (const int fd : keep) {
    if (fd < static_cast<int>(from)) continue;
    const auto kept = static_cast<unsigned int>(fd);
    if (kept > from && ::close_range(from, kept - 1, 0) != 0) return false;
    from = kept + 1;
  }
  return ::close_range(from, ~0U, 0) == 0;
}

void CloseListedBut(const std::vector<int>& keep) {
  std::vector<int> open;
  // The list is read whole first: closing while reading would close the
  // directory's own descriptor under it.
  if (DIR* dir = ::opendir("/proc/self/fd")) {
    const int own = ::dirfd(dir);
    while (const dirent* entry = ::readdir(dir)) {
      char* end = nullptr;
      const long fd = std::strtol(entry->d_name, &end, 10);
      if (end != entry->d_name && *end == '\0' && fd != own) open.push_back(static_cast<int>(fd));
    }
    ::closedir(dir);
  } else {
    const long most = ::sysconf(_SC_OPEN_MAX);
    for (int fd = 3; fd < (most > 0 ? most : 1024); ++fd) open.push_back(fd);
  }
  for (const int fd : open) {
    if (!Kept(keep, fd)) ::close(fd);
  }
}

void CloseAllBut(const std::vector<int>& keep) {
  if (!CloseRangesBut(keep)) CloseListedBut(keep);
  for (const int fd : keep) {
    const int flags = ::fcntl(fd, F_GETFD);
    if (flags >= 0) ::fcntl(fd, F_SETFD, flags & ~FD_CLOEXEC);
  }
}

}  // namespace

bool BecomeFreshProcess(const std::vector<int>& keep, char** environment) {
  DefaultCaughtSignals();
  CloseAllBut(keep);
  environ = environment;
  return std::setlocale(LC_ALL, "C") != nullptr;
}

bool BecomeFreshAgain(const std::vector<int>& keep, char** environment) {
  CloseAllBut(keep);
  environ = environment;
  return std::setlocale(LC_ALL, "C") != nullptr;
}

void TakeEnvironment(char** environment) {
  environ = environment;
}

void PreloadForFreshProcesses() {
  const char* now = std::setlocale(LC_CTYPE, nullptr);
  const std::string before = now != nullptr ? now : "C";
  if (std::setlocale(LC_CTYPE, "") != nullptr) {
    // The conversion of the character set too, which the first multibyte
    // character would load.
    std::mbstate_t state{};
    wchar_t wide = 0;
    std::mbrtowc(&wide, "a", 1, &state);
  }
  std::setlocale(LC_CTYPE, before.c_str());
}

void EndFreshProcess(int status) {
  std::exit(status);
}

}  // namespace quiln::platform
