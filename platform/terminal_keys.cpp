// Key translation for the terminal backend: ncurses key codes and typed
// characters to PC key codes (character code, or minus the scan code). The
// reading itself stays in terminal.cpp.
#include <curses.h>

#include <algorithm>
#include <array>

#include "platform/cp437.h"
#include "platform/input.h"
#include "platform/terminal_parts.h"

namespace quiln::platform::terminal_detail {
namespace {

struct Binding {
  const char* sequence;
  int code;
};

// Normal-mode and other common forms; the terminal description supplies the
// application-mode ones that ncurses switches the terminal to.
constexpr std::array<Binding, 41> kExtraSequences = {{
    {"\033[A", KEY_UP},      {"\033[B", KEY_DOWN},    {"\033[C", KEY_RIGHT},
    {"\033[D", KEY_LEFT},    {"\033OA", KEY_UP},      {"\033OB", KEY_DOWN},
    {"\033OC", KEY_RIGHT},   {"\033OD", KEY_LEFT},    {"\033[H", KEY_HOME},
    {"\033[F", KEY_END},     {"\033OH", KEY_HOME},    {"\033OF", KEY_END},
    {"\033[1~", KEY_HOME},   {"\033[4~", KEY_END},    {"\033[7~", KEY_HOME},
    {"\033[8~", KEY_END},    {"\033[2~", KEY_IC},     {"\033[3~", KEY_DC},
    {"\033[5~", KEY_PPAGE},  {"\033[6~", KEY_NPAGE},  {"\033OP", KEY_F(1)},
    {"\033OQ", KEY_F(2)},    {"\033OR", KEY_F(3)},    {"\033OS", KEY_F(4)},
    {"\033[11~", KEY_F(1)},  {"\033[12~", KEY_F(2)},  {"\033[13~", KEY_F(3)},
    {"\033[14~", KEY_F(4)},  {"\033[15~", KEY_F(5)},  {"\033[17~", KEY_F(6)},
    {"\033[18~", KEY_F(7)},  {"\033[19~", KEY_F(8)},  {"\033[20~", KEY_F(9)},
    {"\033[21~", KEY_F(10)}, {"\033[23~", KEY_F(11)}, {"\033[24~", KEY_F(12)},
    {"\033[[A", KEY_F(1)},   {"\033[[B", KEY_F(2)},   {"\033[[C", KEY_F(3)},
    {"\033[[D", KEY_F(4)},   {"\033OM", KEY_ENTER},  // keypad Enter in keypad mode (tmux)
}};

// PC scan codes of F1-F12 alone and with Shift, Ctrl, Alt; xterm numbers the
// modified keys as F13-F24 (Shift), F25-F36 (Ctrl), F49-F60 (Alt).
constexpr std::array<int, 12> kPlainF = {59, 60, 61, 62, 63, 64, 65, 66, 67, 68, 133, 134};
constexpr std::array<int, 12> kShiftF = {84, 85, 86, 87, 88, 89, 90, 91, 92, 93, 135, 136};
constexpr std::array<int, 12> kCtrlF = {94, 95, 96, 97, 98, 99, 100, 101, 102, 103, 137, 138};
constexpr std::array<int, 12> kAltF = {104, 105, 106, 107, 108, 109, 110, 111, 112, 113, 139, 140};

int FunctionKey(int n) {
  if (n >= 1 && n <= 12) return -kPlainF[n - 1];
  if (n >= 13 && n <= 24) return -kShiftF[n - 13];
  if (n >= 25 && n <= 36) return -kCtrlF[n - 25];
  if (n >= 49 && n <= 60) return -kAltF[n - 49];
  return 0;
}

// PC scan codes of the letters A-Z, for their Alt combinations.
constexpr std::array<int, 26> kLetterScan = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                             49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};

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

void DefineExtraKeySequences() {
  for (const Binding& b : kExtraSequences) define_key(b.sequence, b.code);
}

int PcCodeOfCursesKey(int code) {
  switch (code) {
    case KEY_UP:
      return key::kUp;
    case KEY_DOWN:
      return key::kDown;
    case KEY_LEFT:
      return key::kLeft;
    case KEY_RIGHT:
      return key::kRight;
    case KEY_HOME:
    case KEY_A1:
    case KEY_FIND:
      return key::kHome;
    case KEY_END:
    case KEY_C1:
    case KEY_SELECT:
    case KEY_LL:
      return key::kEnd;
    case KEY_PPAGE:
    case KEY_A3:
      return key::kPgUp;
    case KEY_NPAGE:
    case KEY_C3:
      return key::kPgDn;
    case KEY_IC:
      return key::kIns;
    case KEY_DC:
      return key::kDel;
    case KEY_BACKSPACE:
      return key::kBackspace;
    case KEY_ENTER:
      return key::kEnter;
    case KEY_BTAB:
      return -15;  // Shift-Tab
    default:
      break;
  }
  if (code >= KEY_F(1) && code <= KEY_F(60)) return FunctionKey(code - KEY_F0);
  return 0;
}

Cp437Keys::Cp437Keys() {
  for (int c = 128; c < 256; ++c) {
    by_unicode_.emplace_back(
        static_cast<std::uint32_t>(Cp437ToUnicode(static_cast<std::uint8_t>(c))),
        static_cast<std::uint8_t>(c));
  }
  std::sort(by_unicode_.begin(), by_unicode_.end());
}

int Cp437Keys::PcCodeOfChar(std::uint32_t ch, bool utf8) const {
  if (ch == 0) return -3;                 // Ctrl-@ is an extended key on the PC
  if (ch == 127) return key::kBackspace;  // what most terminals send for Backspace
  if (ch < 128) return static_cast<int>(ch);
  if (!utf8) return ch < 256 ? static_cast<int>(ch) : 0;
  auto it = std::lower_bound(by_unicode_.begin(), by_unicode_.end(),
                             std::pair<std::uint32_t, std::uint8_t>{ch, 0});
  if (it != by_unicode_.end() && it->first == ch) return it->second;
  return 0;
}

}  // namespace quiln::platform::terminal_detail
