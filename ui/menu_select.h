// Menu selector: a vertical list with a highlight bar, moved by keys and the
// mouse, returning every other event to its caller. Owns the release time,
// which lasts the whole run.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "ui/screen.h"

namespace quiln::ui {

namespace event {
inline constexpr std::int16_t kLeftPress = 1000;
inline constexpr std::int16_t kRightPress = 1001;
inline constexpr std::int16_t kMiddlePress = 1002;
inline constexpr std::int16_t kDoubleClick = 1003;
}  // namespace event

class MenuSelector {
 public:
  explicit MenuSelector(Screen& screen) : screen_(screen) {}
  // items: the item texts (items[0] is item 1). count_event: the item count
  // in, the event code out. row/column: the list's place in, the mouse cell
  // (1-based) out for events 1000-1002.
  void MenuSelect(std::span<const std::string> items, std::int16_t& current, std::int16_t& top,
                  std::int16_t& count_event, int normal, int highlight, int rows,
                  std::int16_t& row, std::int16_t& column);

 private:
  Screen& screen_;
  std::uint16_t release_time_ = 0;
};

}  // namespace quiln::ui
