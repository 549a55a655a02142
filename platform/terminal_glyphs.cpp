// How a PC cell is shown on the terminal: its character as UTF-8, or
// outside UTF-8 from the terminal's line-drawing set or as ASCII, and its
// attribute byte as terminal colours and video attributes. Where the cells
// go and the bytes that send them are terminal_paint.cpp's.
#include <algorithm>
#include <string>
#include <utility>

#include "platform/cp437.h"
#include "platform/terminal_parts.h"

namespace quiln::platform::terminal_detail {
namespace {

// PC colour order (black blue green cyan red magenta brown grey) to the
// terminal's (ANSI) numbers.
constexpr std::array<short, 8> kAnsiColour = {0, 4, 2, 6, 1, 5, 3, 7};

// Code page 437 to the letter of the VT100 line-drawing set; 0 for none.
char LineDrawingLetter(std::uint8_t c) {
  switch (c) {
    case 179:
    case 186:
      return 'x';
    case 196:
    case 205:
      return 'q';
    case 218:
    case 201:
    case 213:
    case 214:
      return 'l';
    case 191:
    case 187:
    case 184:
    case 183:
      return 'k';
    case 192:
    case 200:
    case 212:
    case 211:
      return 'm';
    case 217:
    case 188:
    case 190:
    case 189:
      return 'j';
    case 195:
    case 198:
    case 199:
    case 204:
      return 't';
    case 180:
    case 181:
    case 182:
    case 185:
      return 'u';
    case 194:
    case 203:
    case 209:
    case 210:
      return 'w';
    case 193:
    case 202:
    case 207:
    case 208:
      return 'v';
    case 197:
    case 206:
    case 215:
    case 216:
      return 'n';
    case 176:
      return 'h';
    case 177:
    case 178:
      return 'a';
    case 219:
      return '0';
    case 30:
      return '-';
    case 31:
      return '.';
    case 16:
      return '+';
    case 17:
      return ',';
    case 248:
      return 'f';
    case 241:
      return 'g';
    case 249:
    case 250:
      return '~';
    default:
      return 0;
  }
}

}  // namespace

Glyphs::Glyphs(GlyphOptions options) : options_(std::move(options)) {
  const std::string& acsc = options_.acsc;
  for (std::size_t i = 0; i + 1 < acsc.size(); i += 2) {
    const auto letter = static_cast<unsigned char>(acsc[i]);
    if (letter < line_set_.size()) line_set_[letter] = acsc[i + 1];
  }
  // Without a full block in the line-drawing set (xterm's has none) a blank
  // in reverse video is the same solid cell.
  block_as_reverse_ = !options_.utf8 && line_set_['0'] == 0;
}

Glyph Glyphs::Of(Cell cell) {
  const CellForm form = FormOf(cell);
  return {std::string(form.bytes.data(), form.size), form.line_drawing, LookOfKey(form.key)};
}

// In UTF-8 the character itself; outside it, the terminal's line-drawing
// character where it has one, else the ASCII stand-in.
const Glyphs::CharacterForm& Glyphs::MakeCharacter(std::uint8_t c) {
  CharacterForm& form = characters_[c];
  std::string bytes;
  if (options_.utf8) {
    bytes = Cp437ToUtf8(c);
  } else if (c == 219 && block_as_reverse_) {
    bytes = " ";
    form.reverse_flipped = true;
  } else {
    const char letter = LineDrawingLetter(c);
    const char mapped = letter != 0 ? line_set_[static_cast<unsigned char>(letter)] : 0;
    form.line_drawing = mapped != 0;
    bytes.assign(1, mapped != 0 ? mapped : Cp437ToAscii(c));
  }
  form.size = static_cast<std::uint8_t>(std::min(bytes.size(), form.bytes.size()));
  std::copy_n(bytes.begin(), form.size, form.bytes.begin());
  form.line_size = static_cast<std::uint8_t>(form.size + (bytes[0] == '\n' ? 1 : 0));
  form.ready = true;
  return form;
}

const Glyphs::Look& Glyphs::MakeLook(std::uint8_t attribute) {
  Look& look = looks_[attribute];
  const int fg = attribute & 0x07;
  const bool bright = (attribute & 0x08) != 0;
  const int bg = (attribute >> 4) & 0x07;
  look.cell.blink = (attribute & 0x80) != 0;
  if (options_.monochrome) {
    // As a monochrome adapter shows them: black on light grey (the highlight
    // bar, 112) is reverse video and everything else light on dark, so the
    // bar stands out from any window around it.
    look.cell.reverse = bg == 7 && fg == 0;
    if (bright && fg == 0 && bg == 0) {
      look.cell.dim = true;
    } else if (bright) {
      look.cell.bold = true;
    }
    look.hidden = fg == bg && !bright;
  } else {
    look.cell.fg = kAnsiColour[static_cast<std::size_t>(fg)];
    if (bright && options_.bright_colours) {
      look.cell.fg = static_cast<short>(look.cell.fg + 8);
    } else if (bright) {
      look.cell.bold = true;
    }
    look.cell.bg = kAnsiColour[static_cast<std::size_t>(bg)];
  }
  look.ready = true;
  return look;
}

}  // namespace quiln::platform::terminal_detail
