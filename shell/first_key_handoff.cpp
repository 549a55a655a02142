// Work held until the first key is taken or waited for. A look at whether
// one waits (the selector's, before it draws) takes none.
#include "shell/first_key_handoff.h"

#include <utility>

namespace quiln::shell {

FirstKeyHandoff::~FirstKeyHandoff() {
  DoHeld();
}

void FirstKeyHandoff::DoHeld() {
  // Taken out first: what a held step does may come back here.
  std::vector<std::function<void()>> held;
  held.swap(held_);
  for (auto& work : held) work();
}

void FirstKeyHandoff::tell_session(const platform::SessionFacts& facts) {
  AtFirstKey([this, facts] { handoff_.tell_session(facts); });
}

void FirstKeyHandoff::tell_launch(std::string_view base_name, std::string_view state_file) {
  DoHeld();
  handoff_.tell_launch(base_name, state_file);
}

bool FirstKeyHandoff::stuff(std::string_view text) {
  DoHeld();
  return handoff_.stuff(text);
}

bool FirstKeyHandoff::key_waiting() {
  return input_.key_waiting();
}

int FirstKeyHandoff::take_key() {
  DoHeld();
  return input_.take_key();
}

void FirstKeyHandoff::discard_keys() {
  DoHeld();
  input_.discard_keys();
}

bool FirstKeyHandoff::mouse_present() {
  return input_.mouse_present();
}

bool FirstKeyHandoff::mouse_event_waiting() {
  return input_.mouse_event_waiting();
}

platform::MouseStatus FirstKeyHandoff::read_mouse() {
  // With no event to apply and no button held, this is a look: the
  // selector takes one before its first wait.
  if (buttons_ != 0 || input_.mouse_event_waiting()) DoHeld();
  const platform::MouseStatus status = input_.read_mouse();
  buttons_ = status.buttons;
  return status;
}

void FirstKeyHandoff::wait_event() {
  DoHeld();
  input_.wait_event();
}

void FirstKeyHandoff::wait_event_for(int ms) {
  DoHeld();
  input_.wait_event_for(ms);
}

}  // namespace quiln::shell
