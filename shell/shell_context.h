// What every step of the menu shell works with: its state and the services it
// draws, reads and writes through. Built once per run by the shell's top level.
#pragma once

#include <functional>
#include <utility>

#include "platform/clock.h"
#include "platform/handoff.h"
#include "platform/password_hash.h"
#include "services/audit.h"
#include "services/dos_files.h"
#include "services/settings.h"
#include "shell/first_key_handoff.h"
#include "shell/shell_state.h"
#include "ui/menu_select.h"
#include "ui/message_box.h"
#include "ui/screen.h"
#include "ui/window_stack.h"

namespace quiln::shell {

struct ShellContext {
  ShellState& state;
  ui::Screen& screen;
  ui::WindowManager& windows;
  ui::MessageBoxer& box;
  ui::MenuSelector& selector;
  services::DosFiles& dos;
  platform::Clock& clock;
  platform::KeyHandoff& handoff;
  const services::Settings& settings;
  // Verifies the default master password's hash; without one no hash matches.
  const platform::PasswordHasher* hasher = nullptr;
  // Where launches, refused passwords and leaves are recorded (none: nowhere).
  services::AuditTrail* audit = nullptr;
  // Where work that need not come before the first frame waits for the
  // first key (none: it is done at once).
  FirstKeyHandoff* first_key = nullptr;
};

// `work` at the first key when the run holds such work, else now.
inline void AtFirstKey(ShellContext& ctx, std::function<void()> work) {
  if (ctx.first_key != nullptr) {
    ctx.first_key->AtFirstKey(std::move(work));
  } else {
    work();
  }
}

}  // namespace quiln::shell
