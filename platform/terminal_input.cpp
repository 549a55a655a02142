// The input decoder: terminal bytes to PC key codes and mouse events. The
// key sequences come from the device (terminfo's and the common forms); how
// unknown sequences, Alt and the mouse reports read is decided here.
#include "platform/terminal_input.h"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "platform/cp437.h"
#include "platform/input.h"

namespace quiln::platform::terminal_detail {
namespace {

constexpr char kEsc = '\x1b';
// A mouse report's parameters are never longer than this.
constexpr std::size_t kMaxReportLength = 24;
// Longer parameters are garbage: dropped, and not read as keys either.
constexpr std::size_t kMaxSequenceLength = 64;
// A report or sequence cut short after its first bytes waits this long for
// the rest (a slow link splits them), then is dropped.
constexpr int kLongWaitMs = 500;

// PC scan codes of F1-F12 alone and with Shift, Ctrl, Alt.
constexpr std::array<int, 12> kPlainF = {59, 60, 61, 62, 63, 64, 65, 66, 67, 68, 133, 134};
constexpr std::array<int, 12> kShiftF = {84, 85, 86, 87, 88, 89, 90, 91, 92, 93, 135, 136};
constexpr std::array<int, 12> kCtrlF = {94, 95, 96, 97, 98, 99, 100, 101, 102, 103, 137, 138};
constexpr std::array<int, 12> kAltF = {104, 105, 106, 107, 108, 109, 110, 111, 112, 113, 139, 140};

// PC scan codes of the letters A-Z, for their Alt combinations.
constexpr std::array<int, 26> kLetterScan = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                             49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};

bool IsParameter(unsigned char c) {
  return c >= 0x20 && c <= 0x3F;
}
bool IsFinal(unsigned char c) {
  return c >= 0x40 && c <= 0x7E;
}

// Length of the UTF-8 character led by `c`; 0 for a byte that leads none.
std::size_t Utf8Length(unsigned char c) {
  if (c < 0x80) return 1;
  if (c >= 0xC2 && c <= 0xDF) return 2;
  if (c >= 0xE0 && c <= 0xEF) return 3;
  if (c >= 0xF0 && c <= 0xF4) return 4;
  return 0;
}

// How many bytes of `b` (led by a UTF-8 lead byte of `length`) continue it.
std::size_t ContinuationBytes(std::string_view b, std::size_t length) {
  std::size_t n = 1;
  while (n < length && n < b.size() && (static_cast<unsigned char>(b[n]) & 0xC0) == 0x80) ++n;
  return n;
}

// The code point of a whole UTF-8 character; 0 for an overlong form or a
// surrogate, which no terminal sends for a key.
std::uint32_t DecodeUtf8(std::string_view b, std::size_t length) {
  const auto lead = static_cast<unsigned char>(b[0]);
  std::uint32_t cp = length == 2 ? (lead & 0x1F) : length == 3 ? (lead & 0x0F) : (lead & 0x07);
  for (std::size_t i = 1; i < length; ++i) {
    cp = (cp << 6) | (static_cast<unsigned char>(b[i]) & 0x3F);
  }
  constexpr std::array<std::uint32_t, 5> kLeast = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kLeast[length] || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return 0;
  return cp;
}

// Unicode to code page 437, for typed non-ASCII characters.
class Cp437Table {
 public:
  Cp437Table() {
    for (int c = 128; c < 256; ++c) {
      by_unicode_[static_cast<std::size_t>(c - 128)] = {
          static_cast<std::uint32_t>(Cp437ToUnicode(static_cast<std::uint8_t>(c))),
          static_cast<std::uint8_t>(c)};
    }
    std::sort(by_unicode_.begin(), by_unicode_.end());
  }
  int Find(std::uint32_t ch) const {
    auto it = std::lower_bound(by_unicode_.begin(), by_unicode_.end(),
                               std::pair<std::uint32_t, std::uint8_t>{ch, 0});
    return it != by_unicode_.end() && it->first == ch ? it->second : 0;
  }

 private:
  std::array<std::pair<std::uint32_t, std::uint8_t>, 128> by_unicode_{};
};

}  // namespace

int AltKeyOfChar(std::uint32_t ch) {
  if (ch >= 'a' && ch <= 'z') return -kLetterScan[ch - 'a'];
  if (ch >= 'A' && ch <= 'Z') return -kLetterScan[ch - 'A'];
  if (ch >= '1' && ch <= '9') return -static_cast<int>(120 + (ch - '1'));
  if (ch == '0') return -129;
  if (ch == '-') return -130;
  if (ch == '=') return -131;
  return 0;
}

int PcCodeOfChar(std::uint32_t ch, bool utf8) {
  if (ch == 0) return -3;                 // Ctrl-@ is an extended key on the PC
  if (ch == 127) return key::kBackspace;  // what most terminals send for Backspace
  if (ch < 128) return static_cast<int>(ch);
  if (!utf8) return ch < 256 ? static_cast<int>(ch) : 0;
  static const Cp437Table table;
  return table.Find(ch);
}

int FunctionKeyCode(int n) {
  if (n >= 1 && n <= 12) return -kPlainF[static_cast<std::size_t>(n - 1)];
  if (n >= 13 && n <= 24) return -kShiftF[static_cast<std::size_t>(n - 13)];
  if (n >= 25 && n <= 36) return -kCtrlF[static_cast<std::size_t>(n - 25)];
  if (n >= 49 && n <= 60) return -kAltF[static_cast<std::size_t>(n - 49)];
  return 0;
}

std::vector<KeySequence> CommonKeySequences() {
  using namespace key;
  std::vector<KeySequence> keys = {
      {"\033[A", kUp},      {"\033[B", kDown},    {"\033[C", kRight},   {"\033[D", kLeft},
      {"\033OA", kUp},      {"\033OB", kDown},    {"\033OC", kRight},   {"\033OD", kLeft},
      {"\033[H", kHome},    {"\033[F", kEnd},     {"\033OH", kHome},    {"\033OF", kEnd},
      {"\033[1~", kHome},   {"\033[4~", kEnd},    {"\033[7~", kHome},   {"\033[8~", kEnd},
      {"\033[2~", kIns},    {"\033[3~", kDel},    {"\033[5~", kPgUp},   {"\033[6~", kPgDn},
      {"\033[Z", -15},      {"\033OM", kEnter},  // keypad Enter in keypad mode (tmux)
      {"\033OP", kF1},      {"\033OQ", kF1 - 1},  {"\033OR", kF1 - 2},  {"\033OS", kF1 - 3},
      {"\033[[A", kF1},     {"\033[[B", kF1 - 1}, {"\033[[C", kF1 - 2}, {"\033[[D", kF1 - 3},
      {"\033[[E", kF1 - 4},
  };
  constexpr std::array<int, 12> kTildeNumbers = {11, 12, 13, 14, 15, 17, 18, 19, 20, 21, 23, 24};
  for (std::size_t i = 0; i < kTildeNumbers.size(); ++i) {
    keys.push_back({"\033[" + std::to_string(kTildeNumbers[i]) + "~",
                    FunctionKeyCode(static_cast<int>(i) + 1)});
  }
  return keys;
}

InputDecoder::InputDecoder(std::vector<KeySequence> keys, DecoderOptions options)
    : keys_(std::move(keys)), options_(options) {
  // Only sequences an Esc leads: single bytes are characters, read as such.
  std::erase_if(keys_, [](const KeySequence& k) {
    return k.bytes.size() < 2 || k.bytes[0] != kEsc || k.code == 0;
  });
}

void InputDecoder::Feed(std::string_view bytes, long long now_ms) {
  if (bytes.empty()) return;
  Expire(now_ms);  // what waited too long is settled before these bytes join it
  pending_.append(bytes);
  last_byte_ms_ = now_ms;
  Settle(false);
}

void InputDecoder::Expire(long long now_ms) {
  const int left = MsUntilExpiry(now_ms);
  if (left == 0) Settle(true);
}

int InputDecoder::MsUntilExpiry(long long now_ms) const {
  if (pending_.empty()) return -1;
  const long long limit = wait_ == Wait::kShort ? options_.escape_delay_ms : kLongWaitMs;
  return static_cast<int>(std::clamp(last_byte_ms_ + limit - now_ms, 0LL, limit));
}

void InputDecoder::Reset() {
  pending_.clear();
  events_.clear();
  last_byte_ms_ = 0;
  wait_ = Wait::kShort;
  buttons_ = 0;
}

// Decodes from the front of what is pending until it runs out, or what is
// left may still grow into something (unless the wait for it is over).
void InputDecoder::Settle(bool timed_out) {
  std::size_t done = 0;
  while (done < pending_.size()) {
    const std::size_t used = Step(std::string_view(pending_).substr(done), timed_out);
    if (used == 0) break;
    done += used;
  }
  pending_.erase(0, done);
}

// One key, report or dropped piece from the front of `b`: the bytes it
// took, or 0 to wait for more.
std::size_t InputDecoder::Step(std::string_view b, bool timed_out) {
  if (b[0] != kEsc) return StepCharacter(b, timed_out);
  return StepEscape(b, timed_out);
}

std::size_t InputDecoder::StepCharacter(std::string_view b, bool timed_out) {
  const auto c = static_cast<unsigned char>(b[0]);
  if (c < 0x80 || !options_.utf8) {
    if (c >= 0x80 && options_.eight_bit_meta) {
      Key(AltKeyOfChar(c & 0x7Fu));
    } else {
      Key(PcCodeOfChar(c, false));
    }
    return 1;
  }
  const std::size_t length = Utf8Length(c);
  if (length == 0) return 1;  // not a character: dropped
  const std::size_t have = ContinuationBytes(b, length);
  if (have < length) {
    if (have == b.size() && !timed_out) return WaitFor(Wait::kShort);
    return have;  // broken off: dropped
  }
  if (const std::uint32_t cp = DecodeUtf8(b, length)) Key(PcCodeOfChar(cp, true));
  return length;
}

// What an Esc leads: a key sequence, a mouse report, an unknown sequence
// (dropped whole: its letters would close a menu and pick items by hot key),
// or the Alt combination of the character right behind it.
std::size_t InputDecoder::StepEscape(std::string_view b, bool timed_out) {
  if (b.size() == 1) {
    if (!timed_out) return WaitFor(Wait::kShort);
    Key(key::kEsc);
    return 1;
  }
  if (options_.mouse && b.substr(0, 3) == "\033[<") return StepSgrMouse(b, timed_out);
  if (options_.mouse && b.substr(0, 3) == "\033[M") return StepX10Mouse(b, timed_out);

  // The longest known sequence, unless a longer one may still come.
  const KeySequence* match = nullptr;
  bool longer_possible = false;
  for (const KeySequence& k : keys_) {
    if (k.bytes.size() <= b.size()) {
      if (b.compare(0, k.bytes.size(), k.bytes) == 0 &&
          (match == nullptr || k.bytes.size() > match->bytes.size())) {
        match = &k;
      }
    } else if (k.bytes.compare(0, b.size(), b) == 0) {
      longer_possible = true;
    }
  }
  if (longer_possible && !timed_out) {
    const bool begun = b.size() > 2 && (b[1] == '[' || b[1] == 'O');
    return WaitFor(begun ? Wait::kLong : Wait::kShort);
  }
  if (match != nullptr) {
    Key(match->code);
    return match->bytes.size();
  }

  const auto next = static_cast<unsigned char>(b[1]);
  if (next == '[' || next == 'O') return StepSequence(b, timed_out);
  if (next == kEsc) {  // Esc, then another Esc begins
    Key(key::kEsc);
    return 1;
  }
  if (next >= 0x80 && options_.utf8) {  // Alt with a non-ASCII character: no PC code
    const std::size_t length = std::max<std::size_t>(Utf8Length(next), 1);
    const std::size_t have = ContinuationBytes(b.substr(1), length);
    if (have < length && have + 1 == b.size() && !timed_out) return WaitFor(Wait::kShort);
    return 1 + have;
  }
  Key(AltKeyOfChar(next));
  return 2;
}

// ESC [ or ESC O, parameters, a final byte. Known sequences were matched
// before; this one is dropped, except the kitty keyboard protocol's plain
// keys (CSI 27 u is Esc), which a program before us may have left on.
std::size_t InputDecoder::StepSequence(std::string_view b, bool timed_out) {
  std::size_t i = 2;
  while (i < b.size() && IsParameter(static_cast<unsigned char>(b[i]))) ++i;
  if (i == b.size()) {
    if (i - 2 > kMaxSequenceLength) return i;  // garbage: dropped so far
    if (!timed_out) return WaitFor(i == 2 ? Wait::kShort : Wait::kLong);
    // Nothing more came: Esc O alone is Alt-O; Esc [ (Alt-[, no PC code) and
    // a sequence broken off are dropped.
    if (i == 2 && b[1] == 'O') Key(AltKeyOfChar('O'));
    return i;
  }
  const auto final_byte = static_cast<unsigned char>(b[i]);
  if (!IsFinal(final_byte)) return i;  // broken off: the byte after it is read anew
  if (b[1] == '[' && final_byte == 'u') {
    int number = 0;
    std::size_t j = 2;
    while (j < i && b[j] >= '0' && b[j] <= '9' && number < 100000)
      number = number * 10 + (b[j++] - '0');
    const std::string_view modifiers = b.substr(j, i - j);
    const bool plain = modifiers.empty() || modifiers == ";1";
    if (plain && j > 2 && (number == 27 || number == 13 || number == 9)) Key(number);
    if (plain && j > 2 && number == 127) Key(key::kBackspace);
  }
  return i + 1;
}

// ESC [ < button ; column ; row, then M (press, motion) or m (release).
std::size_t InputDecoder::StepSgrMouse(std::string_view b, bool timed_out) {
  std::size_t i = 3;
  while (i < b.size() && ((b[i] >= '0' && b[i] <= '9') || b[i] == ';')) ++i;
  if (i - 3 > kMaxReportLength) return StepSequence(b, timed_out);
  if (i == b.size()) {
    if (!timed_out) return WaitFor(Wait::kLong);
    return i;
  }
  if (b[i] != 'M' && b[i] != 'm') return i;  // not a report: the byte is read anew
  std::array<int, 3> fields = {0, 0, 0};
  std::size_t n = 0;
  for (std::size_t j = 3; j < i; ++j) {
    if (b[j] == ';') {
      if (++n > 2) break;
    } else {
      fields[n] = std::min(fields[n] * 10 + (b[j] - '0'), 100000);
    }
  }
  if (n == 2) Mouse(fields[0], fields[1], fields[2], b[i] == 'm');
  return i + 1;
}

// ESC [ M and three bytes, each the value plus 32.
std::size_t InputDecoder::StepX10Mouse(std::string_view b, bool timed_out) {
  if (b.size() < 6) {
    if (!timed_out) return WaitFor(Wait::kLong);
    return b.size();
  }
  const int code = static_cast<unsigned char>(b[3]) - 32;
  Mouse(code, static_cast<unsigned char>(b[4]) - 32, static_cast<unsigned char>(b[5]) - 32,
        (code & 3) == 3);
  return 6;
}

std::size_t InputDecoder::WaitFor(Wait wait) {
  wait_ = wait;
  return 0;
}

void InputDecoder::Key(int code) {
  if (code != 0) events_.push_back({InputEvent::Kind::kKey, code, 0, 0, 0});
}

// One report: `code` as the terminal sends it (low bits the button, 32
// motion, 64 wheel), the 1-based cell, and whether it is a release.
void InputDecoder::Mouse(int code, int col, int row, bool release) {
  if (code < 0 || col < 1 || row < 1) return;  // no report of a cell
  if (code & 64) return;                       // the wheel: the PC mouse has none
  // Motion reports stand for the buttons tracked from presses and releases.
  if ((code & 32) == 0) {
    constexpr std::array<std::uint8_t, 3> kBit = {button::kLeft, button::kMiddle, button::kRight};
    const int which = code & 3;
    if (release) {
      // X10 releases do not say which button: all are up.
      buttons_ = which == 3 ? 0 : static_cast<std::uint8_t>(buttons_ & ~kBit[which]);
    } else if (which != 3) {
      buttons_ |= kBit[static_cast<std::size_t>(which)];
    }
  }
  events_.push_back({InputEvent::Kind::kMouse, 0, buttons_, col, row});
}

}  // namespace quiln::platform::terminal_detail
