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

struct NamedKey {
  const char* capability;
  int code;
};

constexpr std::array<NamedKey, 20> kNamedKeys = {{
    {"kcuu1", key::kUp},   {"kcud1", key::kDown},    {"kcub1", key::kLeft}, {"kcuf1", key::kRight},
    {"khome", key::kHome}, {"ka1", key::kHome},      {"kfnd", key::kHome},  {"kend", key::kEnd},
    {"kc1", key::kEnd},    {"kslt", key::kEnd},      {"kll", key::kEnd},    {"kpp", key::kPgUp},
    {"ka3", key::kPgUp},   {"knp", key::kPgDn},      {"kc3", key::kPgDn},   {"kich1", key::kIns},
    {"kdch1", key::kDel},  {"kbs", key::kBackspace}, {"kent", key::kEnter}, {"kcbt", -15},
}};

// tputs hands its bytes to a function of one character: this is where they go.
struct CapabilitySink {
  std::string* out = nullptr;
};
CapabilitySink g_sink;

int PutToSink(int c) {
  g_sink.out->push_back(static_cast<char>(c));
  return c;
}

// A description loaded ahead of its terminal, for a pseudo-terminal: the
// only thing setupterm takes from a terminal is the speed for padding, and a
// pseudo-terminal has none.
struct Prepared {
  std::string type;
  TERMINAL* description = nullptr;
};
Prepared g_prepared;
std::string g_current_type;  // the type of the description in use

// What /dev/pts/ holds: the Unix98 pseudo-terminal devices, majors 136-143.
// One fstat, where asking for the device's name costs four calls.
bool OnPseudoTerminal(int fd) {
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) return false;
  const unsigned int device_major = major(st.st_rdev);
  return device_major >= 136 && device_major <= 143;
}

}  // namespace

bool SetUpTerminal(const char* terminal_type, int fd) {
  g_current_type = terminal_type;
  if (g_prepared.description != nullptr) {
    TERMINAL* ready = std::exchange(g_prepared.description, nullptr);
    if (g_prepared.type == terminal_type && OnPseudoTerminal(fd)) {
      set_curterm(ready);
      ospeed = 0;
      return true;
    }
    del_curterm(ready);
  }
  int status = 0;
  if (setupterm(terminal_type, fd, &status) != OK) return false;
  // Padding waits for a slow line to catch up; a pseudo-terminal has no
  // line, so there it is nothing (tputs pads by the speed, here none). A
  // real serial line keeps its speed and gets its padding.
  if (OnPseudoTerminal(fd)) ospeed = 0;
  return true;
}

void PrepareDescription(const char* terminal_type) {
  if (terminal_type == nullptr || *terminal_type == '\0' || g_prepared.description != nullptr)
    return;
  const int fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (fd < 0) return;
  int status = 0;
  if (setupterm(terminal_type, fd, &status) == OK) {
    g_prepared = {terminal_type, cur_term};
    set_curterm(nullptr);
  }
  close(fd);
}

void FreeTerminal() {
  if (cur_term != nullptr) del_curterm(cur_term);
}

void SetAsideTerminal() {
  if (cur_term == nullptr) return;
  if (g_prepared.description != nullptr) del_curterm(g_prepared.description);
  g_prepared = {g_current_type, cur_term};
  set_curterm(nullptr);
}

bool LoadTerminalDescription(const char* terminal_type) {
  const int fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  FreeTerminal();
  const bool loaded = SetUpTerminal(terminal_type, fd);
  close(fd);
  return loaded;
}

std::string Capability(const char* name) {
  const char* value = tigetstr(name);
  if (value == nullptr || value == reinterpret_cast<const char*>(-1)) return {};
  return value;
}

int NumberCapability(const char* name) {
  return tigetnum(name);
}

bool FlagCapability(const char* name) {
  return tigetflag(name) > 0;
}

std::string WithParameters(const std::string& capability, int a, int b) {
  if (capability.empty()) return {};
  const char* result = tiparm(capability.c_str(), a, b);
  return result != nullptr ? result : "";
}

void AppendCapability(std::string& out, const std::string& capability) {
  if (capability.empty()) return;
  g_sink.out = &out;
  tputs(capability.c_str(), 1, PutToSink);
  g_sink.out = nullptr;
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

}  // namespace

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

std::vector<KeySequence> TerminalKeySequences() {
  std::vector<KeySequence> keys;
  for (const NamedKey& k : kNamedKeys) {
    if (std::string bytes = Capability(k.capability); !bytes.empty()) {
      keys.push_back({std::move(bytes), k.code});
    }
  }
  for (int n = 1; n <= 60; ++n) {
    const std::string name = "kf" + std::to_string(n);
    if (std::string bytes = Capability(name.c_str()); !bytes.empty()) {
      keys.push_back({std::move(bytes), FunctionKeyCode(n)});
    }
  }
  // The description's own strings first: where a common form differs, the
  // terminal in use says what its keys send.
  for (KeySequence& k : CommonKeySequences()) keys.push_back(std::move(k));
  return keys;
}

}  // namespace quiln::platform::terminal_detail
