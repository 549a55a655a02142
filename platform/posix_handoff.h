// The key hand-off of the menu shell child on POSIX: the write end of the
// type-ahead pipe that the command host named in one environment variable,
// the read end of the session pipe it named in another, and that of the
// pipe its start facts come through. Owns those descriptors, the text kept
// for the channel and the framing of the facts that travel in them; reading
// the channel is the host's (posix_process).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/handoff.h"
#include "platform/posix_fd.h"

namespace quiln::platform {

// The variable naming the channel's descriptor; only the menu shell child
// started by the host receives it.
inline constexpr const char* kTypeaheadVariable = "QUILN_TYPEAHEAD_FD";
// The variable naming the descriptor the host wrote the session's menu file
// (and, for a restart it knows of, the state file's bytes) into; only the
// menu shell child receives it, and no launched command can write into that
// pipe.
inline constexpr const char* kSessionVariable = "QUILN_SESSION_FD";
// The session menu's path on disk, given to the menu shell child beside the
// channel: a case hint only, never trusted for more.
inline constexpr const char* kMenuPathVariable = "QUILN_MENU_PATH";
// The read end of the pipe the host writes what it works out for a fresh
// menu shell while that shell starts (its start facts); only that child
// receives it.
inline constexpr const char* kStartFactsVariable = "QUILN_START_FD";

// The type-ahead channel carries records before the typed text: a NUL, a tag
// letter, the value's length in decimal, ":" and the value. The typed text
// never begins with a NUL (the host would not run such a line anyway).
std::string ChannelRecord(char tag, std::string_view value);
std::string SessionRecords(const SessionFacts& facts);
// `offered` (-1: none) is the number, in this process, of the host's end of
// the link the menu shell offers to stay on after the hand-off.
std::string LaunchRecord(std::string_view base_name, std::string_view state_file, int offered = -1);
// What the host writes into the session pipe, in the same framing; an empty
// `state_file` is left out.
std::string SessionPipeRecords(std::string_view menu_file, std::string_view state_file);

// The start facts, each one record, in the order the shell needs them: the
// start directory's probe ('W', the OsError's number), then the locale's
// facts ('C', as the terminal module words them).
std::string ProbeRecord(OsError probe);
std::string LocaleRecord(std::string_view facts);

// The text itself travels last, as a 'T' record: a whole record says the
// menu shell has handed everything over, before its own teardown is done.
std::string TextRecord(std::string_view text);

struct ChannelContents {
  std::optional<SessionFacts> session;
  std::string launch_base;
  std::string launch_state;
  std::string typeahead;  // the text record's, else whatever follows the records
  bool whole = false;     // the text came as a whole record
  int offered_link = -1;  // the link's end the menu shell offers, in its numbering
};
ChannelContents ReadChannel(std::string_view bytes);

// The link a menu shell that launched an item offers the host, made at the
// launch (never held while a menu is shown before it): `own` is the shell's
// end, `offered` the host's, which the host takes out of this process.
struct ResidentLink {
  int own = -1;
  int offered = -1;
};

class PosixHandoff final : public KeyHandoff {
 public:
  // Takes the channel the environment names, when it is a pipe open for
  // writing, and the session pipe beside it, and removes both variables so
  // that nothing started later sees them.
  static PosixHandoff FromEnvironment();

  explicit PosixHandoff(int fd = -1);  // takes the descriptor; -1 for none
  PosixHandoff(PosixHandoff&& other) noexcept;
  PosixHandoff& operator=(PosixHandoff&& other) noexcept;
  ~PosixHandoff() override;  // closes the channel without writing

  bool connected() const { return fd_ >= 0; }
  // Keeps `text` for Deliver(), replacing what was kept. False with no channel.
  bool stuff(std::string_view text) override;
  // Written to the channel at once, so the host knows it even if this run dies.
  void tell_session(const SessionFacts& facts) override;
  // Written to the channel at once, ahead of the text.
  void tell_launch(std::string_view base_name, std::string_view state_file) override;
  std::optional<std::string> session_menu() const override { return session_menu_; }
  std::optional<std::string> expected_state_file() const override { return expected_state_; }
  std::string session_menu_path() const override { return session_menu_path_; }
  // The start facts, read from the host's pipe up to the one asked for
  // (waiting a second at most for the host); none when it sent none.
  std::optional<OsError> start_directory_probe() override;
  std::optional<std::string> host_locale_facts();
  const std::string& text() const { return text_; }
  // Writes the kept text whole to the channel and closes it. False when the
  // text could not be written whole (the host has gone, for one).
  bool Deliver();
  // After a Deliver() of a launch: the link it offered, handed to the caller
  // (who closes it); none otherwise, and a link not taken closes with this.
  ResidentLink TakeResidentLink();

 private:
  void Close();
  void CloseLink();
  bool WriteWhole(std::string_view bytes);
  int fd_ = -1;
  ResidentLink link_;
  bool delivered_ = false;
  std::string text_;
  std::optional<std::string> session_menu_;
  std::optional<std::string> expected_state_;
  std::string session_menu_path_;
  struct StartFacts {
    Fd pipe;
    std::string bytes;  // read so far, whole records taken off the front
    std::optional<OsError> probe;
    std::optional<std::string> locale;
  };
  // Reads until the record `tag` has come, or the pipe's end.
  void ReadStartFactsUntil(char wanted);
  StartFacts start_;
};

}  // namespace quiln::platform
