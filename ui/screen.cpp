// Screen, mouse, keyboard and clock services over the platform boundary. The
// grid here is the only screen memory; devices see it through Present().
#include "ui/screen.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <utility>

namespace quiln::ui {
namespace {

using platform::Cell;
using platform::kScreenCols;
using platform::kScreenRows;

constexpr Cell MakeCell(int character, int attribute) {
  return static_cast<Cell>((character & 0xFF) | ((attribute & 0xFF) << 8));
}

// Rectangle extents are 8-bit counts, as the PC services kept them.
constexpr int Count8(int first, int last) {
  return (last - first + 1) & 0xFF;
}

// Index of (row, column) in the grid, or -1 outside it. Here, not a
// member: every drawing loop goes through it, and here it is inlined.
constexpr std::ptrdiff_t IndexOf(int row, int column) {
  if (row < 1 || row > kScreenRows || column < 1 || column > kScreenCols) return -1;
  return static_cast<std::ptrdiff_t>((row - 1) * kScreenCols + (column - 1));
}

void PutCell(platform::CellGrid& cells, int row, int column, int character, int attribute) {
  const std::ptrdiff_t i = IndexOf(row, column);
  if (i < 0) return;
  Cell& c = cells[static_cast<std::size_t>(i)];
  const int attr = (attribute & 0xFF) == kKeepAttribute ? (c >> 8) : attribute;
  c = MakeCell(character, attr);
}

// Visits the cells of an area row by row as `visit(n, index)`, n being the
// cell's place in a save buffer and index its place in the grid (-1 off
// the screen); stops after `limit` cells, so a short buffer is never
// passed.
template <class Visit>
void WalkArea(int top, int left, int bottom, int right, std::size_t limit, Visit visit) {
  const int rows = Count8(top, bottom);
  const int cols = Count8(left, right);
  std::size_t n = 0;
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < cols; ++c, ++n) {
      if (n >= limit) return;
      visit(n, IndexOf(top + r, left + c));
    }
  }
}

// Visits the stretches of an area's rows that are on the screen as
// `visit(first, end)`, grid indexes: the loops that need no buffer.
template <class Visit>
void WalkShownArea(int top, int left, int bottom, int right, Visit visit) {
  const long long first_row = std::max<long long>(top, 1);
  const long long last_row = std::min<long long>(top + 0LL + Count8(top, bottom) - 1, kScreenRows);
  const long long first_col = std::max<long long>(left, 1);
  const long long last_col = std::min<long long>(left + 0LL + Count8(left, right) - 1, kScreenCols);
  if (first_col > last_col) return;
  for (long long row = first_row; row <= last_row; ++row) {
    const auto start = static_cast<std::size_t>((row - 1) * kScreenCols + (first_col - 1));
    visit(start, start + static_cast<std::size_t>(last_col - first_col + 1));
  }
}

struct FrameSet {
  int horizontal, vertical, top_left, top_right, bottom_left, bottom_right;
};

FrameSet FrameFor(int style) {
  switch (style) {
    case 1:
      return {196, 179, 218, 191, 192, 217};
    case 2:
      return {205, 186, 201, 187, 200, 188};
    case 3:
      return {205, 179, 213, 184, 212, 190};
    case 4:
      return {196, 186, 214, 183, 211, 189};
    default:
      return {style, style, style, style, style, style};
  }
}

constexpr char Upper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}

}  // namespace

Screen::Screen(platform::Display& display, platform::Input& input, platform::Clock& clock)
    : display_(display), input_(input), clock_(clock), last_input_tick_(clock.ticks()) {
  cells_.fill(MakeCell(' ', 7));
}

int Screen::GetDisplayType() {
  if (!display_type_) {
    const platform::DisplayInfo info = display_.info();
    display_type_ =
        (info.colours >= 8 && !info.monochrome) ? kDisplayVgaColour : kDisplayMonochrome;
  }
  return *display_type_;
}

// --- mouse -----------------------------------------------------------------

int Screen::MouseReset() {
  mouse_present_ = input_.mouse_present();
  hide_count_ = 1;
  pointer_style_ = {};
  return mouse_present_ ? -1 : 0;
}

void Screen::MouseShow() {
  if (mouse_present_ && hide_count_ > 0) --hide_count_;
}

void Screen::MouseHide() {
  if (mouse_present_) ++hide_count_;
}

void Screen::SetMousePointer(int foreground, int background) {
  if (mouse_present_) pointer_style_ = {foreground, background};
}

bool Screen::MouseEventWaiting() {
  return mouse_present_ && input_.mouse_event_waiting();
}

MouseCell Screen::ReadMouse() {
  if (!mouse_present_) return {};
  if (input_.mouse_event_waiting()) last_input_tick_ = clock_.ticks();
  const platform::MouseStatus s = input_.read_mouse();
  mouse_buttons_ = s.buttons;
  // The cell height would be 7 only in a 43+ row mode on a late DOS; this
  // screen always has 25 rows, so it is always 8.
  const int cell_width = kScreenCols == 80 ? 8 : 16;
  const int cell_height = 8;
  return {s.buttons, s.y / cell_height, s.x / cell_width};
}

// --- keyboard and clock ----------------------------------------------------

int Screen::ReadKey() {
  Present();
  input_.discard_keys();
  for (;;) {
    if (input_.key_waiting()) {
      last_input_tick_ = clock_.ticks();
      return input_.take_key();
    }
    if (input_.mouse_event_waiting()) {
      // Keep the driver's state current; nothing else to do.
      mouse_buttons_ = input_.read_mouse().buttons;
      continue;
    }
    WaitInput();
  }
}

bool Screen::KeyWaiting() {
  return input_.key_waiting();
}

int Screen::TakeKey() {
  if (!input_.key_waiting()) return 0;
  last_input_tick_ = clock_.ticks();
  return input_.take_key();
}

void Screen::WaitEvent() {
  Present();
  for (;;) {
    if (input_.key_waiting()) return;
    if (input_.mouse_event_waiting()) {
      if (mouse_present_) return;
      input_.read_mouse();  // no mouse was reset: the event goes nowhere
      continue;
    }
    WaitInput();
  }
}

void Screen::WaitInput(std::optional<int> ms) {
  if (ms) {
    input_.wait_event_for(*ms);
  } else {
    input_.wait_event();
  }
  if (std::string reason = input_.leave_request(); !reason.empty()) {
    throw LeaveRequested{std::move(reason)};
  }
}

bool Screen::WaitEventUntil(std::uint32_t tick) {
  Present();
  for (;;) {
    if (input_.key_waiting()) return true;
    if (input_.mouse_event_waiting()) {
      if (mouse_present_) return true;
      input_.read_mouse();
      continue;
    }
    // By difference, so that the counter may pass 0 meanwhile.
    const auto ahead = static_cast<std::int32_t>(tick - clock_.ticks());
    if (ahead <= 0) return false;
    // Rounded up: woken early, the tick would not yet have come. A long
    // wait goes by in minutes, each a small count of milliseconds.
    const double ms = std::ceil(ahead * 1000.0 / platform::kTicksPerSecond);
    WaitInput(static_cast<int>(std::min(ms, 60000.0)));
  }
}

void Screen::WaitTicks(int count) {
  if (count <= 0) {
    Present();
    return;
  }
  WaitEventUntil(clock_.ticks() + static_cast<std::uint32_t>(count));
}

std::uint32_t Screen::TickCount() {
  return clock_.ticks();
}

std::uint16_t Screen::Ticks() {
  return static_cast<std::uint16_t>(clock_.ticks() & 0xFFFF);
}

// --- drawing ---------------------------------------------------------------

void Screen::FillArea(int top, int left, int bottom, int right, int attribute, int character) {
  const bool keep = (attribute & 0xFF) == kKeepAttribute;
  const Cell fill = MakeCell(character, attribute);
  WalkShownArea(top, left, bottom, right, [&](std::size_t first, std::size_t end) {
    for (std::size_t i = first; i < end; ++i) {
      cells_[i] = keep ? MakeCell(character, cells_[i] >> 8) : fill;
    }
  });
}

void Screen::ClearArea(int top, int left, int bottom, int right, int attribute) {
  FillArea(top, left, bottom, right, attribute, ' ');
}

void Screen::SetAreaAttribute(int top, int left, int bottom, int right, int attribute) {
  WalkShownArea(top, left, bottom, right, [&](std::size_t first, std::size_t end) {
    for (std::size_t i = first; i < end; ++i) cells_[i] = MakeCell(cells_[i] & 0xFF, attribute);
  });
}

void Screen::DrawFrame(int top, int left, int bottom, int right, int style, int attribute) {
  const FrameSet f = FrameFor(style);
  auto put = [this, attribute](int row, int column, int character) {
    PutCell(cells_, row, column, character, attribute);
  };
  const int across = std::max(0, Count8(left, right) - 2);
  const int down = std::max(0, Count8(top, bottom) - 2);
  const int far_col = left + across + 1;
  const int far_row = top + down + 1;
  put(top, left, f.top_left);
  for (int c = 1; c <= across; ++c) put(top, left + c, f.horizontal);
  put(top, far_col, f.top_right);
  for (int r = 1; r <= down; ++r) {
    put(top + r, left, f.vertical);
    put(top + r, far_col, f.vertical);
  }
  put(far_row, left, f.bottom_left);
  for (int c = 1; c <= across; ++c) put(far_row, left + c, f.horizontal);
  put(far_row, far_col, f.bottom_right);
}

void Screen::WriteText(std::string_view text, int row, int column, int attribute) {
  const std::ptrdiff_t start = IndexOf(row, column);
  if (start < 0) return;
  auto i = static_cast<std::size_t>(start);
  for (unsigned char ch : text) {
    if (i >= cells_.size()) return;
    const int attr = (attribute & 0xFF) == kKeepAttribute ? (cells_[i] >> 8) : attribute;
    cells_[i++] = MakeCell(ch, attr);
  }
}

void Screen::WriteTextAtCursor(std::string_view text, int attribute) {
  WriteText(text, cursor_.row, cursor_.col, attribute);
}

int Screen::AreaCells(int top, int left, int bottom, int right) {
  return Count8(top, bottom) * Count8(left, right);
}

void Screen::SaveArea(int top, int left, int bottom, int right, std::span<Cell> buffer) {
  WalkArea(top, left, bottom, right, buffer.size(), [&](std::size_t n, std::ptrdiff_t i) {
    buffer[n] = i >= 0 ? cells_[static_cast<std::size_t>(i)] : Cell{0};
  });
}

void Screen::RestoreArea(int top, int left, int bottom, int right, std::span<const Cell> buffer) {
  WalkArea(top, left, bottom, right, buffer.size(), [&](std::size_t n, std::ptrdiff_t i) {
    if (i >= 0) cells_[static_cast<std::size_t>(i)] = buffer[n];
  });
}

// --- console ---------------------------------------------------------------

void Screen::ClearScreen() {
  cells_.fill(MakeCell(' ', 7));
  cursor_.row = 1;
  cursor_.col = 1;
}

void Screen::SetCursor(int row, int column) {
  cursor_.row = std::clamp(row, 1, kScreenRows);
  cursor_.col = std::clamp(column, 1, kScreenCols);
}

void Screen::SetCursorVisible(bool visible) {
  cursor_.visible = visible;
}

void Screen::ScrollUp() {
  std::copy(cells_.begin() + kScreenCols, cells_.end(), cells_.begin());
  std::fill(cells_.end() - kScreenCols, cells_.end(), MakeCell(' ', 7));
}

void Screen::PrintText(std::string_view text) {
  for (unsigned char ch : text) {
    if (ch == '\n') {
      cursor_.col = kScreenCols + 1;
    } else {
      PutCell(cells_, cursor_.row, cursor_.col, ch, kKeepAttribute);
      ++cursor_.col;
    }
    if (cursor_.col > kScreenCols) {
      cursor_.col = 1;
      if (cursor_.row == kScreenRows) {
        ScrollUp();
      } else {
        ++cursor_.row;
      }
    }
  }
}

platform::Cell Screen::cell(int row, int column) const {
  const std::ptrdiff_t i = IndexOf(row, column);
  return i >= 0 ? cells_[static_cast<std::size_t>(i)] : Cell{0};
}

void Screen::Present() {
  display_.present(cells_, cursor_, pointer_shown());
}

// --- searching -------------------------------------------------------------

// The pattern is slid from the entry's right end leftwards and compared
// from its last character back.
bool ContainsPattern(std::string_view entry, std::string_view pattern) {
  if (pattern.empty()) return true;
  if (pattern.size() > entry.size()) return false;
  for (std::size_t pos = entry.size() - pattern.size() + 1; pos-- > 0;) {
    std::size_t j = pattern.size();
    while (j > 0) {
      const char p = pattern[j - 1];
      if (p != '?' && Upper(entry[pos + j - 1]) != p) break;
      --j;
    }
    if (j == 0) return true;
  }
  return false;
}

void UpperPattern(std::string& pattern) {
  for (char& c : pattern) c = Upper(c);
}

}  // namespace quiln::ui
