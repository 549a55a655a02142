// The hand-off and the keyboard as one run sees them: the session's facts
// reach the host just before the first key is taken or waited for, rather than as the
// shell learns them, so that the first frame goes out before the host is
// woken to read them. Owns only the facts held meanwhile; the keys, the
// device and the channel stay the wrapped objects'.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/handoff.h"
#include "platform/input.h"

namespace quiln::shell {

class FirstKeyHandoff final : public platform::KeyHandoff, public platform::Input {
 public:
  FirstKeyHandoff(platform::KeyHandoff& handoff, platform::Input& input)
      : handoff_(handoff), input_(input) {}
  // Facts still held go now: the host must have them whatever ended the run.
  ~FirstKeyHandoff() override;
  FirstKeyHandoff(const FirstKeyHandoff&) = delete;
  FirstKeyHandoff& operator=(const FirstKeyHandoff&) = delete;

  // Held until a key or mouse event is next taken or waited for, or
  // anything else is told.
  void tell_session(const platform::SessionFacts& facts) override { held_ = facts; }
  void tell_launch(std::string_view base_name, std::string_view state_file) override;
  bool stuff(std::string_view text) override;
  std::optional<std::string> session_menu() const override { return handoff_.session_menu(); }
  std::optional<std::string> expected_state_file() const override {
    return handoff_.expected_state_file();
  }
  std::string session_menu_path() const override { return handoff_.session_menu_path(); }

  bool key_waiting() override;
  int take_key() override;
  void discard_keys() override;
  bool mouse_present() override;
  bool mouse_event_waiting() override;
  platform::MouseStatus read_mouse() override;
  void wait_event() override;
  void wait_event_for(int ms) override;
  void allow_leaving(bool allowed) override { input_.allow_leaving(allowed); }
  std::string leave_request() override { return input_.leave_request(); }

 private:
  void TellHeld();

  platform::KeyHandoff& handoff_;
  platform::Input& input_;
  std::optional<platform::SessionFacts> held_;
  std::uint8_t buttons_ = 0;  // as the mouse was last read
};

}  // namespace quiln::shell
