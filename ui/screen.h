// Screen, mouse, keyboard and clock services: owns the 25 x 80 cell grid, the
// text cursor, the display facts, mouse presence and pointer nesting. Every
// drawing operation writes to the grid; the grid reaches the device only
// through Present(), which every wait calls first. Windows, boxes and the
// selector are built on top of this, elsewhere.
//
// Every operation is safe for any arguments: cells that fall outside the
// screen are skipped, never written, and buffers are never overrun.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/display.h"
#include "platform/input.h"

namespace quiln::ui {

inline constexpr int kKeepAttribute = 255;
inline constexpr int kShadowAttribute = 8;

// Display types GetDisplayType gives on this platform.
inline constexpr int kDisplayMonochrome = 1;
inline constexpr int kDisplayVgaColour = 7;

// The mouse state the selector reads: buttons and the 0-based cell.
struct MouseCell {
  std::uint8_t buttons = 0;
  int row = 0;
  int col = 0;
};

// The text pointer's masks as SetMousePointer received them: a colour 0-15,
// -1 keep, -2 invert. The terminal's own pointer is what is shown.
struct PointerStyle {
  int foreground = -1;
  int background = -1;
};

// Thrown out of a wait when the user leaves at the notice of a terminal too
// small for the menus (only where leaving asks for no password): the run
// ends with `reason` as its one line. Caught where the run's ending is made.
struct LeaveRequested {
  std::string reason;
};

class Screen {
 public:
  Screen(platform::Display& display, platform::Input& input, platform::Clock& clock);

  // 7 when the display shows 8 or more colours and is not monochrome, else 1;
  // asked of the display once, then the stored value.
  int GetDisplayType();

  // Mouse.
  // -1 when a mouse is present, else 0; sets the presence flag and leaves
  // the pointer hidden.
  int MouseReset();
  // Nest like a mouse driver: the pointer shows once every hide has been
  // matched by a show; a show while shown changes nothing. No-ops without a mouse.
  void MouseShow();
  void MouseHide();
  // Stores the pointer masks (mouse present only).
  void SetMousePointer(int foreground, int background);
  PointerStyle pointer_style() const { return pointer_style_; }
  bool mouse_present() const { return mouse_present_; }
  bool pointer_shown() const { return hide_count_ == 0 && mouse_present_; }
  // True when a mouse event waits to be applied (mouse present only).
  bool MouseEventWaiting();
  // Applies one waiting mouse event and returns buttons and the 0-based cell
  // (8 units a cell across at 80 columns, 16 otherwise; 8 units down).
  // Without a mouse: no buttons at cell (0, 0).
  MouseCell ReadMouse();
  // The buttons held down as the mouse was last read.
  std::uint8_t mouse_buttons() const { return mouse_buttons_; }

  // Keyboard and clock. Every wait is on the input, none on the clock alone:
  // a sleep would miss a hang-up, or a user leaving a terminal too small.
  int ReadKey();  // presents, discards type-ahead, waits for the next key
  bool KeyWaiting();
  int TakeKey();  // the oldest waiting key (0 if none), leaving the others
  // Presents, then blocks until a key or (with a mouse) a mouse event waits.
  // Both waits throw LeaveRequested when the user leaves a terminal too small.
  void WaitEvent();
  // The same, but returns too once the tick counter has reached `tick`;
  // true when a key or mouse event waits.
  bool WaitEventUntil(std::uint32_t tick);
  // Whether a key may end the run while the terminal is too small.
  void AllowLeaving(bool allowed) { input_.allow_leaving(allowed); }
  // Presents, then waits until the tick counter has changed `count` times
  // (count <= 0: at once) or a key or mouse event waits, which stays for
  // its reader.
  void WaitTicks(int count);
  std::uint16_t Ticks();      // low 16 bits of the tick counter
  std::uint32_t TickCount();  // the whole counter, for intervals that must not wrap
  // The tick at which a key or mouse event was last taken (at first, the
  // tick the screen services started).
  std::uint32_t last_input_tick() const { return last_input_tick_; }

  // Drawing. Rectangles are (top, left, bottom, right), inclusive, 1-based;
  // row and column counts are taken modulo 256. Attribute 255 keeps colours.
  void FillArea(int top, int left, int bottom, int right, int attribute, int character);
  void ClearArea(int top, int left, int bottom, int right, int attribute);
  void SetAreaAttribute(int top, int left, int bottom, int right, int attribute);
  // Styles 1-4 are the box-drawing sets; any other value draws with that
  // character. The interior is left alone.
  void DrawFrame(int top, int left, int bottom, int right, int style, int attribute);
  // Runs on into the next row and stops at the end of the screen.
  void WriteText(std::string_view text, int row, int column, int attribute);
  void WriteTextAtCursor(std::string_view text, int attribute);  // the cursor stays
  static int AreaCells(int top, int left, int bottom, int right);
  // Row after row, left to right; stops at the end of the buffer.
  void SaveArea(int top, int left, int bottom, int right, std::span<platform::Cell> buffer);
  void RestoreArea(int top, int left, int bottom, int right,
                   std::span<const platform::Cell> buffer);

  // Console operations while the screen is up.
  void ClearScreen();                   // blanks in attribute 7, cursor to (1, 1)
  void SetCursor(int row, int column);  // clamped to the screen
  void SetCursorVisible(bool visible);
  // A prompt takes a line at the cursor (a short terminal keeps its row in view).
  void SetPromptAtCursor(bool prompt) { cursor_.prompt = prompt; }
  platform::CursorState cursor() const { return cursor_; }
  // Writes at the cursor keeping each cell's colours and moves the cursor on;
  // "\n" goes to the start of the next row. Past the last row the screen
  // scrolls up, as a console does.
  void PrintText(std::string_view text);

  // The grid as it is now.
  platform::Cell cell(int row, int column) const;  // 0 outside the screen
  const platform::CellGrid& cells() const { return cells_; }
  // Hands the grid, the cursor and the pointer state to the display.
  void Present();

 private:
  void ScrollUp();
  void WaitInput(std::optional<int> ms = std::nullopt);

  platform::Display& display_;
  platform::Input& input_;
  platform::Clock& clock_;
  platform::CellGrid cells_{};
  // Hidden until a prompt shows it: a waiting menu has no text cursor.
  platform::CursorState cursor_{1, 1, false};
  std::optional<int> display_type_;
  bool mouse_present_ = false;
  int hide_count_ = 1;  // the pointer starts hidden
  PointerStyle pointer_style_{};
  std::uint32_t last_input_tick_ = 0;
  std::uint8_t mouse_buttons_ = 0;
};

// True when `pattern` (already upper case; "?" matches any character)
// occurs in `entry`, its a-z compared as A-Z.
bool ContainsPattern(std::string_view entry, std::string_view pattern);
// `pattern` in upper case, in place.
void UpperPattern(std::string& pattern);

// Searches entries [0, last_index] for the first that contains `pattern`
// ("?" matches any character, a-z compared as A-Z). Upper-cases `pattern` in
// place. Returns the offset of the entry found, or -1. An empty pattern
// matches the first entry. Entries past the end of `entries` are not read.
// `entries`: anything with size() and an operator[] that gives a text.
template <class Entries>
int FindInList(const Entries& entries, int last_index, std::string& pattern) {
  UpperPattern(pattern);
  if (last_index < 0 || entries.size() == 0) return -1;
  const std::size_t end =
      std::min(static_cast<std::size_t>(last_index) + 1, static_cast<std::size_t>(entries.size()));
  for (std::size_t i = 0; i < end; ++i) {
    if (ContainsPattern(entries[i], pattern)) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace quiln::ui
