// Facts held for the host until the first key is taken or waited for. A
// look at whether one waits (the selector's, before it draws) takes none.
#include "shell/first_key_handoff.h"

#include <utility>

namespace quiln::shell {

FirstKeyHandoff::~FirstKeyHandoff() {
  TellHeld();
}

void FirstKeyHandoff::TellHeld() {
  if (!held_) return;
  const platform::SessionFacts facts = std::move(*held_);
  held_.reset();
  handoff_.tell_session(facts);
}

void FirstKeyHandoff::tell_launch(std::string_view base_name, std::string_view state_file) {
  TellHeld();
  handoff_.tell_launch(base_name, state_file);
}

bool FirstKeyHandoff::stuff(std::string_view text) {
  TellHeld();
  return handoff_.stuff(text);
}

bool FirstKeyHandoff::key_waiting() {
  return input_.key_waiting();
}

int FirstKeyHandoff::take_key() {
  TellHeld();
  return input_.take_key();
}

void FirstKeyHandoff::discard_keys() {
  TellHeld();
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
  if (buttons_ != 0 || input_.mouse_event_waiting()) TellHeld();
  const platform::MouseStatus status = input_.read_mouse();
  buttons_ = status.buttons;
  return status;
}

void FirstKeyHandoff::wait_event() {
  TellHeld();
  input_.wait_event();
}

void FirstKeyHandoff::wait_event_for(int ms) {
  TellHeld();
  input_.wait_event_for(ms);
}

}  // namespace quiln::shell
