// The command host's hold on the terminal: foreground group, flags, mode,
// hang-up and the reading of whole keys. What a key means is the host's.
#include "platform/posix_process_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iterator>

namespace quiln::platform {
namespace {

constexpr unsigned char kEsc = 0x1b;
// How long the rest of a key that has begun (an escape sequence, a UTF-8
// character) may take to arrive; an Esc alone is a key after it.
constexpr int kRestOfKeyMs = 50;
// No key is longer; more is taken as the next key.
constexpr std::size_t kLongestKey = 32;

std::size_t Utf8Length(std::string_view bytes) {
  const auto lead = static_cast<unsigned char>(bytes[0]);
  if (lead < 0xC2 || lead > 0xF4) return 1;
  const std::size_t need = lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  for (std::size_t i = 1; i < need; ++i) {
    if (i >= bytes.size()) return 0;
    // A broken character ends before the byte that breaks it.
    if ((static_cast<unsigned char>(bytes[i]) & 0xC0) != 0x80) return i;
  }
  return need;
}

std::size_t CsiLength(std::string_view bytes) {
  // X10 mouse report: ESC [ M and three bytes.
  if (bytes.size() > 2 && bytes[2] == 'M') return bytes.size() >= 6 ? 6 : 0;
  for (std::size_t i = 2; i < bytes.size(); ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (b >= 0x40 && b <= 0x7E) return i + 1;
    if (b < 0x20 || b > 0x7E) return i;
  }
  return 0;
}

bool SameMode(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_line == b.c_line && a.c_lflag == b.c_lflag &&
         std::equal(std::begin(a.c_cc), std::end(a.c_cc), b.c_cc) &&
         ::cfgetispeed(&a) == ::cfgetispeed(&b) && ::cfgetospeed(&a) == ::cfgetospeed(&b);
}

}  // namespace

std::size_t WholeKeyLength(std::string_view bytes) {
  if (bytes.empty()) return 0;
  if (static_cast<unsigned char>(bytes[0]) != kEsc) return Utf8Length(bytes);
  if (bytes.size() < 2) return 0;
  if (bytes[1] == '[') return CsiLength(bytes);
  if (bytes[1] == 'O') return bytes.size() >= 3 ? 3 : 0;
  // Alt and a key: Esc before it.
  const std::size_t rest = WholeKeyLength(bytes.substr(1));
  return rest == 0 ? 0 : 1 + rest;
}

HostTerminal::HostTerminal() {
  if (!::isatty(STDIN_FILENO) || ::tcgetattr(STDIN_FILENO, &saved_) != 0) return;
  fd_ = STDIN_FILENO;
  group_ = ::getpgrp();
  job_control_ = ::tcgetpgrp(fd_) == group_;
}

void HostTerminal::take_back() const {
  if (fd_ < 0) return;
  if (job_control_ && ::tcgetpgrp(fd_) != group_) ::tcsetpgrp(fd_, group_);
  // A command that made its descriptors non-blocking made ours so too: they
  // share the open file, and a read would no longer wait.
  for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0 && (flags & O_NONBLOCK) != 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  }
  // Most commands leave the mode as they found it: setting it again would
  // only cost the terminal's driver its work.
  termios now{};
  if (::tcgetattr(fd_, &now) != 0 || !SameMode(now, saved_)) restore_mode();
}

void HostTerminal::restore_mode() const {
  if (fd_ >= 0) ::tcsetattr(fd_, TCSANOW, &saved_);
}

bool HostTerminal::hung_up() const {
  if (fd_ < 0) return false;
  pollfd p{fd_, 0, 0};
  const int rc = ::poll(&p, 1, 0);
  return rc > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

std::optional<std::string> HostTerminal::read_key(const volatile std::sig_atomic_t& stop) const {
  if (fd_ < 0) return std::nullopt;
  take_back();
  termios raw = saved_;
  // Ctrl-C is a key here, not the end of the host; Ctrl-S a key, not a stop
  // of all output.
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ISIG | IEXTEN));
  raw.c_iflag &= static_cast<tcflag_t>(~(IXON | IXOFF));
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  ::tcsetattr(fd_, TCSANOW, &raw);
  std::string key;
  bool whole = false;
  while (!whole && stop == 0) {
    pollfd p{fd_, POLLIN, 0};
    const int rc = ::poll(&p, 1, key.empty() ? -1 : kRestOfKeyMs);
    if (rc < 0 && errno == EINTR) continue;
    if (rc < 0) break;
    if (rc == 0) {  // the rest never came: what came is the key
      whole = true;
      break;
    }
    char byte = 0;
    const ssize_t n = ::read(fd_, &byte, 1);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) break;  // 0 bytes or EIO: the terminal has hung up
    key += byte;
    whole = WholeKeyLength(key) != 0 || key.size() >= kLongestKey;
  }
  restore_mode();
  if (!whole || stop != 0) return std::nullopt;
  return key;
}

}  // namespace quiln::platform
