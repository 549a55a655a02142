// The terminal description: every use of terminfo is here (loading it, its
// strings, numbers and flags, parameters, padding through tputs), and the
// key sequences it names, each with its PC key code. Decoding the keys is
// the input decoder's (terminal_input.cpp). term.h comes last: it defines a
// macro for every capability name.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <array>
#include <climits>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "platform/input.h"
#include "platform/terminal_parts.h"
// clang-format off
#include <curses.h>
#include <term.h>
#include <termcap.h>  // ospeed
// clang-format on

namespace quiln::platform::terminal_detail {
namespace {

// tputs hands its bytes to a function of one character: they go to `sink`.
// A description is set aside (or loaded ahead of its terminal) for a
// pseudo-terminal only: the one thing setupterm takes from a terminal is the
// speed for padding, and a pseudo-terminal has none. Every loading of a
// description gets its own number, which stays with it while it is set
// aside and taken again: what was worked out from it is known by that number.
struct DeleteDescription {
  void operator()(TERMINAL* description) const { del_curterm(description); }
};
struct Descriptions {
  std::string* sink = nullptr;
  std::unique_ptr<TERMINAL, DeleteDescription> kept;
  std::string kept_type;
  std::uint64_t kept_number = 0;
  std::string current_type;
  std::uint64_t current_number = 0;
  std::uint64_t loadings = 0;
};
Descriptions g_descriptions;

int PutToSink(int c) {
  g_descriptions.sink->push_back(static_cast<char>(c));
  return c;
}

// What /dev/pts/ holds: the Unix98 pseudo-terminal devices, majors 136-143.
// One fstat, where asking for the device's name costs four calls.
bool OnPseudoTerminal(int fd) {
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) return false;
  const unsigned int device_major = major(st.st_rdev);
  return device_major >= 136 && device_major <= 143;
}

// A string of the current description read where it lies; "" when it has none.
std::string_view Present(const char* value) {
  if (value == nullptr || value == reinterpret_cast<const char*>(-1)) return {};
  return value;
}

}  // namespace

bool SetUpTerminal(const char* terminal_type, int fd) {
  Descriptions& d = g_descriptions;
  d.current_type = terminal_type;
  if (d.kept != nullptr) {
    if (d.kept_type == terminal_type && OnPseudoTerminal(fd)) {
      set_curterm(d.kept.release());
      d.current_number = d.kept_number;
      ospeed = 0;
      return true;
    }
    d.kept.reset();
  }
  d.current_number = 0;
  int status = 0;
  if (setupterm(terminal_type, fd, &status) != OK) return false;
  d.current_number = ++d.loadings;
  // Padding waits for a slow line to catch up; a pseudo-terminal has no
  // line, so there it is nothing (tputs pads by the speed, here none). A
  // real serial line keeps its speed and gets its padding.
  if (OnPseudoTerminal(fd)) ospeed = 0;
  return true;
}

void PrepareDescription(const char* terminal_type) {
  Descriptions& d = g_descriptions;
  if (terminal_type == nullptr || *terminal_type == '\0' || d.kept != nullptr) return;
  const int fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (fd < 0) return;
  int status = 0;
  if (setupterm(terminal_type, fd, &status) == OK) {
    d.kept.reset(cur_term);
    d.kept_type = terminal_type;
    d.kept_number = ++d.loadings;
    set_curterm(nullptr);
  }
  close(fd);
}

void FreeTerminal() {
  if (cur_term != nullptr) del_curterm(cur_term);
  g_descriptions.current_number = 0;
}

void SetAsideTerminal() {
  Descriptions& d = g_descriptions;
  if (cur_term == nullptr) return;
  d.kept.reset(cur_term);
  d.kept_type = d.current_type;
  d.kept_number = d.current_number;
  d.current_number = 0;
  set_curterm(nullptr);
}

std::uint64_t DescriptionNumber() {
  return cur_term != nullptr ? g_descriptions.current_number : 0;
}

bool LoadTerminalDescription(const char* terminal_type) {
  const int fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  FreeTerminal();
  const bool loaded = SetUpTerminal(terminal_type, fd);
  close(fd);
  return loaded;
}

std::string Capability(Cap which) {
  const char* value = nullptr;
  switch (which) {
    case Cap::kCup:
      value = cursor_address;
      break;
    case Cap::kHome:
      value = cursor_home;
      break;
    case Cap::kCr:
      value = carriage_return;
      break;
    case Cap::kCud1:
      value = cursor_down;
      break;
    case Cap::kCuu1:
      value = cursor_up;
      break;
    case Cap::kCuf1:
      value = cursor_right;
      break;
    case Cap::kCub1:
      value = cursor_left;
      break;
    case Cap::kCud:
      value = parm_down_cursor;
      break;
    case Cap::kCuu:
      value = parm_up_cursor;
      break;
    case Cap::kCuf:
      value = parm_right_cursor;
      break;
    case Cap::kCub:
      value = parm_left_cursor;
      break;
    case Cap::kHpa:
      value = column_address;
      break;
    case Cap::kVpa:
      value = row_address;
      break;
    case Cap::kSetaf:
      value = set_a_foreground;
      break;
    case Cap::kSetab:
      value = set_a_background;
      break;
    case Cap::kSgr0:
      value = exit_attribute_mode;
      break;
    case Cap::kBold:
      value = enter_bold_mode;
      break;
    case Cap::kDim:
      value = enter_dim_mode;
      break;
    case Cap::kRev:
      value = enter_reverse_mode;
      break;
    case Cap::kBlink:
      value = enter_blink_mode;
      break;
    case Cap::kSmacs:
      value = enter_alt_charset_mode;
      break;
    case Cap::kRmacs:
      value = exit_alt_charset_mode;
      break;
    case Cap::kCivis:
      value = cursor_invisible;
      break;
    case Cap::kCnorm:
      value = cursor_normal;
      break;
    case Cap::kClear:
      value = clear_screen;
      break;
    case Cap::kEd:
      value = clr_eos;
      break;
    case Cap::kRmm:
      value = meta_off;
      break;
    case Cap::kSmm:
      value = meta_on;
      break;
    case Cap::kRmkx:
      value = keypad_local;
      break;
    case Cap::kSmkx:
      value = keypad_xmit;
      break;
    case Cap::kRmcup:
      value = exit_ca_mode;
      break;
    case Cap::kSmcup:
      value = enter_ca_mode;
      break;
    case Cap::kEnacs:
      value = ena_acs;
      break;
    case Cap::kKmous:
      value = key_mouse;
      break;
    case Cap::kAcsc:
      value = acs_chars;
      break;
  }
  return std::string(Present(value));
}

std::string Capability(const char* name) {
  return std::string(Present(tigetstr(name)));
}

int NumberCapability(Num which) {
  switch (which) {
    case Num::kColors:
      return max_colors;
    case Num::kLines:
      return lines;
    case Num::kCols:
      return columns;
  }
  return -1;
}

bool FlagCapability(Flag which) {
  switch (which) {
    case Flag::kAm:
      return auto_right_margin > 0;
    case Flag::kXenl:
      return eat_newline_glitch > 0;
  }
  return false;
}

int NumberCapability(const char* name) {
  return tigetnum(name);
}

bool FlagCapability(const char* name) {
  return tigetflag(name) > 0;
}

namespace {

std::size_t Digits(int value) {
  std::size_t n = value < 0 ? 2 : 1;
  for (unsigned int v = value < 0 ? 0U - static_cast<unsigned int>(value)
                                  : static_cast<unsigned int>(value);
       v >= 10; v /= 10) {
    ++n;
  }
  return n;
}

void AppendDecimal(std::string& out, int value) {
  char digits[12];
  char* end = digits + sizeof digits;
  char* p = end;
  unsigned int v =
      value < 0 ? 0U - static_cast<unsigned int>(value) : static_cast<unsigned int>(value);
  do {
    *--p = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  if (value < 0) *--p = '-';
  out.append(p, static_cast<std::size_t>(end - p));
}

// Past a %t whose condition failed: on after the %e or %; that closes it.
// Past a %e reached from its branch: on after its %;. Inner %? ... %; are
// skipped whole; the scan is terminfo's own, text and all.
std::size_t SkipBranch(const std::string& text, std::size_t i, bool stop_at_else) {
  int level = 0;
  while (i < text.size()) {
    if (text[i] == '%' && i + 1 < text.size()) {
      const char c = text[++i];
      if (c == '?') {
        ++level;
      } else if (c == ';') {
        if (level == 0) return i + 1;
        --level;
      } else if (c == 'e' && level == 0 && stop_at_else) {
        return i + 1;
      }
    }
    ++i;
  }
  return i;
}

}  // namespace

// The integer part of the parameter language: pushes, constants,
// arithmetic, comparisons and conditions, sent with %d. Characters,
// strings, variables and formats are left to terminfo, as is anything
// that would overflow or empty the stack.
bool FillInParameters(const std::string& capability, int a, int b, std::string& out) {
  std::array<int, 2> parameters = {a, b};
  std::array<int, 20> stack{};
  std::size_t depth = 0;
  bool fine = true;
  auto push = [&](int v) {
    if (depth == stack.size()) fine = false;
    if (fine) stack[depth++] = v;
  };
  auto pop = [&]() {
    if (depth == 0) fine = false;
    return fine ? stack[--depth] : 0;
  };
  std::string text;
  for (std::size_t i = 0; i < capability.size() && fine; ++i) {
    const char c = capability[i];
    if (c != '%') {
      text += c;
      continue;
    }
    if (++i == capability.size()) return false;
    const char op = capability[i];
    switch (op) {
      case '%':
        text += '%';
        break;
      case 'd':
        AppendDecimal(text, pop());
        break;
      case 'p':
        if (i + 1 == capability.size() || (capability[i + 1] != '1' && capability[i + 1] != '2'))
          return false;
        push(parameters[static_cast<std::size_t>(capability[++i] - '1')]);
        break;
      case 'i':
        ++parameters[0];
        ++parameters[1];
        break;
      case '{': {
        std::size_t end = i + 1;
        long long value = 0;
        while (end < capability.size() && capability[end] >= '0' && capability[end] <= '9' &&
               value < 1000000) {
          value = value * 10 + (capability[end++] - '0');
        }
        if (end == i + 1 || end == capability.size() || capability[end] != '}') return false;
        push(static_cast<int>(value));
        i = end;
        break;
      }
      case '+':
      case '-':
      case '*':
      case '/':
      case 'm':
      case '&':
      case '|':
      case '^':
      case '=':
      case '<':
      case '>':
      case 'A':
      case 'O': {
        const long long y = pop();
        const long long x = pop();
        long long r = 0;
        switch (op) {
          case '+':
            r = x + y;
            break;
          case '-':
            r = x - y;
            break;
          case '*':
            r = x * y;
            break;
          case '/':
            r = y != 0 ? x / y : 0;
            break;
          case 'm':
            r = y != 0 ? x % y : 0;
            break;
          case '&':
            r = x & y;
            break;
          case '|':
            r = x | y;
            break;
          case '^':
            r = x ^ y;
            break;
          case '=':
            r = x == y;
            break;
          case '<':
            r = x < y;
            break;
          case '>':
            r = x > y;
            break;
          case 'A':
            r = x != 0 && y != 0;
            break;
          default:
            r = x != 0 || y != 0;
            break;
        }
        if (r < INT_MIN || r > INT_MAX) return false;
        push(static_cast<int>(r));
        break;
      }
      case '!':
        push(pop() == 0);
        break;
      case '~':
        push(~pop());
        break;
      case '?':
      case ';':
        break;
      case 't':
        if (pop() == 0) i = SkipBranch(capability, i + 1, true) - 1;
        break;
      case 'e':
        i = SkipBranch(capability, i + 1, false) - 1;
        break;
      default:
        return false;
    }
  }
  if (!fine) return false;
  out = std::move(text);
  return true;
}

std::string WithParameters(const std::string& capability, int a, int b) {
  if (capability.empty()) return {};
  std::string filled;
  if (FillInParameters(capability, a, b, filled)) return filled;
  const char* result = tiparm(capability.c_str(), a, b);
  return result != nullptr ? result : "";
}

void AppendCapability(std::string& out, const std::string& capability) {
  if (capability.empty()) return;
  // tputs changes only padding: $<...>, or a delay in front in the old
  // form. A string with neither is sent as it is.
  if (capability.find('$') == std::string::npos && (capability[0] < '0' || capability[0] > '9')) {
    out += capability;
    return;
  }
  g_descriptions.sink = &out;
  tputs(capability.c_str(), 1, PutToSink);
  g_descriptions.sink = nullptr;
}

// Only the plainest texts: %i before any parameter, each parameter sent in
// decimal as soon as it is pushed. Anything else stays terminfo's to fill.
DecimalForm::DecimalForm(const std::string& capability) {
  if (capability.empty()) return;
  Piece piece;
  bool pushed = false;
  for (std::size_t i = 0; i < capability.size(); ++i) {
    const char c = capability[i];
    if (c == '$' && i + 1 < capability.size() && capability[i + 1] == '<') return;  // padding
    if (c != '%') {
      piece.text += c;
      continue;
    }
    const std::string_view rest = std::string_view(capability).substr(i + 1);
    if (rest.starts_with("%")) {
      piece.text += '%';
      i += 1;
    } else if (rest.starts_with("i") && !pushed && added_ == 0) {
      added_ = 1;
      i += 1;
    } else if (rest.starts_with("p1%d") || rest.starts_with("p2%d")) {
      piece.parameter = rest[1] - '1';
      pieces_.push_back(std::move(piece));
      piece = {};
      pushed = true;
      i += 4;
    } else {
      return;
    }
  }
  if (!piece.text.empty()) pieces_.push_back(std::move(piece));
  for (const Piece& p : pieces_) {
    text_size_ += p.text.size();
    text_line_size_ += LineBytes(p.text);
  }
  usable_ = true;
}

void DecimalForm::Append(std::string& out, int a, int b) const {
  for (const Piece& p : pieces_) {
    out += p.text;
    if (p.parameter >= 0) AppendDecimal(out, (p.parameter == 0 ? a : b) + added_);
  }
}

std::size_t DecimalForm::Size(int a, int b) const {
  std::size_t n = text_size_;
  for (const Piece& p : pieces_) {
    if (p.parameter >= 0) n += Digits((p.parameter == 0 ? a : b) + added_);
  }
  return n;
}

std::size_t DecimalForm::LineSize(int a, int b) const {
  return Size(a, b) - text_size_ + text_line_size_;
}

// Read where the description holds them, not looked up by name: a
// description names some eighty keys.
std::vector<KeySequence> TerminalKeySequences() {
  const std::array<std::pair<const char*, int>, 20> named = {{
      {key_up, key::kUp},       {key_down, key::kDown},  {key_left, key::kLeft},
      {key_right, key::kRight}, {key_home, key::kHome},  {key_a1, key::kHome},
      {key_find, key::kHome},   {key_end, key::kEnd},    {key_c1, key::kEnd},
      {key_select, key::kEnd},  {key_ll, key::kEnd},     {key_ppage, key::kPgUp},
      {key_a3, key::kPgUp},     {key_npage, key::kPgDn}, {key_c3, key::kPgDn},
      {key_ic, key::kIns},      {key_dc, key::kDel},     {key_backspace, key::kBackspace},
      {key_enter, key::kEnter}, {key_btab, -15},
  }};
  // Function keys 1-60, as terminfo numbers them.
  const std::array<const char*, 60> function = {
      key_f1,  key_f2,  key_f3,  key_f4,  key_f5,  key_f6,  key_f7,  key_f8,  key_f9,  key_f10,
      key_f11, key_f12, key_f13, key_f14, key_f15, key_f16, key_f17, key_f18, key_f19, key_f20,
      key_f21, key_f22, key_f23, key_f24, key_f25, key_f26, key_f27, key_f28, key_f29, key_f30,
      key_f31, key_f32, key_f33, key_f34, key_f35, key_f36, key_f37, key_f38, key_f39, key_f40,
      key_f41, key_f42, key_f43, key_f44, key_f45, key_f46, key_f47, key_f48, key_f49, key_f50,
      key_f51, key_f52, key_f53, key_f54, key_f55, key_f56, key_f57, key_f58, key_f59, key_f60,
  };
  std::vector<KeySequence> keys;
  keys.reserve(named.size() + function.size() + 40);
  for (const auto& [value, code] : named) {
    if (const std::string_view bytes = Present(value); !bytes.empty()) {
      keys.push_back({std::string(bytes), code});
    }
  }
  for (std::size_t n = 0; n < function.size(); ++n) {
    if (const std::string_view bytes = Present(function[n]); !bytes.empty()) {
      keys.push_back({std::string(bytes), FunctionKeyCode(static_cast<int>(n) + 1)});
    }
  }
  // The description's own strings first: where a common form differs, the
  // terminal in use says what its keys send.
  for (KeySequence& k : CommonKeySequences()) keys.push_back(std::move(k));
  return keys;
}

}  // namespace quiln::platform::terminal_detail
