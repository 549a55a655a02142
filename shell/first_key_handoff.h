// The hand-off and the keyboard as one run sees them: what need not come
// before the first frame (the session's facts for the host, the removal of
// the restart's files) is done just before the first key is taken or waited
// for, in the order it was asked for, so that the frame goes out first.
// Owns only the work held meanwhile; the keys, the device and the channel
// stay the wrapped objects'.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/handoff.h"
#include "platform/input.h"

namespace quiln::shell {

class FirstKeyHandoff final : public platform::KeyHandoff, public platform::Input {
 public:
  FirstKeyHandoff(platform::KeyHandoff& handoff, platform::Input& input)
      : handoff_(handoff), input_(input) {}
  // Work still held is done now: the host must have the facts and the
  // files must go whatever ended the run.
  ~FirstKeyHandoff() override;
  FirstKeyHandoff(const FirstKeyHandoff&) = delete;
  FirstKeyHandoff& operator=(const FirstKeyHandoff&) = delete;

  // Held until a key or mouse event is next taken or waited for, or
  // anything else is told.
  void AtFirstKey(std::function<void()> work) { held_.push_back(std::move(work)); }
  void tell_session(const platform::SessionFacts& facts) override;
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
  void DoHeld();

  platform::KeyHandoff& handoff_;
  platform::Input& input_;
  std::vector<std::function<void()>> held_;
  std::uint8_t buttons_ = 0;  // as the mouse was last read
};

}  // namespace quiln::shell
