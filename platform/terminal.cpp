// The terminal device: owns the terminal on standard input and output from
// open to close (its termios, screen modes, size and input modes), reads its
// bytes into the input decoder, presents the 25 x 80 grid through the frame
// painter, shows the notice while the terminal is too small, and ends the
// run when the terminal hangs up. Only the terminal description is taken
// from terminfo; the screen's storage, the keys and the output are ours.
// Decoding is terminal_input.cpp's, painting terminal_paint.cpp's, the
// fatal-signal restore terminal_restore.cpp's.
#include "platform/terminal.h"

#include <langinfo.h>
#include <locale.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/terminal_parts.h"

namespace quiln::platform {
namespace {

namespace detail = terminal_detail;
using terminal_detail::Cap;

// Mouse reports: clicks, drags, SGR coordinates. The other modes and
// encodings a program before us may have left on are switched off first.
constexpr char kMouseReportsOn[] = "\033[?1000h\033[?1002h\033[?1006h";
constexpr char kMouseReportsOff[] = "\033[?1006l\033[?1002l\033[?1000l";
// Input modes that would change what keys send: bracketed paste, every
// mouse mode and encoding, modifyOtherKeys, the kitty keyboard protocol
// (its stack emptied, then its flags cleared).
constexpr char kInputModesOff[] =
    "\033[?2004l\033[?1003l\033[?1005l\033[?1015l\033[?1006l\033[?1002l\033[?1000l"
    "\033[>4;0m\033[<99u\033[=0;1u";
constexpr std::size_t kMaxTypeAhead = 4096;
// Read at most this much in one go, so that a flood cannot keep us from
// drawing; the rest is read next time.
constexpr std::size_t kMaxDrainBytes = 65536;
// The smallest terminal the menus fit (a 24-row one shows rows 1-24), and
// the largest size taken as it is: a larger one is handled as this.
constexpr int kNeedRows = kScreenRows - 1;
constexpr int kNeedCols = kScreenCols;
constexpr int kMaxSize = 1000;
// A cleared screen's cell: a blank, light grey on black.
constexpr Cell kBlankCell = 0x0720;
constexpr int kEscapeDelayMs = 25;
// At the hand-over, after mouse reports are turned off, input is read and
// dropped until the terminal has been quiet this long (only when the mouse
// was just used: a release may still be on its way), and never longer than
// the cap, whatever floods in.
constexpr int kDrainQuietMs = 10;
constexpr int kDrainCapMs = 200;
constexpr long long kMouseRecentMs = 1000;

void WriteAll(const char* bytes, std::size_t size) {
  while (size > 0) {
    const ssize_t n = write(STDOUT_FILENO, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
}

long long MonotonicMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// The bytes that clear the screen and put the cursor at the top left.
std::string ClearBytes() {
  std::string clear = detail::Capability(Cap::kClear);
  if (clear.empty()) clear = detail::Capability(Cap::kHome) + detail::Capability(Cap::kEd);
  return clear;
}

// Ties the words of a size together in a notice.
constexpr char kTie = '\x1f';

// `text` in lines of at most `width`, broken at blanks (a longer word is cut).
std::vector<std::string> WrapWords(const std::string& text, int width) {
  std::vector<std::string> lines;
  std::string line;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find(' ', pos);
    if (end == std::string::npos) end = text.size();
    std::string word = text.substr(pos, end - pos);
    pos = end + 1;
    while (static_cast<int>(word.size()) > width) {
      if (!line.empty()) lines.push_back(std::move(line));
      line.clear();
      lines.push_back(word.substr(0, static_cast<std::size_t>(width)));
      word.erase(0, static_cast<std::size_t>(width));
    }
    if (!line.empty() && static_cast<int>(line.size() + 1 + word.size()) > width) {
      lines.push_back(std::move(line));
      line.clear();
    }
    if (!line.empty()) line += ' ';
    line += word;
  }
  if (!line.empty()) lines.push_back(std::move(line));
  for (std::string& l : lines) std::replace(l.begin(), l.end(), kTie, ' ');
  return lines;
}

struct Size {
  int rows = 0;
  int cols = 0;
};

// The terminal's size as it reports it; the description's when it reports
// none (a fresh pseudo-terminal says 0 x 0).
Size QuerySize() {
  winsize ws{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
    return {ws.ws_row, ws.ws_col};
  }
  const int rows = detail::NumberCapability(detail::Num::kLines);
  const int cols = detail::NumberCapability(detail::Num::kCols);
  return {rows > 0 ? rows : kNeedRows, cols > 0 ? cols : kNeedCols};
}

// What the device takes from the locale and the environment, read at every
// open.
struct LocaleFacts {
  bool utf8 = false;
  bool ascii_locale = false;  // bytes above 127 cannot be characters: 8-bit meta
  bool colour_wanted = true;  // NO_COLOR is not set
  bool operator==(const LocaleFacts&) const = default;
};

// The variables that choose the locale of the character type, and where
// locales are looked for: the same values name the same locale.
struct LocaleNames {
  std::array<std::optional<std::string>, 4> values;
  bool operator==(const LocaleNames&) const = default;
};

LocaleNames CurrentLocaleNames() {
  LocaleNames names;
  const std::array<const char*, 4> variables = {"LC_ALL", "LC_CTYPE", "LANG", "LOCPATH"};
  for (std::size_t i = 0; i < variables.size(); ++i) {
    if (const char* value = std::getenv(variables[i])) names.values[i] = value;
  }
  return names;
}

// The character set of the locale the environment names, as setlocale
// would make it the process's, but read without changing the process's
// locale (nothing else in the program looks at it); where the environment
// names no usable locale, the process's own. `known` holds the last one
// found, by the names that chose it: a menu shell opening its terminal
// again asks again with the same names.
std::string EnvironmentCodeset(std::optional<std::pair<LocaleNames, std::string>>& known) {
  LocaleNames names = CurrentLocaleNames();
  if (known && known->first == names) return known->second;
  locale_t locale = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
  if (locale == static_cast<locale_t>(nullptr)) return nl_langinfo(CODESET);
  std::string codeset = nl_langinfo_l(CODESET, locale);
  freelocale(locale);
  known.emplace(std::move(names), codeset);
  return codeset;
}

LocaleFacts ReadLocale(std::optional<std::pair<LocaleNames, std::string>>& known) {
  LocaleFacts locale;
  const std::string codeset = EnvironmentCodeset(known);
  locale.utf8 = codeset == "UTF-8";
  locale.ascii_locale = codeset == "ANSI_X3.4-1968";
  const char* no_color = std::getenv("NO_COLOR");
  locale.colour_wanted = no_color == nullptr || *no_color == '\0';
  return locale;
}

// What the device learns from the locale and the terminal description.
struct TerminalFacts {
  LocaleFacts locale;
  bool mouse = false;
  bool bottom_right_scrolls = false;  // writing the last cell would scroll
  DisplayInfo info{};
  detail::GlyphOptions glyphs{};
};

TerminalFacts ReadFacts(const LocaleFacts& locale) {
  TerminalFacts facts;
  facts.locale = locale;
  const int colours = detail::NumberCapability(detail::Num::kColors);
  const bool has_colours =
      !detail::Capability(Cap::kSetaf).empty() && !detail::Capability(Cap::kSetab).empty();
  if (locale.colour_wanted && has_colours && colours >= 8) {
    facts.info = {colours >= 16 ? 16 : 8, false};
  } else {
    facts.info = {0, true};
  }
  // The terminal description names its mouse report prefix when it has one.
  facts.mouse = !detail::Capability(Cap::kKmous).empty();
  facts.bottom_right_scrolls =
      detail::FlagCapability(detail::Flag::kAm) && !detail::FlagCapability(detail::Flag::kXenl);
  facts.glyphs = {locale.utf8, facts.info.monochrome, facts.info.colours >= 16,
                  detail::Capability(Cap::kAcsc)};
  return facts;
}

// Everything the device works out from the description and the locale
// before it drives the terminal: the facts, the painter with what it has
// worked out of moves, colours and glyphs, the key table, and the bytes
// that set the modes up and undo them. A closing device keeps it with the
// description it sets aside, so that a menu shell opening its terminal
// again on the same description and locale works none of it out again.
struct Preparation {
  Preparation(std::uint64_t description, const TerminalFacts& facts);

  std::uint64_t description;  // detail::DescriptionNumber() of the one it came from
  TerminalFacts facts;
  detail::FramePainter painter;
  // Made when the first bytes come: no key is read before the first frame,
  // which need not wait for the key table.
  std::optional<detail::InputDecoder> decoder;
  detail::DecoderOptions decoder_options;
  std::string setup;         // sent with the first frame
  std::string meta_restore;  // put back on close: the terminal's 8-bit meta mode
  std::string close_modes;   // undone on close: keypad, attributes, cursor, alternate screen
  std::string clear;
  std::string reset;  // what a fatal signal's restore writes

  detail::InputDecoder& Decoder() {
    if (!decoder) decoder.emplace(detail::TerminalKeySequences(), decoder_options);
    return *decoder;
  }
};

// The module's one object: what the last device to close had worked out
// (held by pointer: its tables are kilobytes, never copied), and the last
// locale's character set.
struct Kept {
  std::unique_ptr<Preparation> preparation;
  std::optional<std::pair<LocaleNames, std::string>> codeset;
};
Kept g_kept;

// The kept preparation when it came from the current description and the
// locale is as it was; else one worked out now.
std::unique_ptr<Preparation> PreparationFor(const LocaleFacts& locale) {
  const std::uint64_t description = detail::DescriptionNumber();
  std::unique_ptr<Preparation> kept = std::move(g_kept.preparation);
  if (kept && kept->description == description && kept->facts.locale == locale) {
    if (kept->decoder) kept->decoder->Reset();
    return kept;
  }
  kept.reset();
  return std::make_unique<Preparation>(description, ReadFacts(locale));
}

class TerminalDevice final : public ScreenDevice {
 public:
  // `mask_before`: the signal mask before OpenTerminal blocked the end
  // signals; the device lets them in again once the restore is ready.
  // `found`: standard input's mode as the program found it.
  TerminalDevice(std::unique_ptr<Preparation> preparation, std::string_view program,
                 const sigset_t& mask_before, const termios& found);
  ~TerminalDevice() override;
  TerminalDevice(const TerminalDevice&) = delete;
  TerminalDevice& operator=(const TerminalDevice&) = delete;

  DisplayInfo info() const override { return prep_->facts.info; }
  void present(const CellGrid& cells, const CursorState& cursor, bool pointer_shown) override;
  bool key_waiting() override;
  int take_key() override;
  void discard_keys() override;
  bool mouse_present() override { return prep_->facts.mouse; }
  bool mouse_event_waiting() override;
  MouseStatus read_mouse() override;
  void wait_event() override;
  void wait_event_for(int ms) override;
  void allow_leaving(bool allowed) override;
  std::string leave_request() override { return leave_; }

 private:
  void WaitFor(int ms);
  void EnterRawMode(const termios& found);
  void Drain();
  void ReadWaiting();
  void TakeDecoded();
  void DropPendingInput();
  void Write(std::string out);
  void OnResize();
  void QueueKey(int code);
  void QueueMouse(const detail::InputEvent& event);
  void Paint();
  void ShowSizeNotice();
  std::string SizeText() const;
  [[noreturn]] void TerminalLost();

  std::unique_ptr<Preparation> prep_;  // never null
  std::string program_;
  termios saved_mode_{};
  bool have_mode_ = false;
  bool started_ = false;  // the set-up bytes have gone out
  Size size_{};           // as the terminal reports it
  bool too_small_ = false;
  bool leave_allowed_ = false;
  std::string leave_;
  long long last_mouse_ms_ = -kMouseRecentMs;
  long long quiet_at_ms_ = -1;  // when a look last found nothing waiting; -1: look
  std::uint8_t buttons_ = 0;
  detail::FramePainter& painter_;
  CellGrid wanted_{};
  bool have_frame_ = false;
  bool blank_held_ = false;  // wanted_ is all blanks, not sent: the close clears
  CursorState cursor_{};
  std::deque<int> keys_;
  std::deque<MouseStatus> mouse_events_;
  MouseStatus mouse_state_{};
  sigset_t blocked_before_{};
  sigset_t wait_mask_{};  // the mask while blocked in ppoll: resizes let in
};

TerminalDevice::TerminalDevice(std::unique_ptr<Preparation> preparation, std::string_view program,
                               const sigset_t& mask_before, const termios& found)
    : prep_(std::move(preparation)),
      program_(program),
      painter_(prep_->painter),
      blocked_before_(mask_before) {
  EnterRawMode(found);
  detail::SetResetBytes(prep_->reset);

  // Resizes are let in only while waiting in ppoll, so that one arriving
  // just before the wait cannot be missed. The end signals, blocked since
  // before the terminal was touched, come in again: the restore is ready.
  detail::CatchResizes();
  sigset_t mask = blocked_before_;
  sigaddset(&mask, SIGWINCH);
  wait_mask_ = mask;
  sigdelset(&wait_mask_, SIGWINCH);
  sigprocmask(SIG_SETMASK, &mask, nullptr);

  size_ = QuerySize();
  too_small_ = size_.rows < kNeedRows || size_.cols < kNeedCols;
  painter_.Resize(std::min(size_.rows, kMaxSize), std::min(size_.cols, kMaxSize));
  if (too_small_) ShowSizeNotice();
}

// Raw keys: Ctrl-C, Ctrl-Z, Ctrl-\ and Ctrl-S are keys, not signals or flow
// control; nothing echoed; CR stays CR. The mode found is put back on close.
void TerminalDevice::EnterRawMode(const termios& found) {
  saved_mode_ = found;
  have_mode_ = true;
  termios raw = saved_mode_;
  raw.c_iflag &=
      ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR | BRKINT | PARMRK | ISTRIP | INPCK);
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | ISIG | IEXTEN);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  tcsetattr(STDIN_FILENO, TCSANOW, &raw);
}

Preparation::Preparation(std::uint64_t description_number, const TerminalFacts& found)
    : description(description_number),
      facts(found),
      painter(facts.glyphs, facts.bottom_right_scrolls),
      decoder_options{facts.locale.utf8, facts.locale.ascii_locale, facts.mouse, kEscapeDelayMs} {
  // In UTF-8 a meta key that sets the eighth bit reads as an accented letter
  // (Alt-i as "é"): ask for the Esc form there, and give the eight-bit form
  // back on close. Elsewhere the eighth bit is the meta key.
  std::string meta_on;
  if (facts.locale.utf8) {
    if (!detail::Capability(Cap::kRmm).empty()) {
      meta_on = detail::Capability(Cap::kRmm);
      meta_restore = detail::Capability(Cap::kSmm);
    }
  } else {
    meta_on = detail::Capability(Cap::kSmm);
  }
  clear = ClearBytes();
  for (const Cap cap : {Cap::kRmkx, Cap::kSgr0, Cap::kCnorm, Cap::kRmcup}) {
    detail::AppendCapability(close_modes, detail::Capability(cap));
  }
  reset = kMouseReportsOff;
  detail::AppendCapability(reset, meta_restore);
  reset += close_modes;
  detail::AppendCapability(reset, clear);

  setup = kInputModesOff;
  for (const std::string& cap : {detail::Capability(Cap::kSmcup), detail::Capability(Cap::kEnacs),
                                 detail::Capability(Cap::kSmkx), meta_on}) {
    detail::AppendCapability(setup, cap);
  }
  if (facts.mouse) setup += kMouseReportsOn;
  detail::AppendCapability(setup, detail::Capability(Cap::kSgr0));
  detail::AppendCapability(setup, clear);
}

// The hand-over, in this order: no more mouse reports, the modes undone,
// the screen the caller gets back (the normal one) cleared with the cursor
// at the top left (all in one write), nothing pending left for whatever
// reads the terminal next, and the terminal's mode as it was found. The
// emergency restore stays armed until all of that is done.
TerminalDevice::~TerminalDevice() {
  if (started_) {
    std::string out;
    if (prep_->facts.mouse) out += kMouseReportsOff;
    painter_.writer().Normal(out);
    painter_.writer().SetCursorVisible(out, true);
    detail::AppendCapability(out, prep_->meta_restore);
    out += prep_->close_modes;
    detail::AppendCapability(out, prep_->clear);
    WriteAll(out.data(), out.size());
    DropPendingInput();
  }
  if (have_mode_) tcsetattr(STDIN_FILENO, TCSANOW, &saved_mode_);
  g_kept.preparation = std::move(prep_);
  detail::SetAsideTerminal();
  detail::DisarmEmergencyRestore();
  detail::RestoreSignalDispositions();
  sigprocmask(SIG_SETMASK, &blocked_before_, nullptr);
}

// Reads and drops what the terminal has sent and nobody took. Just after a
// click the last release can still be on its way (the terminal may not yet
// have read that reports are off), so then the drain waits for a quiet
// moment; otherwise it takes only what is already there.
void TerminalDevice::DropPendingInput() {
  const long long start = MonotonicMs();
  const bool mouse_recent =
      prep_->facts.mouse && (buttons_ != 0 || start - last_mouse_ms_ < kMouseRecentMs);
  const int quiet = mouse_recent ? kDrainQuietMs : 0;
  char bytes[256];
  // Without a wait the flush alone drops all there is.
  while (quiet > 0) {
    const long long left = start + kDrainCapMs - MonotonicMs();
    if (left <= 0) break;
    pollfd fd{STDIN_FILENO, POLLIN, 0};
    if (poll(&fd, 1, static_cast<int>(std::min<long long>(quiet, left))) <= 0) break;
    if ((fd.revents & POLLIN) == 0 || read(STDIN_FILENO, bytes, sizeof bytes) <= 0) break;
  }
  tcflush(STDIN_FILENO, TCIFLUSH);
  if (prep_->decoder) prep_->decoder->Reset();
  keys_.clear();
  mouse_events_.clear();
}

// Everything goes out in one write; the set-up bytes with the first.
void TerminalDevice::Write(std::string out) {
  if (!started_) {
    out.insert(0, prep_->setup);
    started_ = true;
  }
  WriteAll(out.data(), out.size());
}

void TerminalDevice::present(const CellGrid& cells, const CursorState& cursor, bool) {
  wanted_ = cells;
  cursor_ = cursor;
  have_frame_ = true;
  blank_held_ = false;  // what the terminal shows is still what was sent last
  Drain();              // a resize that came meanwhile decides what may be drawn
  if (too_small_) return;
  // A screen of blanks is what a hand-over or an ending presents just before
  // the close, whose own clear leaves the same: it waits, and goes out only
  // if something looks at the terminal first. A launch over a serial line
  // then costs no screenful of blanks.
  blank_held_ = started_ && !prep_->clear.empty() &&
                std::all_of(cells.begin(), cells.end(), [](Cell c) { return c == kBlankCell; });
  if (!blank_held_) Paint();
}

bool TerminalDevice::key_waiting() {
  Drain();
  return !too_small_ && !keys_.empty();
}

int TerminalDevice::take_key() {
  if (keys_.empty()) return 0;
  const int code = keys_.front();
  keys_.pop_front();
  return code;
}

void TerminalDevice::discard_keys() {
  Drain();
  keys_.clear();
}

bool TerminalDevice::mouse_event_waiting() {
  Drain();
  return !too_small_ && !mouse_events_.empty();
}

MouseStatus TerminalDevice::read_mouse() {
  Drain();
  if (!mouse_events_.empty()) {
    mouse_state_ = mouse_events_.front();
    mouse_events_.pop_front();
  }
  return mouse_state_;
}

void TerminalDevice::wait_event() {
  WaitFor(-1);
}

void TerminalDevice::wait_event_for(int ms) {
  WaitFor(std::max(ms, 0));
}

// Until input waits; with `ms` of 0 or more, also once that long has passed.
void TerminalDevice::WaitFor(int ms) {
  const long long end = ms < 0 ? -1 : MonotonicMs() + ms;
  for (;;) {
    Drain();
    if (!leave_.empty()) return;
    if (!too_small_ && (!keys_.empty() || !mouse_events_.empty())) return;
    if (!started_) Write({});  // the modes are on before anything is awaited
    const long long now = MonotonicMs();
    if (end >= 0 && now >= end) return;
    int wait = prep_->decoder ? prep_->decoder->MsUntilExpiry(now) : -1;
    if (end >= 0) {
      const auto left = static_cast<int>(end - now);
      wait = wait < 0 ? left : std::min(wait, left);
    }
    pollfd fd{STDIN_FILENO, POLLIN, 0};
    const timespec timeout{wait / 1000, static_cast<long>(wait % 1000) * 1000000L};
    ppoll(&fd, 1, wait < 0 ? nullptr : &timeout, &wait_mask_);
    quiet_at_ms_ = -1;
  }
}

void TerminalDevice::allow_leaving(bool allowed) {
  if (allowed == leave_allowed_) return;
  leave_allowed_ = allowed;
  if (too_small_) ShowSizeNotice();  // the notice says whether a key leaves
}

// Reads everything the terminal has sent so far into the queues. A hang-up
// (the terminal gone, a read of nothing, EIO) ends the run here. The event
// loop asks several times per event; within the millisecond in which the
// terminal was last found quiet, and with no wait since, the look (two
// system calls) is not taken again: what comes meanwhile waits at most that
// long, and a wait always looks.
void TerminalDevice::Drain() {
  if (blank_held_) {
    blank_held_ = false;
    Paint();
  }
  if (MonotonicMs() != quiet_at_ms_) ReadWaiting();
  if (prep_->decoder) prep_->decoder->Expire(MonotonicMs());
  TakeDecoded();
}

void TerminalDevice::ReadWaiting() {
  quiet_at_ms_ = -1;
  if (detail::TakeResizeNote()) OnResize();
  char bytes[4096];
  std::size_t total = 0;
  while (total < kMaxDrainBytes) {
    pollfd fd{STDIN_FILENO, POLLIN, 0};
    const int rc = poll(&fd, 1, 0);
    if (rc < 0 && errno == EINTR) continue;
    if (rc == 0) quiet_at_ms_ = MonotonicMs();
    if (rc <= 0) break;
    if (fd.revents & POLLIN) {
      const ssize_t n = read(STDIN_FILENO, bytes, sizeof bytes);
      if (n > 0) {
        prep_->Decoder().Feed(std::string_view(bytes, static_cast<std::size_t>(n)), MonotonicMs());
        total += static_cast<std::size_t>(n);
        // A raw-mode read gives all there is: one that did not fill the
        // buffer left the terminal quiet, so no poll is needed to see it.
        if (static_cast<std::size_t>(n) < sizeof bytes) {
          quiet_at_ms_ = MonotonicMs();
          break;
        }
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EAGAIN) break;
      TerminalLost();
    }
    if (fd.revents & (POLLHUP | POLLERR | POLLNVAL)) TerminalLost();
    break;
  }
}

void TerminalDevice::TakeDecoded() {
  if (!prep_->decoder) return;
  for (const detail::InputEvent& event : prep_->decoder->events()) {
    if (event.kind == detail::InputEvent::Kind::kKey) {
      QueueKey(event.key);
    } else {
      QueueMouse(event);
    }
  }
  prep_->decoder->events().clear();
}

// Keys typed while the size notice is up are dropped (the user cannot see
// what they would act on), but Esc and Ctrl-C leave where leaving is allowed.
void TerminalDevice::QueueKey(int code) {
  if (too_small_) {
    if (leave_allowed_ && (code == 27 || code == 3)) {
      leave_ = program_ + ": this terminal is " + SizeText() + "; " + program_ +
               " needs at least " + std::to_string(kNeedCols) + " x " + std::to_string(kNeedRows);
    }
    return;
  }
  if (code == 0 || keys_.size() >= kMaxTypeAhead) return;
  keys_.push_back(code);
}

void TerminalDevice::QueueMouse(const detail::InputEvent& event) {
  last_mouse_ms_ = MonotonicMs();
  buttons_ = event.buttons;
  if (too_small_) {
    // Nothing is pressed behind the notice, but a button let go there is up
    // when the menus show again: held, it would go on acting by itself.
    for (MouseStatus& queued : mouse_events_) queued.buttons &= event.buttons;
    mouse_state_.buttons &= event.buttons;
    return;
  }
  if (mouse_events_.size() >= kMaxTypeAhead) return;
  int row = 0;
  int col = 0;
  painter_.GridCell(event.row, event.col, row, col);
  mouse_events_.push_back(MouseStatus{event.buttons, col * 8, row * 8});
}

void TerminalDevice::OnResize() {
  size_ = QuerySize();
  too_small_ = size_.rows < kNeedRows || size_.cols < kNeedCols;
  if (too_small_) {
    ShowSizeNotice();
    return;
  }
  // The margin of a larger terminal in the terminal's own colours; then the
  // whole grid goes out again.
  painter_.Resize(std::min(size_.rows, kMaxSize), std::min(size_.cols, kMaxSize));
  std::string out;
  detail::AppendCapability(out, detail::Capability(Cap::kSgr0));
  detail::AppendCapability(out, prep_->clear);
  if (have_frame_) painter_.Paint(out, wanted_, cursor_);
  Write(std::move(out));
}

void TerminalDevice::Paint() {
  std::string out;
  out.reserve(4096);
  painter_.Paint(out, wanted_, cursor_);
  if (!out.empty() || !started_) Write(std::move(out));
}

std::string TerminalDevice::SizeText() const {
  return std::to_string(size_.cols) + " x " + std::to_string(size_.rows);
}

void TerminalDevice::ShowSizeNotice() {
  // A size is one word ("80 x 24"): its blanks are kept apart until drawn.
  auto tied = [](std::string text) {
    std::replace(text.begin(), text.end(), ' ', kTie);
    return text;
  };
  std::string notice = program_ + " needs at least " +
                       tied(std::to_string(kNeedCols) + " x " + std::to_string(kNeedRows)) +
                       "; this terminal is " + tied(SizeText()) + ". ";
  notice += leave_allowed_ ? "Enlarge it, or press Esc to leave."
                           : "The terminal must be enlarged to go on.";
  const int rows = std::min(size_.rows, kMaxSize);
  const int cols = std::min(size_.cols, kMaxSize);
  std::vector<std::string> lines = WrapWords(notice, std::max(1, cols > 4 ? cols - 2 : cols));

  painter_.Forget();  // the frames start anew once the terminal is large enough
  detail::FrameWriter& writer = painter_.writer();
  std::string out;
  detail::AppendCapability(out, detail::Capability(Cap::kSgr0));
  detail::AppendCapability(out, prep_->clear);
  const int first = std::max(0, (rows - static_cast<int>(lines.size())) / 2);
  for (std::size_t i = 0; i < lines.size() && first + static_cast<int>(i) < rows; ++i) {
    std::string& text = lines[i];
    if (static_cast<int>(text.size()) >= cols) text.resize(static_cast<std::size_t>(cols - 1));
    if (text.empty()) continue;
    const int left = std::max(0, (cols - static_cast<int>(text.size())) / 2);
    writer.MoveTo(out, first + static_cast<int>(i), left);
    out += text;
    writer.Forget();  // where the text left the cursor is not tracked
  }
  writer.SetCursorVisible(out, false);
  Write(std::move(out));
}

// The terminal hung up without a SIGHUP reaching us: die as if one had, so
// that nothing spins on a dead descriptor.
void TerminalDevice::TerminalLost() {
  detail::EmergencyRestoreNow();
  raise(SIGHUP);
  std::_Exit(1);  // SIGHUP was ignored (nohup): end all the same
}

}  // namespace

// The four variables, each "-" (unset) or "=" and its value, then the
// character set, NUL between them (no environment value holds one).
std::string LocaleFactsForChild() {
  const std::string codeset = EnvironmentCodeset(g_kept.codeset);
  std::string words;
  for (const auto& value : CurrentLocaleNames().values) {
    words += value ? "=" + *value : std::string("-");
    words += '\0';
  }
  return words + codeset;
}

void TakeLocaleFacts(std::string_view facts) {
  LocaleNames names;
  for (auto& value : names.values) {
    const auto end = facts.find('\0');
    if (end == std::string_view::npos || end == 0) return;
    const std::string_view word = facts.substr(0, end);
    if (word[0] == '=') {
      value = std::string(word.substr(1));
    } else if (word != "-") {
      return;
    }
    facts.remove_prefix(end + 1);
  }
  if (facts.empty() || facts.find('\0') != std::string_view::npos) return;
  g_kept.codeset.emplace(std::move(names), std::string(facts));
}

void PrepareTerminal() {
  terminal_detail::PrepareDescription(std::getenv("TERM"));
  EnvironmentCodeset(g_kept.codeset);
}

std::unique_ptr<ScreenDevice> OpenTerminal(
    std::string& error, std::string_view program,
    const std::function<std::optional<std::string>()>& locale_facts) {
  // The mode read here is the one put back at the end: one read of it.
  termios found{};
  if (tcgetattr(STDIN_FILENO, &found) != 0 || !isatty(STDOUT_FILENO)) {
    error = "standard input and output must be a terminal";
    return nullptr;
  }
  const char* term = std::getenv("TERM");
  if (term == nullptr || *term == '\0') {
    error = "TERM is not set; set it to your terminal's type (for example xterm-256color)";
    return nullptr;
  }
  // The restore is armed before anything changes the terminal, and the end
  // signals wait (from before the arming) until it knows what to undo: no
  // moment leaves it raw.
  const sigset_t mask_before = terminal_detail::BlockEndSignals();
  terminal_detail::SaveTerminalState(found);
  terminal_detail::ArmEmergencyRestore();
  auto give_up = [&](std::string message) {
    terminal_detail::DisarmEmergencyRestore();
    terminal_detail::RestoreSignalDispositions();
    sigprocmask(SIG_SETMASK, &mask_before, nullptr);
    error = std::move(message);
    return nullptr;
  };
  if (!terminal_detail::SetUpTerminal(term, STDOUT_FILENO)) {
    return give_up(std::string("cannot drive a terminal of type '") + term +
                   "'; set TERM to your terminal's type (for example xterm-256color)");
  }
  if (terminal_detail::Capability(Cap::kCup).empty()) {
    terminal_detail::FreeTerminal();
    return give_up(std::string("terminal type '") + term +
                   "' cannot move the cursor; set TERM to a full-screen terminal type");
  }
  if (locale_facts) {
    if (const auto facts = locale_facts()) TakeLocaleFacts(*facts);
  }
  return std::make_unique<TerminalDevice>(PreparationFor(ReadLocale(g_kept.codeset)), program,
                                          mask_before, found);
}

}  // namespace quiln::platform
