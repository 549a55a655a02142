// Frame output for the terminal backend: turns runs of cells into the
// terminal description's sequences (cursor address, colours, video
// attributes, the line-drawing set, repeats) in one buffer, so that a frame
// leaves in one write. Which cells change, and how a PC cell looks, is
// decided in terminal.cpp.
#include <curses.h>
#include <fcntl.h>
#include <term.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/terminal_parts.h"

namespace quiln::platform::terminal_detail {
namespace {

std::string Capability(const char* name) {
  const char* value = tigetstr(name);
  if (value == nullptr || value == reinterpret_cast<const char*>(-1)) return {};
  return value;
}

// A run this long or longer is sent as one character and a repeat.
constexpr int kRepeatFrom = 6;

}  // namespace

bool LoadTerminalDescription(const char* terminal_type) {
  const int fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  int error = 0;
  const bool loaded = setupterm(terminal_type, fd, &error) == OK;
  close(fd);
  return loaded;
}

FrameWriter::FrameWriter() {
  cup_ = Capability("cup");
  sgr0_ = Capability("sgr0");
  setaf_ = Capability("setaf");
  setab_ = Capability("setab");
  bold_ = Capability("bold");
  dim_ = Capability("dim");
  rev_ = Capability("rev");
  blink_ = Capability("blink");
  smacs_ = Capability("smacs");
  rmacs_ = Capability("rmacs");
  // Only the ECMA-48 repeat (the character, then CSI n b): it is known to
  // repeat the character just sent, in the set it was sent from.
  repeat_ = Capability("rep") == "%p1%c\033[%p2%{1}%-%db";
  sgr0_leaves_set_ = !rmacs_.empty() && sgr0_.find(rmacs_) != std::string::npos;
}

bool FrameWriter::has_colours() const {
  return !setaf_.empty() && !setab_.empty();
}

void FrameWriter::MoveTo(std::string& out, int row, int col) {
  if (row == row_ && col == col_) return;
  out += tiparm(cup_.c_str(), row, col);
  row_ = row;
  col_ = col;
}

void FrameWriter::Put(std::string& out, const Glyph& glyph, int count, int screen_columns) {
  if (count <= 0) return;
  SetLook(out, glyph.look, glyph.line_drawing);
  out += glyph.bytes;
  if (count > 1) {
    if (repeat_ && glyph.bytes.size() == 1 && count >= kRepeatFrom) {
      out += "\033[" + std::to_string(count - 1) + "b";
    } else {
      for (int i = 1; i < count; ++i) out += glyph.bytes;
    }
  }
  col_ += count;
  // At the right edge the terminal waits to wrap: where it stands is unsure.
  if (col_ >= screen_columns) row_ = col_ = -1;
}

void FrameWriter::Normal(std::string& out) {
  if (look_ == CellLook{} && !line_drawing_) return;
  out += sgr0_;
  if (line_drawing_ && !sgr0_leaves_set_) out += rmacs_;
  look_ = CellLook{};
  line_drawing_ = false;
}

void FrameWriter::Forget() {
  row_ = col_ = -1;
  look_ = CellLook{};
  line_drawing_ = false;
}

void FrameWriter::SetLook(std::string& out, const CellLook& look, bool line_drawing) {
  if (look == look_ && line_drawing == line_drawing_) return;
  const bool drop = (look_.bold && !look.bold) || (look_.dim && !look.dim) ||
                    (look_.reverse && !look.reverse) || (look_.blink && !look.blink) ||
                    (look_.fg >= 0 && look.fg < 0) || (look_.bg >= 0 && look.bg < 0);
  if (drop) Normal(out);
  if (look.bold && !look_.bold) out += bold_;
  if (look.dim && !look_.dim) out += dim_;
  if (look.reverse && !look_.reverse) out += rev_;
  if (look.blink && !look_.blink) out += blink_;
  if (look.fg >= 0 && look.fg != look_.fg) out += tiparm(setaf_.c_str(), look.fg);
  if (look.bg >= 0 && look.bg != look_.bg) out += tiparm(setab_.c_str(), look.bg);
  if (line_drawing != line_drawing_) out += line_drawing ? smacs_ : rmacs_;
  look_ = look;
  line_drawing_ = line_drawing;
}

}  // namespace quiln::platform::terminal_detail
