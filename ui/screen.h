// Screen, mouse, keyboard and clock services: owns the 25 x 80 cell grid, the
// text cursor, the display facts, mouse presence and pointer nesting. Every
// drawing operation writes to the grid; the grid reaches the device only
// through Present(), which every wait calls first.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/display.h"
#include "platform/input.h"

namespace quiln::ui {

inline constexpr int kKeepAttribute = 255;

// The mouse state the selector reads: buttons and the 0-based cell.
struct MouseCell {
  std::uint8_t buttons = 0;
  int row = 0;
  int col = 0;
};

class Screen {
 public:
  Screen(platform::Display& display, platform::Input& input, platform::Clock& clock);

  // Display detection: probed once, then the stored value.
  int GetDisplayType();

  // Mouse.
  int MouseReset();  // -1 with a mouse, 0 without; the pointer ends up hidden
  void MouseShow();
  void MouseHide();
  void SetMousePointer(int foreground, int background);
  bool mouse_present() const { return mouse_present_; }
  bool pointer_shown() const { return hide_count_ == 0 && mouse_present_; }
  MouseCell ReadMouse();  // applies one waiting event, cell-size rule applied

  // Keyboard and clock.
  int ReadKey();        // discards type-ahead, then waits
  bool KeyWaiting();
  int TakeKey();        // the next waiting key, without discarding others
  void WaitEvent();     // presents, then blocks until a key or mouse event
  void WaitTicks(int count);
  std::uint16_t Ticks();  // low 16 bits of the tick counter

  // Drawing. Rectangles are (top, left, bottom, right), inclusive, 1-based;
  // row and column counts are taken modulo 256. Attribute 255 keeps colours.
  void FillArea(int top, int left, int bottom, int right, int attribute, int character);
  void ClearArea(int top, int left, int bottom, int right, int attribute);
  void SetAreaAttribute(int top, int left, int bottom, int right, int attribute);
  void DrawFrame(int top, int left, int bottom, int right, int style, int attribute);
  void WriteText(std::string_view text, int row, int column, int attribute);
  void WriteTextAtCursor(std::string_view text, int attribute);
  static int AreaCells(int top, int left, int bottom, int right);
  void SaveArea(int top, int left, int bottom, int right, std::span<platform::Cell> buffer);
  void RestoreArea(int top, int left, int bottom, int right, std::span<const platform::Cell> buffer);

  // Console operations while the screen is up.
  void ClearScreen();  // blanks in attribute 7, cursor to (1, 1)
  void SetCursor(int row, int column);
  void SetCursorVisible(bool visible);
  platform::CursorState cursor() const { return cursor_; }
  // Writes at the cursor keeping each cell's colours, and moves the cursor on.
  void PrintText(std::string_view text);

  // The grid as it is now.
  platform::Cell cell(int row, int column) const;
  const platform::CellGrid& cells() const { return cells_; }
  void Present();

 private:
  platform::Display& display_;
  platform::Input& input_;
  platform::Clock& clock_;
  platform::CellGrid cells_{};
  platform::CursorState cursor_{};
  std::optional<int> display_type_;
  bool mouse_present_ = false;
  int hide_count_ = 1;  // the pointer starts hidden
};

// Searches entries [0, last_index] for the first that contains `pattern`
// ("?" matches any character, a-z compared as A-Z). Upper-cases `pattern` in
// place. Returns the offset of the entry found, or -1.
int FindInList(std::span<const std::string> entries, int last_index, std::string& pattern);

}  // namespace quiln::ui
