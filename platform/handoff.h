// The key hand-off: text left for whatever started the menu shell to read as
// its next command line once the shell has ended, and the few facts about
// the session that the two tell each other. How they travel is the
// platform's (posix_handoff); what they mean is the shell's and the host's.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/files.h"

namespace quiln::platform {

// What a menu shell tells its host about the session it runs, at start-up
// (before any key is read), so that the host knows it even if the shell dies.
struct SessionFacts {
  std::string menu_file;    // as the shell names it in its restart files
  std::string switch_text;  // to start it again on the same menu
  bool exit_password = false;
  // Where the menu file was found on disk (its letter case there), so that a
  // restarted shell finds it without listing the directory; "" unknown.
  std::string menu_path;
};

// The start directory's probe, made by whichever of shell and host makes
// it: an exclusive create of the first free name of a few, removed at once.
// kNone when a launch file can be made there (names someone else holds
// prove nothing either way: a launch passes over taken names too), else
// what stood in the way.
inline OsError ProbeStartDirectory(Files& files) {
  constexpr int kTries = 16;
  for (int i = 0; i < kTries; ++i) {
    const std::string probe = ".quiln-write-check-" + std::to_string(i);
    auto made = files.create_exclusive(probe);
    if (made.ok()) {
      files.close(made.value);
      files.remove(probe);
      return OsError::kNone;
    }
    if (made.error != OsError::kExists) return made.error;
  }
  return OsError::kNone;
}

class KeyHandoff {
 public:
  virtual ~KeyHandoff() = default;
  // Replaces anything handed off before. False when the text could not be left.
  virtual bool stuff(std::string_view text) = 0;
  // Tells the host about the session, at once. Nothing when no host listens.
  virtual void tell_session(const SessionFacts& facts) { (void)facts; }
  // Names the launch files that the text handed off runs, with the exact
  // bytes of the state file written for them; the host then takes only the
  // batch file this session wrote, removes both if the session ends first,
  // and gives the bytes to the shell that reads the state file back.
  virtual void tell_launch(std::string_view base_name, std::string_view state_file) {
    (void)base_name;
    (void)state_file;
  }
  // The menu file the session was started with, as the host gave it; none
  // when no host said (a menu shell started by hand).
  virtual std::optional<std::string> session_menu() const { return std::nullopt; }
  // The bytes the state file of the launch being read back must hold, as
  // the host kept them; none when no host said (a restart started by hand).
  virtual std::optional<std::string> expected_state_file() const { return std::nullopt; }
  // Where the session's menu file lies on disk, as its first shell found it:
  // only a hint for the letter case of the name ("" none).
  virtual std::string session_menu_path() const { return ""; }
  // Whether the host, which started this shell in the same directory as the
  // same user, could make a launch file there while the shell started:
  // kNone when it could; none when it did not look (the shell looks itself).
  virtual std::optional<OsError> start_directory_probe() { return std::nullopt; }
};

}  // namespace quiln::platform
