// The key hand-off of the menu shell child on POSIX: the write end of the
// type-ahead pipe that the command host named in one environment variable.
// Owns that descriptor and the text kept for it; reading the text is the
// host's business (posix_process).
#pragma once

#include <string>
#include <string_view>

#include "platform/handoff.h"

namespace quiln::platform {

// The variable naming the channel's descriptor; only the menu shell child
// started by the host receives it.
inline constexpr const char* kTypeaheadVariable = "QUILN_TYPEAHEAD_FD";

class PosixHandoff final : public KeyHandoff {
 public:
  // Takes the channel the environment names, when it is a pipe open for
  // writing, and removes the variable so that nothing started later sees it.
  static PosixHandoff FromEnvironment();

  explicit PosixHandoff(int fd = -1);  // takes the descriptor; -1 for none
  PosixHandoff(PosixHandoff&& other) noexcept;
  PosixHandoff& operator=(PosixHandoff&& other) noexcept;
  ~PosixHandoff() override;  // closes the channel without writing

  bool connected() const { return fd_ >= 0; }
  // Keeps `text` for Deliver(), replacing what was kept. False with no channel.
  bool stuff(std::string_view text) override;
  const std::string& text() const { return text_; }
  // Writes the kept text whole to the channel and closes it. False when the
  // text could not be written whole (the host has gone, for one).
  bool Deliver();

 private:
  void Close();
  int fd_ = -1;
  std::string text_;
};

}  // namespace quiln::platform
