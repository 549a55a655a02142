// The type-ahead channel on the menu shell's side: taken from the
// environment, the session facts written into it at start-up and the text
// once at the end of the run; the start facts read as they are needed; and
// the framing both ends share.
#include "platform/posix_handoff.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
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

std::optional<std::string_view> TakeRecord(std::string_view& rest, char& tag) {
  if (rest.size() < 3 || rest[0] != '\0') return std::nullopt;
  tag = rest[1];
  const auto colon = rest.find(':', 2);
  if (colon == std::string_view::npos || colon == 2) return std::nullopt;
  std::size_t length = 0;
  auto [ptr, ec] = std::from_chars(rest.data() + 2, rest.data() + colon, length);
  if (ec != std::errc{} || ptr != rest.data() + colon || length > rest.size() - colon - 1)
    return std::nullopt;
  const std::string_view value = rest.substr(colon + 1, length);
  rest.remove_prefix(colon + 1 + length);
  return value;
}

// What the session pipe holds: a pipe open for reading only, read to its
// end (the host wrote it whole and closed its end before the fork).
struct SessionPipe {
  std::optional<std::string> menu;
  std::optional<std::string> state_file;
};

// A descriptor number from the variable, or -1 when it names no pipe that is
// open for reading only.
int ReadPipeFrom(const char* value) {
  if (value == nullptr) return -1;
  const char* end = value + std::strlen(value);
  int fd = -1;
  auto [ptr, ec] = std::from_chars(value, end, fd);
  if (ec != std::errc{} || ptr != end || fd <= STDERR_FILENO) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode)) return -1;
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || (flags & O_ACCMODE) != O_RDONLY) return -1;
  return fd;
}

SessionPipe SessionPipeFrom(const char* value) {
  const int fd = ReadPipeFrom(value);
  if (fd < 0) return {};
  const int flags = ::fcntl(fd, F_GETFL);
  ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);  // a pipe someone still holds open never hangs us
  constexpr std::size_t kMaxSessionPipe = 1 << 17;
  std::string bytes;
  char buffer[4096];
  bool whole = false;
  while (bytes.size() <= kMaxSessionPipe) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) whole = true;
    if (n <= 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  if (!whole || bytes.size() > kMaxSessionPipe) return {};
  SessionPipe pipe;
  std::string_view rest = bytes;
  char tag = 0;
  while (auto value = TakeRecord(rest, tag)) {
    if (tag == 'M' && !value->empty()) pipe.menu = std::string(*value);
    if (tag == 'D') pipe.state_file = std::string(*value);
  }
  // Anything but whole records is not the host's: none of it counts.
  if (!rest.empty()) return {};
  return pipe;
}

}  // namespace

std::string ChannelRecord(char tag, std::string_view value) {
  std::string record(1, '\0');
  record += tag;
  record += std::to_string(value.size());
  record += ':';
  record += value;
  return record;
}

std::string SessionRecords(const SessionFacts& facts) {
  // 'P' comes last: it completes the facts.
  return ChannelRecord('M', facts.menu_file) + ChannelRecord('S', facts.switch_text) +
         ChannelRecord('F', facts.menu_path) + ChannelRecord('P', facts.exit_password ? "1" : "0");
}

// 'L' comes last: it completes the launch.
std::string LaunchRecord(std::string_view base_name, std::string_view state_file, int offered) {
  std::string records = offered >= 0 ? ChannelRecord('R', std::to_string(offered)) : "";
  return records + ChannelRecord('D', state_file) + ChannelRecord('L', base_name);
}

std::string SessionPipeRecords(std::string_view menu_file, std::string_view state_file) {
  std::string records = ChannelRecord('M', menu_file);
  if (!state_file.empty()) records += ChannelRecord('D', state_file);
  return records;
}

std::string ProbeRecord(OsError probe) {
  return ChannelRecord('W', std::to_string(static_cast<int>(probe)));
}

std::string LocaleRecord(std::string_view facts) {
  return ChannelRecord('C', facts);
}

std::string TextRecord(std::string_view text) {
  return ChannelRecord('T', text);
}

ChannelContents ReadChannel(std::string_view bytes) {
  ChannelContents out;
  SessionFacts facts;
  bool have_menu = false;
  std::string state_file;
  std::string_view rest = bytes;
  char tag = 0;
  while (auto value = TakeRecord(rest, tag)) {
    bytes = rest;
    switch (tag) {
      case 'M':
        facts.menu_file = std::string(*value);
        have_menu = true;
        break;
      case 'S':
        facts.switch_text = std::string(*value);
        break;
      case 'F':
        facts.menu_path = std::string(*value);
        break;
      case 'P':
        facts.exit_password = *value == "1";
        // The last of a session's records: the facts are whole now.
        if (have_menu) out.session = facts;
        break;
      case 'D':
        state_file = std::string(*value);
        break;
      case 'R': {
        int fd = -1;
        auto [ptr, ec] = std::from_chars(value->data(), value->data() + value->size(), fd);
        if (ec == std::errc{} && ptr == value->data() + value->size() && fd >= 0)
          out.offered_link = fd;
        break;
      }
      case 'L':
        out.launch_base = std::string(*value);
        out.launch_state = state_file;
        break;
      case 'T':
        out.typeahead = std::string(*value);
        out.whole = true;
        return out;
      default:
        break;
    }
  }
  out.typeahead = std::string(bytes);
  return out;
}

PosixHandoff PosixHandoff::FromEnvironment() {
  const int fd = ChannelFrom(::getenv(kTypeaheadVariable));
  SessionPipe session = SessionPipeFrom(::getenv(kSessionVariable));
  const char* path = ::getenv(kMenuPathVariable);
  std::string menu_path = path != nullptr ? path : "";
  Fd start(ReadPipeFrom(::getenv(kStartFactsVariable)));
  ::unsetenv(kTypeaheadVariable);
  ::unsetenv(kSessionVariable);
  ::unsetenv(kMenuPathVariable);
  ::unsetenv(kStartFactsVariable);
  PosixHandoff handoff(fd);
  if (handoff.connected() && start.get() >= 0) {
    ::fcntl(start.get(), F_SETFD, FD_CLOEXEC);
    handoff.start_.pipe = std::move(start);
  }
  // A session menu counts only from the host that gave the channel too.
  if (handoff.connected()) {
    handoff.session_menu_ = std::move(session.menu);
    handoff.expected_state_ = std::move(session.state_file);
    handoff.session_menu_path_ = std::move(menu_path);
  }
  return handoff;
}

PosixHandoff::PosixHandoff(int fd) : fd_(fd) {}

PosixHandoff::PosixHandoff(PosixHandoff&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      link_(std::exchange(other.link_, {})),
      delivered_(other.delivered_),
      text_(std::move(other.text_)),
      session_menu_(std::move(other.session_menu_)),
      expected_state_(std::move(other.expected_state_)),
      session_menu_path_(std::move(other.session_menu_path_)),
      start_(std::move(other.start_)) {}

PosixHandoff& PosixHandoff::operator=(PosixHandoff&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = std::exchange(other.fd_, -1);
    link_ = std::exchange(other.link_, {});
    delivered_ = other.delivered_;
    text_ = std::move(other.text_);
    session_menu_ = std::move(other.session_menu_);
    expected_state_ = std::move(other.expected_state_);
    session_menu_path_ = std::move(other.session_menu_path_);
    start_ = std::move(other.start_);
  }
  return *this;
}

PosixHandoff::~PosixHandoff() {
  Close();
  CloseLink();
}

void PosixHandoff::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void PosixHandoff::CloseLink() {
  if (link_.own >= 0) ::close(link_.own);
  if (link_.offered >= 0) ::close(link_.offered);
  link_ = {};
}

std::optional<OsError> PosixHandoff::start_directory_probe() {
  ReadStartFactsUntil('W');
  return start_.probe;
}

std::optional<std::string> PosixHandoff::host_locale_facts() {
  ReadStartFactsUntil('C');
  return start_.locale;
}

// The host writes the facts just after the fork and closes its end: a wait
// here is at most the rest of that work, and a host that never writes (one
// stopped, say) costs a second before the shell works them out itself.
void PosixHandoff::ReadStartFactsUntil(char wanted) {
  constexpr std::size_t kMostStartFacts = 4096;
  constexpr int kHostWaitMs = 1000;
  while (start_.pipe.get() >= 0) {
    if ((wanted == 'W' && start_.probe) || (wanted == 'C' && start_.locale)) return;
    std::string_view rest = start_.bytes;
    char tag = 0;
    bool found = false;
    while (auto value = TakeRecord(rest, tag)) {
      int number = -1;
      if (tag == 'W') {
        auto [ptr, ec] = std::from_chars(value->data(), value->data() + value->size(), number);
        if (ec == std::errc{} && ptr == value->data() + value->size() && number >= 0 &&
            number <= static_cast<int>(OsError::kOther)) {
          start_.probe = static_cast<OsError>(number);
        }
      }
      if (tag == 'C') start_.locale = std::string(*value);
      found = found || tag == wanted;
    }
    start_.bytes.erase(0, start_.bytes.size() - rest.size());
    if (found) return;
    pollfd ready{start_.pipe.get(), POLLIN, 0};
    const int rc = ::poll(&ready, 1, kHostWaitMs);
    if (rc < 0 && errno == EINTR) continue;
    if (rc <= 0) {
      start_.pipe.reset();
      return;
    }
    char buffer[512];
    const ssize_t n = ::read(start_.pipe.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || start_.bytes.size() + static_cast<std::size_t>(n) > kMostStartFacts) {
      start_.pipe.reset();
      return;
    }
    start_.bytes.append(buffer, static_cast<std::size_t>(n));
  }
}

ResidentLink PosixHandoff::TakeResidentLink() {
  if (!delivered_) return {};
  return std::exchange(link_, {});
}

bool PosixHandoff::stuff(std::string_view text) {
  if (!connected()) return false;
  text_.assign(text);
  return true;
}

void PosixHandoff::tell_session(const SessionFacts& facts) {
  if (connected()) WriteWhole(SessionRecords(facts));
}

// At once too: if this run dies before Deliver(), the host still knows the
// launch files to remove.
void PosixHandoff::tell_launch(std::string_view base_name, std::string_view state_file) {
  if (!connected()) return;
  CloseLink();
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) == 0) link_ = {pair[0], pair[1]};
  WriteWhole(LaunchRecord(base_name, state_file, link_.offered));
}

bool PosixHandoff::Deliver() {
  if (!connected()) return text_.empty();
  const bool ok = WriteWhole(TextRecord(text_));
  Close();
  delivered_ = ok && link_.own >= 0;
  if (!delivered_) CloseLink();
  return ok;
}

bool PosixHandoff::WriteWhole(std::string_view rest) {
  // A host that has gone must give a failure here, not a SIGPIPE death.
  struct sigaction ignore {
  }, old{};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGPIPE, &ignore, &old);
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
  return ok;
}

}  // namespace quiln::platform
