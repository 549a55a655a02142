// Message box: a word-wrapped text in a centred, shadowed double-line box.
// Owns the rows saved under the box while it is shown.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "ui/screen.h"

namespace quiln::ui {

struct ColourScheme {
  std::int16_t display_type = 7;
  std::array<std::uint8_t, 7> attributes{48, 49, 48, 52, 31, 64, 30};
  std::uint8_t frame() const { return attributes[1]; }
  std::uint8_t text() const { return attributes[2]; }
};

class MessageBoxer {
 public:
  explicit MessageBoxer(Screen& screen) : screen_(screen) {}
  // Shows `text` wrapped to `width` with its top at the cursor row; an empty
  // text removes the box that is shown.
  void MessageBox(std::string_view text, int width, const ColourScheme& scheme);
  bool shown() const { return shown_; }

 private:
  Screen& screen_;
  bool shown_ = false;
  int saved_top_ = 0;
  int saved_bottom_ = 0;
  std::vector<platform::Cell> saved_;
};

// The lines a text wraps into at `width` (at most 23 are shown).
std::vector<std::string> WrapText(std::string_view text, int width);

}  // namespace quiln::ui
