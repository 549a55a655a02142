// The terminal's input bytes turned into PC key codes and mouse events: key
// sequences, Alt as an Esc prefix or as 8-bit meta, UTF-8 characters and the
// SGR and X10 mouse reports. Pure: bytes and their arrival times in, events
// out; reading the terminal and what the events mean stay with the device.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace quiln::platform::terminal_detail {

// A key's byte sequence and the PC key code it gives.
struct KeySequence {
  std::string bytes;
  int code = 0;
};

struct InputEvent {
  enum class Kind { kKey, kMouse };
  Kind kind = Kind::kKey;
  int key = 0;               // kKey: the PC key code
  std::uint8_t buttons = 0;  // kMouse: the button:: bits held after this report
  int col = 0;               // kMouse: the terminal cell of the pointer, 1-based
  int row = 0;
  bool operator==(const InputEvent&) const = default;
};

struct DecoderOptions {
  bool utf8 = true;             // characters arrive as UTF-8
  bool eight_bit_meta = false;  // a byte above 127 is Alt and the byte's low 7 bits
  bool mouse = true;            // ESC [ < and ESC [ M begin mouse reports
  int escape_delay_ms = 25;     // how long an Esc waits for what may follow it
};

class InputDecoder {
 public:
  InputDecoder(std::vector<KeySequence> keys, DecoderOptions options);

  // Takes bytes that arrived at `now_ms` (any clock, in milliseconds).
  void Feed(std::string_view bytes, long long now_ms);
  // Settles what waited for bytes that have not come in time: a lone Esc is
  // the Esc key, a sequence broken off is dropped.
  void Expire(long long now_ms);
  // Milliseconds until Expire() would settle something; -1 when nothing waits.
  int MsUntilExpiry(long long now_ms) const;
  // Events decoded so far, oldest first; the caller takes them.
  std::deque<InputEvent>& events() { return events_; }
  // Drops every byte still waiting to be decoded and the events, and lets
  // go of every button: as made, but for the keys it knows.
  void Reset();

 private:
  // How long what waits may wait: an Esc delay, or a report cut short.
  enum class Wait { kShort, kLong };
  void Settle(bool timed_out);
  std::size_t Step(std::string_view b, bool timed_out);
  std::size_t StepCharacter(std::string_view b, bool timed_out);
  std::size_t StepEscape(std::string_view b, bool timed_out);
  std::size_t StepSequence(std::string_view b, bool timed_out);
  std::size_t StepSgrMouse(std::string_view b, bool timed_out);
  std::size_t StepX10Mouse(std::string_view b, bool timed_out);
  std::size_t WaitFor(Wait wait);
  void Key(int code);
  void Mouse(int code, int col, int row, bool release);

  std::vector<KeySequence> keys_;
  DecoderOptions options_;
  std::string pending_;  // bytes that may still be the start of a sequence
  long long last_byte_ms_ = 0;
  Wait wait_ = Wait::kShort;
  std::uint8_t buttons_ = 0;
  std::deque<InputEvent> events_;
};

// The Alt combination of a typed character (Esc prefix or 8-bit meta): minus
// the PC scan code for letters (either case), digits, '-' and '='; 0 for
// the rest, which have no PC code and are dropped.
int AltKeyOfChar(std::uint32_t ch);

// PC key code of a typed character; 0 when it has none (dropped). In UTF-8
// `ch` is a Unicode code point, turned into code page 437.
int PcCodeOfChar(std::uint32_t ch, bool utf8);

// PC key code of function key `n` (1-60, as terminfo and xterm number them:
// 13-24 with Shift, 25-36 with Ctrl, 49-60 with Alt); 0 for the others.
int FunctionKeyCode(int n);

// The normal-mode and other common forms of the keys, for terminals that
// ignore application mode or whose description lacks them.
std::vector<KeySequence> CommonKeySequences();

}  // namespace quiln::platform::terminal_detail
