// The terminal device: presents the 25 x 80 cell grid through ncursesw,
// turns the terminal's keys and mouse reports into PC codes and driver
// state, and owns the terminal's modes from open to close. Key tables live
// in terminal_keys.cpp, the fatal-signal restore in terminal_restore.cpp.
#include "platform/terminal.h"

#include <curses.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "platform/cp437.h"
#include "platform/terminal_parts.h"

namespace quiln::platform {
namespace {

namespace detail = terminal_detail;

// Mouse reports are asked for and decoded here, not by ncurses: its decoder
// drops a release that is followed quickly by another press (a fast double
// click), which would leave a button held. Clicks, drags, SGR coordinates.
constexpr char kMouseReportsOn[] = "\033[?1000h\033[?1002h\033[?1006h";
constexpr char kMouseReportsOff[] = "\033[?1006l\033[?1002l\033[?1000l";
// Key codes our own bindings of the report prefixes give.
constexpr int kSgrMousePrefix = KEY_MAX + 1;  // ESC [ <  b ; x ; y  M or m
constexpr int kX10MousePrefix = KEY_MAX + 2;  // ESC [ M  then three bytes
constexpr std::size_t kMaxReportLength = 24;
constexpr std::size_t kMaxTypeAhead = 4096;

// PC colour order (black blue green cyan red magenta brown grey) to curses'.
constexpr std::array<short, 8> kCursesColour = {COLOR_BLACK,  COLOR_BLUE, COLOR_GREEN,
                                                COLOR_CYAN,   COLOR_RED,  COLOR_MAGENTA,
                                                COLOR_YELLOW, COLOR_WHITE};

// Perceived brightness of the PC's eight base colours, for monochrome.
constexpr std::array<int, 8> kLuminance = {0, 11, 59, 70, 30, 41, 89, 100};

void WriteAll(const char* bytes, std::size_t size) {
  while (size > 0) {
    const ssize_t n = write(STDOUT_FILENO, bytes, size);
    if (n <= 0) return;
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
}

std::string CapabilityOrEmpty(const char* name) {
  const char* value = tigetstr(name);
  if (value == nullptr || value == reinterpret_cast<const char*>(-1)) return {};
  return value;
}

// Code page 437 to the terminal's line-drawing set, for non-UTF-8 locales.
chtype AlternateGlyph(std::uint8_t c) {
  switch (c) {
    case 179:
    case 186:
      return ACS_VLINE;
    case 196:
    case 205:
      return ACS_HLINE;
    case 218:
    case 201:
    case 213:
    case 214:
      return ACS_ULCORNER;
    case 191:
    case 187:
    case 184:
    case 183:
      return ACS_URCORNER;
    case 192:
    case 200:
    case 212:
    case 211:
      return ACS_LLCORNER;
    case 217:
    case 188:
    case 190:
    case 189:
      return ACS_LRCORNER;
    case 195:
    case 198:
    case 199:
    case 204:
      return ACS_LTEE;
    case 180:
    case 181:
    case 182:
    case 185:
      return ACS_RTEE;
    case 194:
    case 203:
    case 209:
    case 210:
      return ACS_TTEE;
    case 193:
    case 202:
    case 207:
    case 208:
      return ACS_BTEE;
    case 197:
    case 206:
    case 215:
    case 216:
      return ACS_PLUS;
    case 176:
      return ACS_BOARD;
    case 177:
    case 178:
      return ACS_CKBOARD;
    case 219:
      return ACS_BLOCK;
    case 30:
      return ACS_UARROW;
    case 31:
      return ACS_DARROW;
    case 16:
      return ACS_RARROW;
    case 17:
      return ACS_LARROW;
    case 248:
      return ACS_DEGREE;
    case 241:
      return ACS_PLMINUS;
    case 249:
    case 250:
      return ACS_BULLET;
    default:
      return static_cast<unsigned char>(Cp437ToAscii(c));
  }
}

// How one PC attribute byte is drawn.
struct Look {
  attr_t attrs = A_NORMAL;
  short pair = 0;
  bool hidden = false;  // foreground equals background: the PC shows nothing
  bool ready = false;
};

class TerminalDevice final : public ScreenDevice {
 public:
  TerminalDevice(SCREEN* screen, std::string_view program);
  ~TerminalDevice() override;
  TerminalDevice(const TerminalDevice&) = delete;
  TerminalDevice& operator=(const TerminalDevice&) = delete;

  DisplayInfo info() const override { return info_; }
  void present(const CellGrid& cells, const CursorState& cursor, bool pointer_shown) override;
  bool key_waiting() override;
  int take_key() override;
  void discard_keys() override;
  bool mouse_present() override { return mouse_; }
  bool mouse_event_waiting() override;
  MouseStatus read_mouse() override;
  void wait_event() override;

 private:
  void Drain();
  void OnResize();
  bool FeedMouseReport(wint_t ch);
  bool FeedEscape(wint_t ch);
  void FlushEscape();
  void OnMouseReport(int code, int col, int row, bool release);
  void QueueMouse();
  void QueueKey(int code);
  void Paint();
  void PutCell(int index, Cell cell);
  const Look& LookOf(std::uint8_t attribute);
  short PairOf(short fg, short bg);
  void ShowSizeNotice();
  void SetCursorVisibility(int visibility);
  [[noreturn]] void TerminalLost();

  SCREEN* screen_;
  std::string program_;
  bool utf8_ = false;
  bool block_as_reverse_ = false;  // the line-drawing set has no full block
  bool bright_colours_ = false;    // 16 colours: bright as 8-15, else bold
  bool mouse_ = false;
  bool too_small_ = false;
  DisplayInfo info_{};
  detail::Cp437Keys cp437_keys_;
  std::array<Look, 256> looks_{};
  std::array<short, 16 * 8> pairs_{};  // fg * 8 + bg -> pair; 0 = not made yet
  short next_pair_ = 1;
  CellGrid wanted_{};
  CellGrid shown_{};
  bool shown_valid_ = false;
  bool have_frame_ = false;
  CursorState cursor_{};
  int visibility_ = -1;
  std::deque<int> keys_;
  std::deque<MouseStatus> mouse_events_;
  MouseStatus mouse_state_{};
  enum class Report { kNone, kSgr, kX10 };
  Report report_ = Report::kNone;  // a mouse report being read
  std::u32string report_text_;
  // An Esc and what follows it in the same read, while it may still turn out
  // to be a sequence of a key the terminal description does not know.
  enum class Escape { kNone, kEsc, kCsi, kSs3 };
  Escape escape_ = Escape::kNone;
  std::size_t escape_length_ = 0;
  std::uint8_t buttons_ = 0;
  int mouse_x_ = 0;
  int mouse_y_ = 0;
  sigset_t blocked_before_{};
  sigset_t wait_mask_{};  // the mask while blocked in ppoll: resizes let in
};

TerminalDevice::TerminalDevice(SCREEN* screen, std::string_view program)
    : screen_(screen), program_(program) {
  utf8_ = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;

  raw();
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  keypad(stdscr, TRUE);
  meta(stdscr, TRUE);
  nodelay(stdscr, TRUE);
  set_escdelay(25);  // after newterm: an ESCDELAY in the environment wins before it
  detail::DefineExtraKeySequences();
  // Without a full block in the line-drawing set (xterm's has none) ncurses
  // would show '#': a blank in reverse video is the same solid cell.
  const std::string acsc = CapabilityOrEmpty("acsc");
  bool has_block = false;
  for (std::size_t i = 0; i + 1 < acsc.size(); i += 2) has_block = has_block || acsc[i] == '0';
  block_as_reverse_ = !utf8_ && !has_block;

  const char* no_color = std::getenv("NO_COLOR");
  const bool colour_wanted = no_color == nullptr || *no_color == '\0';
  if (colour_wanted && has_colors() && start_color() == OK && COLORS >= 8) {
    bright_colours_ = COLORS >= 16;
    info_.colours = bright_colours_ ? 16 : 8;
    info_.monochrome = false;
  } else {
    info_.colours = 0;
    info_.monochrome = true;
  }

  // The terminal description names its mouse report prefix when it has one.
  mouse_ = !CapabilityOrEmpty("kmous").empty();
  if (mouse_) {
    define_key("\033[<", kSgrMousePrefix);
    define_key("\033[M", kX10MousePrefix);
  }

  std::string reset = kMouseReportsOff;
  for (const char* cap : {"rmkx", "sgr0", "cnorm", "rmcup"}) reset += CapabilityOrEmpty(cap);
  detail::ArmEmergencyRestore(reset);

  // Resizes are let in only while waiting in ppoll, so that one arriving
  // just before the wait cannot be missed.
  sigset_t winch;
  sigemptyset(&winch);
  sigaddset(&winch, SIGWINCH);
  sigprocmask(SIG_BLOCK, &winch, &blocked_before_);
  wait_mask_ = blocked_before_;
  sigdelset(&wait_mask_, SIGWINCH);

  erase();
  refresh();
  if (mouse_) WriteAll(kMouseReportsOn, sizeof kMouseReportsOn - 1);
  too_small_ = LINES < kScreenRows || COLS < kScreenCols;
  if (too_small_) ShowSizeNotice();
}

TerminalDevice::~TerminalDevice() {
  detail::DisarmEmergencyRestore();
  if (mouse_) WriteAll(kMouseReportsOff, sizeof kMouseReportsOff - 1);
  endwin();
  delscreen(screen_);
  detail::RestoreSignalDispositions();
  sigprocmask(SIG_SETMASK, &blocked_before_, nullptr);
}

void TerminalDevice::present(const CellGrid& cells, const CursorState& cursor, bool) {
  wanted_ = cells;
  cursor_ = cursor;
  have_frame_ = true;
  Drain();  // a resize that came meanwhile decides what may be drawn
  if (!too_small_) Paint();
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
  for (;;) {
    Drain();
    if (!too_small_ && (!keys_.empty() || !mouse_events_.empty())) return;
    pollfd fd{STDIN_FILENO, POLLIN, 0};
    const int rc = ppoll(&fd, 1, nullptr, &wait_mask_);
    if (rc > 0 && (fd.revents & POLLIN) == 0 && (fd.revents & (POLLHUP | POLLERR | POLLNVAL)))
      TerminalLost();
  }
}

// Reads everything the terminal has sent so far into the queues.
void TerminalDevice::Drain() {
  sigset_t pending;
  if (sigpending(&pending) == 0 && sigismember(&pending, SIGWINCH)) {
    sigset_t winch;
    sigemptyset(&winch);
    sigaddset(&winch, SIGWINCH);
    sigprocmask(SIG_UNBLOCK, &winch, nullptr);  // ncurses' handler notes it here
    sigprocmask(SIG_BLOCK, &winch, nullptr);
  }
  for (;;) {
    wint_t ch = 0;
    const int rc = get_wch(&ch);
    if (rc == ERR) break;
    if (rc != KEY_CODE_YES && report_ != Report::kNone && FeedMouseReport(ch)) continue;
    report_ = Report::kNone;
    if (rc != KEY_CODE_YES && FeedEscape(ch)) continue;
    if (rc == KEY_CODE_YES) {
      FlushEscape();
      if (ch == KEY_RESIZE) {
        OnResize();
      } else if (ch == kSgrMousePrefix || ch == kX10MousePrefix) {
        report_ = ch == kSgrMousePrefix ? Report::kSgr : Report::kX10;
        report_text_.clear();
      } else {
        QueueKey(detail::PcCodeOfCursesKey(static_cast<int>(ch)));
      }
    } else {
      QueueKey(cp437_keys_.PcCodeOfChar(static_cast<std::uint32_t>(ch), utf8_));
    }
  }
  // A sequence cut short after its parameters waits for the rest.
  if (escape_ != Escape::kCsi || escape_length_ == 0) FlushEscape();
}

// ncurses hands over an unknown key's sequence as Esc and plain characters;
// taken as keys they would close a menu and pick items by hot key. So a
// CSI (ESC [ ... final) or SS3 (ESC O final) sequence that arrives with its
// Esc is dropped whole. True when `ch` was taken here.
bool TerminalDevice::FeedEscape(wint_t ch) {
  switch (escape_) {
    case Escape::kNone:
      if (ch != 27) return false;
      escape_ = Escape::kEsc;
      return true;
    case Escape::kEsc:
      if (ch == '[' || ch == 'O') {
        escape_ = ch == '[' ? Escape::kCsi : Escape::kSs3;
        escape_length_ = 0;
        return true;
      }
      break;
    case Escape::kCsi:
      if (ch >= 0x20 && ch <= 0x3F && ++escape_length_ <= kMaxReportLength) return true;
      escape_ = Escape::kNone;
      return ch >= 0x40 && ch <= 0x7E;  // the final byte; anything else is a key
    case Escape::kSs3:
      if (ch >= 0x40 && ch <= 0x7E) {
        escape_ = Escape::kNone;
        return true;
      }
      break;
  }
  FlushEscape();
  return FeedEscape(ch);
}

// The Esc went no further than [ or O (ncurses has already waited its delay
// for more): it was the Esc key, and what followed it typed keys. Part of a
// sequence broken off by another key is dropped.
void TerminalDevice::FlushEscape() {
  if (escape_ != Escape::kNone && !(escape_ == Escape::kCsi && escape_length_ > 0)) {
    QueueKey(27);
    if (escape_ == Escape::kCsi) QueueKey('[');
    if (escape_ == Escape::kSs3) QueueKey('O');
  }
  escape_ = Escape::kNone;
}

// Keys typed while the size notice is up are dropped: the user cannot see
// what they would act on.
void TerminalDevice::QueueKey(int code) {
  if (code == 0 || too_small_ || keys_.size() >= kMaxTypeAhead) return;
  keys_.push_back(code);
}

void TerminalDevice::OnResize() {
  too_small_ = LINES < kScreenRows || COLS < kScreenCols;
  if (too_small_) {
    ShowSizeNotice();
    return;
  }
  erase();
  clearok(curscr, TRUE);  // the whole grid goes out again, whatever was there
  shown_valid_ = false;
  if (have_frame_) {
    Paint();
  } else {
    refresh();
  }
}

// Takes one character of a mouse report; false when it cannot belong to one
// (the report is dropped and the character read as a key).
bool TerminalDevice::FeedMouseReport(wint_t ch) {
  if (report_ == Report::kX10) {
    report_text_ += static_cast<char32_t>(ch);
    if (report_text_.size() < 3) return true;
    const int code = static_cast<int>(report_text_[0]) - 32;
    OnMouseReport(code, static_cast<int>(report_text_[1]) - 32,
                  static_cast<int>(report_text_[2]) - 32, (code & 3) == 3);
    report_ = Report::kNone;
    return true;
  }
  if (ch == 'M' || ch == 'm') {
    int fields[3] = {0, 0, 0};
    int n = 0;
    for (char32_t c : report_text_) {
      if (c == ';') {
        if (++n > 2) break;
      } else {
        fields[n] = std::min(fields[n] * 10 + static_cast<int>(c - '0'), 100000);
      }
    }
    if (n == 2) OnMouseReport(fields[0], fields[1], fields[2], ch == 'm');
    report_ = Report::kNone;
    return true;
  }
  if ((ch >= '0' && ch <= '9') || ch == ';') {
    if (report_text_.size() >= kMaxReportLength) return false;
    report_text_ += static_cast<char32_t>(ch);
    return true;
  }
  return false;
}

// One decoded report: `code` as the terminal sends it (low bits the button,
// 32 motion, 64 wheel), 1-based cell, and whether it is a release.
void TerminalDevice::OnMouseReport(int code, int col, int row, bool release) {
  if (code & 64) return;  // the wheel: the PC mouse has none
  mouse_x_ = std::clamp(col - 1, 0, kScreenCols - 1) * 8;
  mouse_y_ = std::clamp(row - 1, 0, kScreenRows - 1) * 8;
  // Motion reports stand for the buttons tracked from presses and releases.
  if (code & 32) {
    QueueMouse();
    return;
  }
  constexpr std::array<std::uint8_t, 3> kBit = {button::kLeft, button::kMiddle, button::kRight};
  const int which = code & 3;
  if (release) {
    // X10 releases do not say which button: all are up.
    buttons_ = which == 3 ? 0 : static_cast<std::uint8_t>(buttons_ & ~kBit[which]);
  } else if (which != 3) {
    buttons_ |= kBit[which];
  }
  QueueMouse();
}

void TerminalDevice::QueueMouse() {
  if (too_small_ || mouse_events_.size() >= kMaxTypeAhead) return;
  mouse_events_.push_back(MouseStatus{buttons_, mouse_x_, mouse_y_});
}

void TerminalDevice::Paint() {
  const bool all = !shown_valid_;
  for (int i = 0; i < kScreenRows * kScreenCols; ++i) {
    if (all || wanted_[i] != shown_[i]) PutCell(i, wanted_[i]);
  }
  shown_ = wanted_;
  shown_valid_ = true;
  if (cursor_.visible) {
    SetCursorVisibility(1);
    leaveok(stdscr, FALSE);
    move(std::clamp(cursor_.row, 1, kScreenRows) - 1, std::clamp(cursor_.col, 1, kScreenCols) - 1);
  } else {
    SetCursorVisibility(0);
    leaveok(stdscr, TRUE);
  }
  refresh();
}

void TerminalDevice::PutCell(int index, Cell cell) {
  const int row = index / kScreenCols;
  const int col = index % kScreenCols;
  const auto ch = static_cast<std::uint8_t>(cell & 0xFF);
  const Look& look = LookOf(static_cast<std::uint8_t>(cell >> 8));
  const std::uint8_t shown = look.hidden ? 32 : ch;
  if (utf8_) {
    const wchar_t text[2] = {static_cast<wchar_t>(Cp437ToUnicode(shown)), L'\0'};
    cchar_t wide{};
    setcchar(&wide, text, look.attrs, look.pair, nullptr);
    mvadd_wch(row, col, &wide);
  } else if (shown == 219 && block_as_reverse_) {
    mvaddch(row, col, ' ' | (look.attrs ^ A_REVERSE) | COLOR_PAIR(look.pair));
  } else {
    mvaddch(row, col, AlternateGlyph(shown) | look.attrs | COLOR_PAIR(look.pair));
  }
}

const Look& TerminalDevice::LookOf(std::uint8_t attribute) {
  Look& look = looks_[attribute];
  if (look.ready) return look;
  const int fg = attribute & 0x07;
  const bool bright = (attribute & 0x08) != 0;
  const int bg = (attribute >> 4) & 0x07;
  look.attrs = (attribute & 0x80) ? A_BLINK : A_NORMAL;
  if (info_.monochrome) {
    // Light on dark is normal, dark on light (the highlight) reverse video.
    if (kLuminance[bg] > kLuminance[fg]) look.attrs |= A_REVERSE;
    if (bright) look.attrs |= (fg == 0 && bg == 0) ? A_DIM : A_BOLD;
    look.hidden = fg == bg && !bright;
  } else {
    short curses_fg = kCursesColour[fg];
    if (bright && bright_colours_) {
      curses_fg = static_cast<short>(curses_fg + 8);
    } else if (bright) {
      look.attrs |= A_BOLD;
    }
    look.pair = PairOf(curses_fg, kCursesColour[bg]);
  }
  look.ready = true;
  return look;
}

// Colour pairs are made on first use: an 8-colour xterm has only 64.
short TerminalDevice::PairOf(short fg, short bg) {
  short& pair = pairs_[static_cast<std::size_t>(fg * 8 + bg)];
  if (pair != 0) return pair;
  if (next_pair_ >= COLOR_PAIRS || init_pair(next_pair_, fg, bg) != OK) return 0;
  pair = next_pair_++;
  return pair;
}

void TerminalDevice::ShowSizeNotice() {
  const std::string notice = program_ + " needs a terminal of at least " +
                             std::to_string(kScreenCols) + " x " + std::to_string(kScreenRows) +
                             "; this one is " + std::to_string(COLS) + " x " +
                             std::to_string(LINES) + ". Please enlarge it.";
  // Word-wrap to the width there is.
  const int width = std::max(1, COLS > 4 ? COLS - 2 : COLS);
  std::vector<std::string> lines;
  std::string line;
  std::size_t pos = 0;
  while (pos < notice.size()) {
    std::size_t end = notice.find(' ', pos);
    if (end == std::string::npos) end = notice.size();
    std::string word = notice.substr(pos, end - pos);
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

  erase();
  attrset(A_NORMAL);
  const int first = std::max(0, (LINES - static_cast<int>(lines.size())) / 2);
  for (std::size_t i = 0; i < lines.size() && first + static_cast<int>(i) < LINES; ++i) {
    const int left = std::max(0, (COLS - static_cast<int>(lines[i].size())) / 2);
    mvaddnstr(first + static_cast<int>(i), left, lines[i].c_str(), COLS - left);
  }
  SetCursorVisibility(0);
  leaveok(stdscr, TRUE);
  clearok(curscr, TRUE);
  refresh();
  shown_valid_ = false;
}

void TerminalDevice::SetCursorVisibility(int visibility) {
  if (visibility == visibility_) return;
  curs_set(visibility);
  visibility_ = visibility;
}

// The terminal hung up without a SIGHUP reaching us: die as if one had, so
// that nothing spins on a dead descriptor.
void TerminalDevice::TerminalLost() {
  detail::EmergencyRestoreNow();
  raise(SIGHUP);
  std::_Exit(1);  // SIGHUP was ignored (nohup): end all the same
}

}  // namespace

std::unique_ptr<ScreenDevice> OpenTerminal(std::string& error, std::string_view program) {
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    error = "standard input and output must be a terminal";
    return nullptr;
  }
  const char* term = std::getenv("TERM");
  if (term == nullptr || *term == '\0') {
    error = "TERM is not set; set it to your terminal's type (for example xterm-256color)";
    return nullptr;
  }
  terminal_detail::SaveTerminalState();
  // Only the character type: collation and number formats stay as they were.
  std::setlocale(LC_CTYPE, "");
  SCREEN* screen = newterm(nullptr, stdout, stdin);
  if (screen == nullptr) {
    error = std::string("cannot drive a terminal of type '") + term +
            "'; set TERM to your terminal's type (for example xterm-256color)";
    terminal_detail::RestoreSignalDispositions();
    return nullptr;
  }
  set_term(screen);
  if (tigetstr("cup") == nullptr || tigetstr("cup") == reinterpret_cast<char*>(-1)) {
    endwin();
    delscreen(screen);
    terminal_detail::RestoreSignalDispositions();
    error = std::string("terminal type '") + term +
            "' cannot move the cursor; set TERM to a full-screen terminal type";
    return nullptr;
  }
  return std::make_unique<TerminalDevice>(screen, program);
}

}  // namespace quiln::platform
