// The navigation loop and everything drawn around the selector: menu
// windows, scroll arrows, hot keys, Esc and the close box, the exit question
// and the notes. The course of a confirmed item is decided in item_course.cpp and
// carried out in launch.cpp.
#include "shell/navigation.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/input.h"
#include "shell/audit_events.h"
#include "shell/item_course.h"
#include "shell/launch.h"
#include "shell/password.h"
#include "ui/menu_select.h"
#include "ui/window_stack.h"

namespace quiln::shell {
namespace {

constexpr int kMonochromeAttribute = 123;
constexpr int kHighlight = 112;
constexpr int kLastMenuRow = 23;
constexpr int kLastColumn = 79;
constexpr int kScrollTicks = 4;

// The notes share the box width of 52 and lines of 51 characters.
constexpr int kNoteWidth = 52;
constexpr std::string_view kNoteBanner = "NOTE     NOTE     NOTE     NOTE     NOTE     NOTE  ";
constexpr std::string_view kNoteBlank = "                                                   ";
constexpr std::string_view kNoteCorrect = "Please correct this or make another selection.     ";
constexpr std::string_view kNothingToRun = "There are no items or sub menus for this selection.";
constexpr std::string_view kTooDeep = "Menus cannot nest deeper than 10 levels.           ";
constexpr std::string_view kTooLong = "An item runs at most 100 command lines.            ";

constexpr int kExitLevel = 2;
constexpr ui::WindowRect kExitRect = {10, 35, 15, 47};

std::string Char(int c) {
  return std::string(1, static_cast<char>(c));
}

bool Colour(const ShellContext& ctx) {
  return ctx.state.startup.colour_display != 0;
}

// The idle-return setting in ticks; 0 never.
std::uint32_t IdleTicks(const ShellContext& ctx) {
  return static_cast<std::uint32_t>(
      std::lround(ctx.settings.idle_return * platform::kTicksPerSecond));
}

void ShowNote(ShellContext& ctx, std::string_view message) {
  std::string text;
  for (std::string_view line : {kNoteBanner, message, kNoteBlank, kNoteCorrect}) text += line;
  ctx.screen.SetCursor(3, 1);
  ctx.box.MessageBox(text, kNoteWidth, ctx.state.startup.colours);
  ctx.screen.ReadKey();
  ctx.box.MessageBox("", 0, ctx.state.startup.colours);
}

void DrawMenuFrame(ui::Screen& screen, const MenuModel& model, const MenuWindow& w) {
  const std::string title = model.title.substr(0, static_cast<std::size_t>(w.width));
  const int spare = w.width - static_cast<int>(title.size());
  // The column as a whole is rounded, a half to its even neighbour.
  int column = w.left + 1 + spare / 2;
  if (spare % 2 == 1 && column % 2 == 1) ++column;
  const int a = w.attribute;
  screen.WriteText(title, w.top + 1, column, a);
  screen.WriteText(std::string(static_cast<std::size_t>(w.width), static_cast<char>(205)),
                   w.top + 2, w.left + 1, a);
  screen.WriteText(Char(209), w.top, w.scroll_column(), a);
  for (int row = w.top + 1; row <= w.last_row(); ++row) {
    screen.WriteText(Char(179), row, w.scroll_column(), a);
  }
  screen.WriteText(Char(207), w.bottom, w.scroll_column(), a);
  screen.WriteText(Char(219), w.top + 1, w.button_column(), a);
  if (w.rows < model.count()) {
    screen.WriteText(Char(30), w.first_row(), w.button_column(), a);
    screen.WriteText(Char(31), w.last_row(), w.button_column(), a);
  }
}

// The hot keys as the search takes them: a one-character text an item.
struct HotKeys {
  std::string_view keys;
  std::size_t size() const { return keys.size(); }
  std::string_view operator[](std::size_t i) const { return keys.substr(i, 1); }
};

// Moves to the next item whose hot key matches `key`, wrapping to the first.
void JumpToHotKey(const MenuModel& model, const MenuWindow& w, int key, NavigationState& nav) {
  const int n = model.count();
  std::string pattern = Char(key);
  int found = 0;
  const int current = nav.current_item;
  if (current < n) {
    const HotKeys after{std::string_view(model.hot_keys).substr(static_cast<std::size_t>(current))};
    const int offset = ui::FindInList(after, n - current - 1, pattern);
    if (offset >= 0) found = current + 1 + offset;
  }
  if (found == 0) {
    const int offset = ui::FindInList(HotKeys{model.hot_keys}, n - 1, pattern);
    if (offset >= 0) found = offset + 1;
  }
  if (found == 0) return;
  nav.current_item = static_cast<std::int16_t>(found);
  nav.first_visible = static_cast<std::int16_t>(std::min(found, n - w.rows + 1));
}

// One showing of a menu, as its handlers need it.
struct MenuShowing {
  const MenuModel& model;
  const MenuWindow& w;
  const ui::ItemTexts& items;
  int level;
  bool empty;
};

// What an event leaves the menu's loop to do: go on, or return (the level
// has changed, or the shell ends with the ending).
struct AfterEvent {
  bool leave = false;
  std::optional<Ending> ending;
  static AfterEvent Leave(std::optional<Ending> ending = std::nullopt) {
    return {true, std::move(ending)};
  }
};

ui::SelectEvent Select(ShellContext& ctx, const MenuShowing& menu) {
  NavigationState& nav = ctx.state.nav;
  const MenuWindow& w = menu.w;
  ui::SelectRequest list{.items = menu.items,
                         .current = nav.current_item,
                         .top = nav.first_visible,
                         .rows = w.rows,
                         .row = w.first_row(),
                         .column = w.left + 1,
                         .normal = w.attribute,
                         .highlight = menu.empty ? w.attribute : kHighlight,
                         .idle_ticks = IdleTicks(ctx)};
  ctx.screen.MouseShow();
  const ui::SelectEvent got = ctx.selector.MenuSelect(list);
  ctx.screen.MouseHide();
  nav.current_item = list.current;
  nav.first_visible = list.top;
  nav.last_event = got.code;
  return got;
}

// While the windows are drawn again after a restart: the items, no bar.
void DrawWithoutHighlight(ui::Screen& screen, const MenuShowing& menu) {
  const MenuWindow& w = menu.w;
  const int shown = std::min<int>(w.rows, static_cast<int>(menu.items.size()));
  for (int k = 1; k <= shown; ++k) {
    screen.WriteText(menu.items[static_cast<std::size_t>(k - 1)], w.first_row() + k - 1, w.left + 1,
                     w.attribute);
  }
}

// A left press on the button column at `row`.
bool OnButton(const MenuWindow& w, const ui::SelectEvent& got, int row) {
  return got.code == ui::event::kLeftPress && got.column == w.button_column() && got.row == row;
}

// A press on a scroll arrow moves the view one item; held, it repeats every
// few ticks. True when the event was one.
bool OnScrollArrow(ShellContext& ctx, const MenuShowing& menu, const ui::SelectEvent& got) {
  NavigationState& nav = ctx.state.nav;
  const MenuWindow& w = menu.w;
  const auto n = static_cast<int>(menu.items.size());
  if (OnButton(w, got, w.last_row())) {
    if (nav.first_visible < n - w.rows + 1) ++nav.first_visible;
  } else if (OnButton(w, got, w.first_row())) {
    if (nav.first_visible >= 2) --nav.first_visible;
  } else {
    return false;
  }
  // Not slept through: the button's release, a key, Esc at the notice of a
  // terminal too small or a hang-up are seen at once.
  ctx.screen.WaitTicks(kScrollTicks);
  return true;
}

// Enter or a double click on the current item: a note, a submenu or a launch.
AfterEvent Confirm(ShellContext& ctx, const MenuShowing& menu) {
  NavigationState& nav = ctx.state.nav;
  const int level = menu.level;
  const int item_line = menu.model.item_lines[static_cast<std::size_t>(nav.current_item - 1)];
  const CourseChoice choice = ChooseCourse(ctx.state.menu, item_line);
  switch (choice.course) {
    case Course::kNothingToRun:
      nav.nothing_to_run = true;
      NothingToRunNote(ctx);
      return {};
    case Course::kSubmenu:
      if (level >= kMaxLevels) {
        nav.nothing_to_run = true;
        ShowNote(ctx, kTooDeep);
        return {};
      }
      nav.levels[static_cast<std::size_t>(level)].chosen_item = nav.current_item;
      nav.current_level = static_cast<std::int16_t>(level + 1);
      nav.levels[static_cast<std::size_t>(level + 1)].header_line =
          static_cast<std::int16_t>(choice.submenu_header);
      nav.nothing_to_run = false;
      return AfterEvent::Leave();
    case Course::kDirect:
    case Course::kBatch:
      break;
  }
  // Cutting the list would run a different job than the file says.
  if (choice.too_many_commands) {
    nav.nothing_to_run = true;
    ShowNote(ctx, kTooLong);
    return {};
  }
  std::optional<Ending> ending = Launch(ctx, choice);
  if (!ending) return {};  // a locked session stays at the item
  RecordLaunch(ctx, menu.model, item_line, choice, *ending);
  return AfterEvent::Leave(std::move(ending));
}

// Long enough without a key or a click: every window down to the main menu
// closes (a menu behind a password asks it again when entered again) and the
// main menu shows from its first item, for whoever comes next.
AfterEvent IdleReturn(ShellContext& ctx, int level) {
  NavigationState& nav = ctx.state.nav;
  for (int closing = level; closing >= 2; --closing) {
    ctx.windows.Close(closing);
    nav.levels[static_cast<std::size_t>(closing)].chosen_item = 1;
  }
  nav.levels[1].chosen_item = 1;
  nav.current_level = 1;
  nav.main_window = true;
  nav.last_event = platform::key::kEsc;  // the main menu is not read afresh
  return AfterEvent::Leave();
}

// Esc or the close box: the exit question from the main menu, else one level
// up. The level left starts from its first item next time; below level 2
// the parent's window is closed too, to be opened afresh with its menu.
AfterEvent Back(ShellContext& ctx, int level) {
  NavigationState& nav = ctx.state.nav;
  nav.last_event = platform::key::kEsc;
  if (level == 1) {
    nav.current_level = 1;
    if (auto ending = ExitQuestion(ctx)) return AfterEvent::Leave(std::move(ending));
    return {};
  }
  nav.current_level = static_cast<std::int16_t>(level - 1);
  if (nav.current_level == 1) nav.main_window = true;
  ctx.windows.Close(level);
  nav.levels[static_cast<std::size_t>(level)].chosen_item = 1;
  if (nav.current_level >= 2) ctx.windows.Close(nav.current_level);
  return AfterEvent::Leave();
}

}  // namespace

MenuWindow WindowFor(const MenuModel& model, bool colour) {
  MenuWindow w;
  const int n = std::max<int>(model.count(), 1);
  w.top = model.top;
  w.left = model.left;
  w.width = model.width;
  w.bottom = std::min(w.top + n + 3, kLastMenuRow);
  w.right = w.left + w.width + 3;
  if (w.right > kLastColumn) {
    w.left -= w.right - kLastColumn;
    w.right = kLastColumn;
  }
  // A negative left column in the file would put the window off the screen.
  if (w.left < 1) {
    w.right += 1 - w.left;
    w.left = 1;
  }
  w.rows = w.bottom - w.top - 3;
  w.attribute = colour ? (model.attribute & 0xFF) : kMonochromeAttribute;
  return w;
}

void NothingToRunNote(ShellContext& ctx) {
  ShowNote(ctx, kNothingToRun);
}

std::optional<Ending> ExitQuestion(ShellContext& ctx) {
  ui::Screen& screen = ctx.screen;
  const bool colour = Colour(ctx);
  const int a = colour ? 9 : kMonochromeAttribute;
  ctx.windows.Open(kExitLevel, kExitRect, a);
  screen.WriteText("Exit Menu", 11, 36, 2);
  screen.WriteText(std::string(9, static_cast<char>(205)), 12, 36, 9);
  screen.WriteText(Char(209), 10, 45, a);
  for (int row = 11; row <= 14; ++row) screen.WriteText(Char(179), row, 45, a);
  screen.WriteText(Char(207), 15, 45, a);
  screen.WriteText(Char(219), 11, 46, a);

  static constexpr std::array<std::string_view, 2> kChoices = {"   NO    ", "   YES   "};
  const ui::ItemTexts choices(kChoices);
  ui::SelectRequest list{.items = choices,
                         .current = 2,
                         .top = 1,
                         .rows = 2,
                         .row = 13,
                         .column = 36,
                         .normal = colour ? 14 : kMonochromeAttribute,
                         .highlight = colour ? 110 : kHighlight,
                         .idle_ticks = IdleTicks(ctx)};
  for (;;) {
    list.top = 1;
    screen.MouseShow();
    const ui::SelectEvent got = ctx.selector.MenuSelect(list);
    screen.MouseHide();
    const int event = got.code;
    const int choice = list.current;
    const bool confirmed = event == platform::key::kEnter || event == ui::event::kDoubleClick;
    if (confirmed && choice == 2) {
      if (ExitPasswordCheck(ctx)) {
        RecordLeave(ctx);
        screen.ClearScreen();
        return Ending{};
      }
      ctx.windows.Close(kExitLevel);
      return std::nullopt;
    }
    if (event == ui::event::kIdle) {  // left open: the main menu from its first item
      ctx.windows.Close(kExitLevel);
      ctx.state.nav.current_level = 1;
      ctx.state.nav.current_item = 1;
      ctx.state.nav.first_visible = 1;
      return std::nullopt;
    }
    const bool close_box = event == ui::event::kLeftPress && got.row == 11 && got.column == 46;
    if ((confirmed && choice == 1) || event == platform::key::kEsc || close_box) {
      ctx.windows.Close(kExitLevel);
      ctx.state.nav.current_level = 1;
      return std::nullopt;
    }
  }
}

std::optional<Ending> ShowMenu(ShellContext& ctx) {
  NavigationState& nav = ctx.state.nav;
  const MenuModel model =
      BuildMenu(ctx.state.menu, nav.levels[static_cast<std::size_t>(nav.current_level)].header_line,
                nav.current_level, nav.last_event == platform::key::kEsc, ctx.state.passwords);
  nav.current_header = static_cast<std::int16_t>(model.header_line);
  return ShowMenu(ctx, model);
}

std::optional<Ending> ShowMenu(ShellContext& ctx, const MenuModel& model) {
  NavigationState& nav = ctx.state.nav;
  const int level = nav.current_level;
  nav.current_item = nav.levels[static_cast<std::size_t>(level)].chosen_item;
  const MenuWindow w = WindowFor(model, Colour(ctx));
  if (!(level == 1 && nav.main_window)) {
    ctx.windows.Open(level, {w.top, w.left, w.bottom, w.right}, w.attribute);
  }
  DrawMenuFrame(ctx.screen, model, w);
  nav.first_visible = 1;

  // A menu without items shows one empty row that nothing can choose.
  const bool empty = model.count() == 0;
  static constexpr std::array<std::string_view, 1> kNoItems = {""};
  std::string shown;  // the text made last
  const ui::ItemTexts items =
      empty ? ui::ItemTexts(kNoItems) : model.SelectorTexts(ctx.state.menu, shown);
  const MenuShowing menu{model, w, items, level, empty};

  for (;;) {
    if (nav.resume) {
      DrawWithoutHighlight(ctx.screen, menu);
      return std::nullopt;
    }
    const ui::SelectEvent got = Select(ctx, menu);
    const int event = got.code;
    if (OnScrollArrow(ctx, menu, got)) continue;
    AfterEvent after;
    if (event == platform::key::kEnter || event == ui::event::kDoubleClick) {
      if (!empty) after = Confirm(ctx, menu);
    } else if (event == platform::key::kEsc || OnButton(w, got, w.top + 1)) {
      after = Back(ctx, level);
    } else if (event == ui::event::kIdle) {
      after = IdleReturn(ctx, level);
    } else if (event >= 33 && event <= 254 && !empty) {
      JumpToHotKey(model, w, event, nav);
    }
    if (after.leave) return std::move(after.ending);
  }
}

Ending NavigationLoop(ShellContext& ctx) {
  NavigationState& nav = ctx.state.nav;
  for (;;) {
    const MenuModel model = BuildMenu(
        ctx.state.menu, nav.levels[static_cast<std::size_t>(nav.current_level)].header_line,
        nav.current_level, nav.last_event == platform::key::kEsc, ctx.state.passwords);
    nav.current_header = static_cast<std::int16_t>(model.header_line);
    if (!MenuPasswordCheck(ctx, model.menu_password)) continue;
    if (auto ending = ShowMenu(ctx, model)) return *ending;
  }
}

}  // namespace quiln::shell
