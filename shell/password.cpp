// Passwords: the row-25 prompt and the comparisons. Comparisons run over the
// whole text so their time tells nothing about how much of an entry matched.
#include "shell/password.h"

#include <algorithm>

#include "platform/input.h"
#include "services/text_ops.h"
#include "shell/audit_events.h"
#include "ui/window_stack.h"

namespace quiln::shell {
namespace {

constexpr int kPromptRow = 25;

bool SameBytes(std::string_view a, std::string_view b) {
  unsigned diff = a.size() == b.size() ? 0U : 1U;
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

void StepBack(ShellContext& ctx) {
  NavigationState& nav = ctx.state.nav;
  nav.current_level = static_cast<std::int16_t>(nav.current_level - 1);
  nav.last_event = platform::key::kEsc;
  if (nav.current_level <= 1) {
    nav.current_level = 1;
    nav.main_window = true;
    return;
  }
  nav.levels[static_cast<std::size_t>(nav.current_level)].chosen_item = 1;
  ctx.windows.Close(nav.current_level);
}

// The next key, typed ahead or waited for; mouse events are dropped. Only
// the prompt's first key discards type-ahead: a fast typist or a slow link
// delivers several keys at once, and each of them is part of the entry.
int NextKey(ui::Screen& screen) {
  for (;;) {
    if (screen.KeyWaiting()) return screen.TakeKey();
    if (screen.MouseEventWaiting()) {
      screen.ReadMouse();
      continue;
    }
    screen.WaitEvent();
  }
}

// Reads and drops every key and mouse event that has come in.
void DropInput(ui::Screen& screen) {
  while (screen.KeyWaiting()) screen.TakeKey();
  while (screen.MouseEventWaiting()) screen.ReadMouse();
}

// A refused entry costs a pause before the next is taken, so guesses come
// slowly however fast they are typed or sent; what comes in meanwhile is
// read and dropped, so none of it waits to become the next entry.
void PauseAfterRefusal(ShellContext& ctx) {
  ui::Screen& screen = ctx.screen;
  int& in_a_row = ctx.state.passwords.refused_in_a_row;
  in_a_row = std::min(in_a_row + 1, 1000);
  const std::uint32_t end = screen.TickCount() + RefusalPauseTicks(in_a_row);
  // Waited for on the terminal, not slept through: a hang-up meanwhile ends
  // the shell at once, as it does at the menu.
  DropInput(screen);
  while (screen.WaitEventUntil(end)) DropInput(screen);
}

// Asks for the password of `prompt` ("menu" or "exit") and tells whether the
// entry opens: the stored password or the master password. A refusal (not an
// entry left with Esc) goes to the audit trail and costs the pause.
bool PasswordOpens(ShellContext& ctx, const std::string& stored, std::string_view prompt) {
  PasswordEntry entry = AskPassword(ctx);
  const bool opens =
      !entry.cancelled && (MatchesPassword(entry.text, stored) || MatchesMaster(ctx, entry.text));
  WipeText(entry.text);
  if (opens) ctx.state.passwords.refused_in_a_row = 0;
  if (!opens && !entry.cancelled) {
    RecordRefusedPassword(ctx, prompt);
    PauseAfterRefusal(ctx);
  }
  return opens;
}

}  // namespace

void WipeText(std::string& text) {
  volatile char* p = text.data();
  for (std::size_t i = 0; i < text.size(); ++i) p[i] = '\0';
  text.clear();
}

PasswordEntry AskPassword(ShellContext& ctx) {
  ui::Screen& screen = ctx.screen;
  screen.SetCursor(kPromptRow, 3);
  screen.PrintText("Password :");
  screen.SetCursor(kPromptRow, 14);
  screen.SetCursorVisible(true);  // where the entry goes, until the first key
  screen.SetPromptAtCursor(true);

  PasswordEntry entry;
  int key = 0;
  for (bool first = true;; first = false) {
    key = first ? screen.ReadKey() : NextKey(screen);
    if (key == platform::key::kEnter || key == platform::key::kEsc) break;
    if (key == platform::key::kBackspace && !entry.text.empty()) {
      entry.text.back() = '\0';
      entry.text.pop_back();
      const int column = screen.cursor().col;
      screen.SetCursor(kPromptRow, column - 1);
      screen.PrintText(std::string_view("\0", 1));
      screen.SetCursor(kPromptRow, column - 1);
    }
    screen.SetCursorVisible(false);
    if (key >= 32) {
      screen.PrintText("*");
      entry.text.push_back(static_cast<char>(key));
      for (char& c : entry.text) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      }
      if (entry.text.size() >= kMaxPasswordEntry) {
        entry.text.resize(kMaxPasswordEntry);
        key = platform::key::kEnter;
        break;
      }
    }
  }
  screen.SetCursorVisible(false);
  screen.SetCursor(kPromptRow, 1);
  screen.PrintText(std::string(70, ' '));
  screen.SetPromptAtCursor(false);

  const std::string_view trimmed = services::TrimText(entry.text);
  std::string kept(trimmed);
  WipeText(entry.text);
  entry.text = std::move(kept);
  if (key == platform::key::kEsc) {
    WipeText(entry.text);
    entry.cancelled = true;
    StepBack(ctx);
  }
  return entry;
}

bool MatchesPassword(std::string_view entry, std::string_view stored) {
  std::string upper = services::UpperAscii(stored);
  const bool same = SameBytes(entry, upper);
  WipeText(upper);
  return same;
}

bool MatchesMaster(const ShellContext& ctx, std::string_view entry) {
  if (entry.empty()) return false;
  const Passwords& passwords = ctx.state.passwords;
  if (passwords.master_field_present) {
    const std::string& master = passwords.master.value_or("");
    return !master.empty() && MatchesPassword(entry, master);
  }
  const auto& hash = ctx.settings.master_password_hash;
  if (!hash || hash->empty() || ctx.hasher == nullptr) return false;
  // A user's own settings file must not give a way past passwords that an
  // administrator's menu file sets.
  if (ctx.settings.users_own_file && !ctx.dos.files().owned_by_user(ctx.state.startup.menu_path))
    return false;
  return ctx.hasher->verify(entry, *hash);
}

std::uint32_t RefusalPauseTicks(int refused_in_a_row) {
  const int shift = std::clamp(refused_in_a_row - 1, 0, 3);
  const std::uint64_t seconds = std::uint64_t{1} << shift;
  // 1193182 / 65536 ticks a second, rounded up: never a shorter pause.
  return static_cast<std::uint32_t>((seconds * 1193182 + 65535) / 65536);
}

bool MenuPasswordCheck(ShellContext& ctx, const std::string& menu_password) {
  NavigationState& nav = ctx.state.nav;
  bool counts =
      !menu_password.empty() && nav.current_level > 1 && nav.last_event != platform::key::kEsc;
  if (nav.skip_password) {
    counts = false;
    nav.skip_password = false;
  }
  if (!counts) return true;
  return PasswordOpens(ctx, menu_password, "menu");
}

bool ExitPasswordCheck(ShellContext& ctx) {
  const std::string& exit_password = ctx.state.passwords.exit;
  if (exit_password.empty()) return true;
  return PasswordOpens(ctx, exit_password, "exit");
}

}  // namespace quiln::shell
