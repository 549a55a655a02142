// The restart state file: written at a launch, read back on RESTART, then the
// stack of menus redrawn. A state that no longer fits the menu file is
// treated like a changed menu file, never used to index past the tables.
#include "shell/restart.h"

#include <array>
#include <optional>
#include <string_view>
#include <utility>

#include "services/dos_files.h"
#include "services/textfile.h"
#include "services/whole_file_reader.h"
#include "shell/command_line.h"
#include "shell/menu_model.h"
#include "shell/navigation.h"
#include "shell/screen_header.h"
#include "shell/signature.h"
#include "shell/startup.h"

namespace quiln::shell {

namespace {

constexpr int kErrorBoxWidth = 50;
constexpr int kNoteWidth = 52;

constexpr std::array<std::string_view, 8> kMissingLines = {
    "ERROR     ERROR     ERROR     ERROR     ERROR    ",
    "The 'Restart' file cannot be located.  Further   ",
    "program execution is not possible.               ",
    "                                                 ",
    "This is usually caused when QUILLON cannot find  ",
    "the original directory that it started from.     ",
    "                                                 ",
    "Try to correct the problem and try again.        ",
};
constexpr std::array<std::string_view, 4> kModifiedLines = {
    "NOTE     NOTE     NOTE     NOTE     NOTE     NOTE  ",
    "The menu has been modified. I will restart you from",
    " the main menu.                                    ",
    "Press any key to continue ....                     ",
};

template <std::size_t N>
constexpr bool AllOfLength(const std::array<std::string_view, N>& lines, std::size_t length) {
  for (auto line : lines)
    if (line.size() != length) return false;
  return true;
}
static_assert(AllOfLength(kMissingLines, 49));
static_assert(AllOfLength(kModifiedLines, 51));

template <std::size_t N>
std::string RunTogether(const std::array<std::string_view, N>& lines) {
  std::string text;
  for (auto line : lines) text += line;
  return text;
}

// Shows a box at row 3 until a key is pressed, then takes it away.
void ShowBoxUntilKey(ShellContext& ctx, const std::string& text, int width) {
  ctx.screen.SetCursor(3, 1);
  ctx.box.MessageBox(text, width, ctx.state.startup.colours);
  ctx.screen.ReadKey();
  ctx.box.MessageBox("", 0, ctx.state.startup.colours);
}

void MenuModifiedNote(ShellContext& ctx) {
  FillDesktop(ctx.screen);
  DrawHeader(ctx.screen, ctx.clock.today());
  ShowBoxUntilKey(ctx, MenuModifiedText(), kNoteWidth);
}

// The main menu with its first item. The rest of the level stack stays as
// read: a submenu entered later starts on the item it held.
void BackToMainMenu(NavigationState& nav) {
  nav.levels[1] = LevelEntry{1, 1};
  nav.current_level = 1;
  nav.current_item = 1;
  nav.current_header = 1;
  nav.resume = false;
}

Ending PastEnd(const std::string& name) {
  return Ending{1, "quiln: " + services::ErrorText(services::dos::kPastEnd) + " (" + name + ")", "",
                ""};
}

// The whole file through a descriptor that was checked to be this user's
// own; nullopt with `untrusted` saying why when it is not or cannot be
// read, or with `missing` when nothing at all lies under the name.
std::optional<std::string> ReadOwnFile(platform::Files& files, const std::string& path,
                                       std::string& untrusted, bool& missing) {
  platform::OwnFileFault fault = platform::OwnFileFault::kNone;
  auto handle = files.open_own_file(path, fault);
  missing = handle.error == platform::OsError::kNotFound;
  if (!handle.ok()) {
    untrusted = fault != platform::OwnFileFault::kNone
                    ? platform::OwnFileFaultText(fault)
                    : services::ErrorText(services::CodeFor(handle.error));
    return std::nullopt;
  }
  // A state file is a few dozen bytes; a huge one is not this session's.
  constexpr std::size_t kMaxStateFile = 1 << 16;
  auto all = files.read_all(handle.value, kMaxStateFile);
  files.close(handle.value);
  if (!all.ok()) {
    untrusted = all.error == platform::OsError::kTooLarge ? "it is far larger than a restart file"
                                                          : "it cannot be read";
    return std::nullopt;
  }
  return std::move(all.value);
}

// The error box, then the end: there is nothing to resume.
Ending MissingStateFile(ShellContext& ctx, const std::string& name) {
  ShowBoxUntilKey(ctx, MissingStateFileText(), kErrorBoxWidth);
  const auto cwd = ctx.dos.files().current_directory();
  return Ending{1,
                "quiln: the restart file " + name + " is not in " +
                    (cwd.ok() ? cwd.value : std::string("the current directory")),
                "", ""};
}

// The saved state taken on its menu file: resumed when the file is as it
// was at the launch and the level fits the stack, else the note and the
// main menu.
std::optional<Ending> TakeSavedState(ShellContext& ctx, const StateFile& saved) {
  ShellState& state = ctx.state;
  NavigationState& nav = state.nav;
  const MenuFileChoice file =
      ApplyMenuExtension(ctx.dos, saved.menu_file, ctx.handoff.session_menu_path());
  if (!file.exists) return NotFoundEnding(file);
  state.startup.menu_file = file.name;
  state.startup.menu_path = file.path;

  if (saved.level_fits) nav.levels = saved.levels;
  // The signature and the line table come from one read of the file.
  ReadMenuFile(ctx);
  if (!saved.level_fits || state.startup.signature != saved.signature) {
    MenuModifiedNote(ctx);
    BackToMainMenu(nav);
    return std::nullopt;
  }
  nav.current_level = saved.level;
  nav.current_header = saved.header;
  nav.current_item = saved.item;
  nav.resume = true;
  return std::nullopt;
}

}  // namespace

// Both launch names go (whatever lies under them now), then the note and the
// main menu of the session's menu file. Without a host that names the
// session's menu there is no menu to fall back on: the shell ends.
std::optional<Ending> DistrustedStateFile(ShellContext& ctx, const std::string& base_name,
                                          const std::string& found, const std::string& why) {
  ctx.dos.files().remove(found);
  ctx.dos.files().remove(ctx.dos.Resolve(base_name + ".BAT"));
  const std::optional<std::string> session_menu = ctx.handoff.session_menu();
  const std::string report = "quiln: the restart file " + found + " was not used (" + why + ")";
  if (!session_menu) return Ending{1, report + "; start quiln on its menu file again", "", ""};
  const MenuFileChoice file = ApplyMenuExtension(ctx.dos, *session_menu);
  if (!file.exists) return NotFoundEnding(file);
  ctx.state.startup.menu_file = file.name;
  ctx.state.startup.menu_path = file.path;
  ReadMenuFile(ctx);
  MenuModifiedNote(ctx);
  ctx.state.nav.levels = {};  // nothing of the distrusted file is kept
  BackToMainMenu(ctx.state.nav);
  return std::nullopt;
}

std::string MissingStateFileText() {
  return RunTogether(kMissingLines);
}
std::string MenuModifiedText() {
  return RunTogether(kModifiedLines);
}

std::int16_t WriteRestartFile(ShellContext& ctx, const std::string& base_name,
                              std::string* written) {
  const std::string name = base_name + ".DAT";
  const NavigationState& nav = ctx.state.nav;
  // Built whole and written at once: one system call, not one a line.
  std::string text = services::IntegerLine(nav.current_level);
  text += services::IntegerLine(nav.current_header);
  text += ctx.state.startup.menu_file + "\r\n";
  text += services::IntegerLine(nav.current_item);
  text += ctx.state.startup.signature + "\r\n";
  for (int k = 1; k <= nav.current_level && k <= kMaxLevels; ++k) {
    text += services::IntegerLine(nav.levels[static_cast<std::size_t>(k)].header_line);
    text += services::IntegerLine(nav.levels[static_cast<std::size_t>(k)].chosen_item);
  }
  services::TextFileWriter writer(ctx.dos, name);
  const bool created = writer.ok();
  const std::int16_t code = writer.CloseAfter(text);
  if (code != 0 && created) services::DeleteFile(ctx.dos, name);
  if (written != nullptr) *written = writer.written();
  return code;
}

std::optional<StateFile> ParseStateFile(std::string_view bytes) {
  services::TextFileReader reader{std::string(bytes)};
  StateFile saved;
  const auto level = reader.ReadInteger();
  const auto header = reader.ReadInteger();
  auto menu_file = reader.ReadLine();
  const auto item = reader.ReadInteger();
  auto signature = reader.ReadLine();
  if (!level || !header || !menu_file || !item || !signature) return std::nullopt;
  saved.level = *level;
  saved.header = *header;
  saved.menu_file = std::move(*menu_file);
  saved.item = *item;
  saved.signature = std::move(*signature);
  // A level outside the stack is never used to index it.
  saved.level_fits = *level >= 1 && *level <= kMaxLevels;
  for (int k = 1; saved.level_fits && k <= *level; ++k) {
    const auto h = reader.ReadInteger();
    const auto c = reader.ReadInteger();
    if (!h || !c) return std::nullopt;
    saved.levels[static_cast<std::size_t>(k)] = LevelEntry{*h, *c};
  }
  return saved;
}

std::optional<Ending> ReadRestartFile(ShellContext& ctx, const std::string& base_name) {
  const std::string name = base_name + ".DAT";

  // Anyone who may write the directory could have put a file of theirs
  // under the name while the item ran: only the one this user wrote, that no
  // one else can have changed, is read. Any other (a link, dangling or not,
  // included) is handled like a changed menu, on the session's own menu.
  // The name as written first; only when nothing is there, as resolved.
  std::string found = name;
  std::string untrusted;
  bool missing = false;
  auto own = ReadOwnFile(ctx.dos.files(), found, untrusted, missing);
  if (missing) {
    found = ctx.dos.Resolve(name);
    if (found != name) own = ReadOwnFile(ctx.dos.files(), found, untrusted, missing);
  }
  if (missing) return MissingStateFile(ctx, name);
  if (!own) return DistrustedStateFile(ctx, base_name, found, untrusted);
  // The user's own file may still be one an item wrote, naming the session's
  // menu with another level (past that level's password): only the bytes
  // the host kept from this session's launch are taken.
  if (const auto expected = ctx.handoff.expected_state_file(); expected && *own != *expected)
    return DistrustedStateFile(ctx, base_name, found, "it is not the one this session wrote");
  const std::optional<StateFile> saved = ParseStateFile(*own);
  if (!saved) return PastEnd(name);

  // A state file of this user's may still come from another session (or
  // name a menu file someone else controls): the session's menu is the one
  // its host started it on.
  const std::optional<std::string> session_menu = ctx.handoff.session_menu();
  if (session_menu && saved->menu_file != *session_menu) {
    return DistrustedStateFile(ctx, base_name, found,
                               "it names " + saved->menu_file + ", not the session's menu file");
  }

  // The files found without regard to case are the ones read and run. They
  // go once the menus are drawn: nothing reads them again, and the host
  // removes them itself should this run die first.
  // The layer's error code is left as the run had it then.
  AtFirstKey(ctx, [&dos = ctx.dos, name, batch = base_name + ".BAT"] {
    const std::int16_t code = dos.last_error();
    services::DeleteFile(dos, dos.Resolve(name));
    services::DeleteFile(dos, dos.Resolve(batch));
    dos.set_error(code);
  });

  return TakeSavedState(ctx, *saved);
}

bool StateFitsMenu(const ShellState& state) {
  const NavigationState& nav = state.nav;
  const MenuLines& menu = state.menu;
  if (nav.current_level < 1 || nav.current_level > kMaxLevels) return false;
  Passwords scratch = state.passwords;  // reading headers here must not set them
  for (int k = 1; k <= nav.current_level; ++k) {
    const LevelEntry& entry = nav.levels[static_cast<std::size_t>(k)];
    // Any line may head a submenu: the reference search takes the first line
    // that holds its text, "%" line or not.
    if (!menu.has(entry.header_line)) return false;
    const int item = k == nav.current_level ? nav.current_item : entry.chosen_item;
    const MenuModel model = BuildMenu(menu, entry.header_line, k, false, scratch);
    if (item < 1 || item > model.count()) return false;
  }
  return nav.current_header == nav.levels[static_cast<std::size_t>(nav.current_level)].header_line;
}

std::optional<Ending> Resume(ShellContext& ctx) {
  NavigationState& nav = ctx.state.nav;
  if (!StateFitsMenu(ctx.state)) {
    MenuModifiedNote(ctx);
    BackToMainMenu(nav);
    return std::nullopt;
  }
  const std::int16_t saved = nav.current_level;
  nav.skip_password = true;
  for (int k = 1; k <= saved; ++k) {
    nav.current_level = static_cast<std::int16_t>(k);
    if (auto ending = ShowMenu(ctx)) return ending;
  }
  ctx.windows.Close(saved);
  nav.resume = false;
  nav.current_level = saved;
  return std::nullopt;
}

}  // namespace quiln::shell
