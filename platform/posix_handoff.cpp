// The type-ahead channel on the menu shell's side: taken from the
// environment, written once at the end of the run.
#include "platform/posix_handoff.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <utility>

namespace quiln::platform {

namespace {

// A descriptor number from the variable, or -1 when it names no pipe that is
// open for writing (a stale or hand-made value is never written to).
int ChannelFrom(const char* value) {
  if (value == nullptr) return -1;
  const char* end = value + std::strlen(value);
  int fd = -1;
  auto [ptr, ec] = std::from_chars(value, end, fd);
  if (ec != std::errc{} || ptr != end || fd <= STDERR_FILENO) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode)) return -1;
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || (flags & O_ACCMODE) != O_WRONLY) return -1;
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  return fd;
}

}  // namespace

PosixHandoff PosixHandoff::FromEnvironment() {
  const int fd = ChannelFrom(::getenv(kTypeaheadVariable));
  ::unsetenv(kTypeaheadVariable);
  return PosixHandoff(fd);
}

PosixHandoff::PosixHandoff(int fd) : fd_(fd) {}

PosixHandoff::PosixHandoff(PosixHandoff&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), text_(std::move(other.text_)) {}

PosixHandoff& PosixHandoff::operator=(PosixHandoff&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = std::exchange(other.fd_, -1);
    text_ = std::move(other.text_);
  }
  return *this;
}

PosixHandoff::~PosixHandoff() {
  Close();
}

void PosixHandoff::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool PosixHandoff::stuff(std::string_view text) {
  if (!connected()) return false;
  text_.assign(text);
  return true;
}

bool PosixHandoff::Deliver() {
  if (!connected()) return text_.empty();
  // A host that has gone must give a failure here, not a SIGPIPE death.
  struct sigaction ignore {
  }, old{};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGPIPE, &ignore, &old);
  std::string_view rest = text_;
  bool ok = true;
  while (!rest.empty()) {
    const ssize_t n = ::write(fd_, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  ::sigaction(SIGPIPE, &old, nullptr);
  Close();
  return ok;
}

}  // namespace quiln::platform
