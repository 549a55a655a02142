// The no-echo line reader. Only the terminal is read: a password is never
// taken from a pipe, where it would already lie in a file or a history.
#include "platform/posix_password_prompt.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

namespace quiln::platform {
namespace {

class TtyFd {
 public:
  TtyFd() : fd_(::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC)) {}
  ~TtyFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  TtyFd(const TtyFd&) = delete;
  TtyFd& operator=(const TtyFd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

void WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

std::optional<std::string> ReadSecretLine(std::string_view prompt) {
  TtyFd tty;
  if (tty.get() < 0) return std::nullopt;
  termios saved{};
  if (::tcgetattr(tty.get(), &saved) != 0) return std::nullopt;
  termios quiet = saved;
  quiet.c_lflag &= static_cast<tcflag_t>(~(ECHO | ECHONL));
  quiet.c_lflag |= ICANON;
  WriteAll(tty.get(), prompt);
  if (::tcsetattr(tty.get(), TCSAFLUSH, &quiet) != 0) return std::nullopt;

  std::string line;
  bool ended = false;
  char c = 0;
  for (;;) {
    const ssize_t n = ::read(tty.get(), &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    if (c == '\n' || c == '\r') {
      ended = true;
      break;
    }
    line.push_back(c);
  }
  ::tcsetattr(tty.get(), TCSAFLUSH, &saved);
  WriteAll(tty.get(), "\n");
  if (!ended) {
    for (auto& ch : line) ch = '\0';
    return std::nullopt;
  }
  return line;
}

}  // namespace quiln::platform
