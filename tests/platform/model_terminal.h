// A model of an ANSI terminal for the painter's tests: cursor addressing,
// the relative moves, SGR, the two character sets and the pending wrap of
// an xterm-like terminal, as the descriptions the tests load send them. It
// fails the test on anything else it is sent, and knows nothing of quiln.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/terminal_parts.h"

namespace quiln::platform::terminal_detail {

// Replays the bytes a painter sends onto a grid of cells, so a test can compare what the screen
// would show. Feeding walks the string and sends each piece either to printing, which stamps a
// cell with the current look and character set, or to the escape parser, which moves the cursor or
// changes that state. Cursor, look, character sets and pending wrap persist from one feed to the
// next. Input the model does not handle, and any scroll, is recorded as a non-fatal test failure,
// after which parsing goes on.
struct ModelCell {
  std::string bytes = " ";
  bool line_drawing = false;
  CellLook look;
};

// A line feed comes with a carriage return when `newline_returns` (the pty
// driver's ONLCR).
class ModelTerminal {
 public:
  ModelTerminal(int rows, int cols, bool newline_returns)
      : rows_(rows),
        cols_(cols),
        newline_returns_(newline_returns),
        cells_(static_cast<std::size_t>(rows * cols)) {}

  // Sequences must arrive whole within one call, because no half-read escape or character is
  // carried over to the next. A step may return an index past the end, which simply ends the loop.
  void Feed(const std::string& bytes) {
    for (std::size_t i = 0; i < bytes.size();) i = Step(bytes, i);
  }
  // Row and column are zero-based and must lie inside the grid. Cells are stored row by row: with
  // 80 columns, (2, 5) is index 165.
  const ModelCell& At(int row, int col) const {
    return cells_[static_cast<std::size_t>(row * cols_ + col)];
  }
  int row() const { return row_; }
  int col() const { return col_; }
  bool cursor_visible() const { return visible_; }

 private:
  std::size_t Step(const std::string& s, std::size_t i) {
    const auto c = static_cast<unsigned char>(s[i]);
    switch (c) {
      case 0:
        return i + 1;  // padding
      case '\r':
        col_ = 0;
        wrap_ = false;
        return i + 1;
      case '\n':
        if (newline_returns_) col_ = 0;
        Down();
        return i + 1;
      case '\b':
        if (col_ > 0) --col_;
        wrap_ = false;
        return i + 1;
      case 0x0e:
        shifted_ = true;
        return i + 1;
      case 0x0f:
        shifted_ = false;
        return i + 1;
      case 0x1b:
        return Escape(s, i + 1);
      default:
        break;
    }
    // The lead byte of a UTF-8 character gives its length, so 0xe2 takes three bytes into one
    // cell. Every character advances one column.
    std::size_t n = 1;
    if (c >= 0xf0) {
      n = 4;
    } else if (c >= 0xe0) {
      n = 3;
    } else if (c >= 0xc0) {
      n = 2;
    }
    Print(s.substr(i, n));
    return i + n;
  }

  void Print(const std::string& ch) {
    // The wrap put off by the last column happens only now, when another character needs the room.
    // Filling the bottom right cell is therefore no scroll; printing one more character is.
    if (wrap_) {
      col_ = 0;
      Down();
    }
    ModelCell& cell = cells_[static_cast<std::size_t>(row_ * cols_ + col_)];
    cell.bytes = ch;
    cell.line_drawing = shifted_ ? g1_graphics_ : g0_graphics_;
    cell.look = look_;
    if (col_ == cols_ - 1) {
      wrap_ = true;
    } else {
      ++col_;
    }
  }

  void Down() {
    wrap_ = false;
    if (row_ < rows_ - 1) {
      ++row_;
    } else {
      ADD_FAILURE() << "the screen scrolled";
    }
  }

  std::size_t Escape(const std::string& s, std::size_t i) {
    if (i >= s.size()) return i;
    const char c = s[i];
    if (c == '(' || c == ')') {
      const bool graphics = i + 1 < s.size() && s[i + 1] == '0';
      (c == '(' ? g0_graphics_ : g1_graphics_) = graphics;
      return i + 2;
    }
    if (c == 'M' || c == 'D') {  // reverse index, index
      wrap_ = false;
      if (c == 'D') {
        Down();
      } else if (row_ > 0) {
        --row_;
      } else {
        ADD_FAILURE() << "reverse index on the top row";
      }
      return i + 1;
    }
    if (c != '[') {
      ADD_FAILURE() << "unknown escape " << c;
      return i + 1;
    }
    ++i;
    const bool private_mode = i < s.size() && s[i] == '?';
    if (private_mode) ++i;
    // Starting with one zero keeps p[0] valid when no parameter is sent: "5;10" gives {5, 10} and
    // ";7" gives {0, 7}.
    std::vector<int> params{0};
    bool given = false;
    for (; i < s.size() && ((s[i] >= '0' && s[i] <= '9') || s[i] == ';'); ++i) {
      if (s[i] == ';') {
        params.push_back(0);
      } else {
        params.back() = params.back() * 10 + (s[i] - '0');
        given = true;
      }
    }
    if (i >= s.size()) return i;
    Csi(s[i], params, given, private_mode);
    return i + 1;
  }

  void Csi(char final, const std::vector<int>& p, bool given, bool private_mode) {
    // A missing or zero count means 1.
    const int n = std::max(1, p[0]);
    if (private_mode) {
      for (int mode : p) {
        if (mode == 25 && (final == 'h' || final == 'l')) visible_ = final == 'h';
      }
      return;
    }
    if (final == 'h' || final == 'l') return;  // modes: the cursor's look (screen's cnorm)
    // A colour change between the last column and the next character must keep the pending wrap;
    // the cursor moves cancel it.
    if (final != 'm') wrap_ = false;
    switch (final) {
      case 'H':
        // Positions are sent from 1 and kept from 0, so "5;10" lands on row 4, column 9. Values
        // beyond the screen stop at its edge.
        row_ = std::clamp(n, 1, rows_) - 1;
        col_ = std::clamp(p.size() > 1 ? std::max(1, p[1]) : 1, 1, cols_) - 1;
        break;
      case 'G':
        col_ = std::clamp(n, 1, cols_) - 1;
        break;
      case 'd':
        row_ = std::clamp(n, 1, rows_) - 1;
        break;
      case 'A':
        row_ = std::max(0, row_ - n);
        break;
      case 'B':
        // Unlike a line feed, this move stops at the bottom row without a failure.
        row_ = std::min(rows_ - 1, row_ + n);
        break;
      case 'C':
        col_ = std::min(cols_ - 1, col_ + n);
        break;
      case 'D':
        col_ = std::max(0, col_ - n);
        break;
      case 'm':
        Sgr(given ? p : std::vector<int>{0});
        break;
      default:
        ADD_FAILURE() << "unknown control sequence " << final;
    }
  }

  void Sgr(const std::vector<int>& p) {
    for (std::size_t k = 0; k < p.size(); ++k) {
      const int a = p[k];
      if (a == 0) {
        look_ = CellLook{};
      } else if (a == 1) {
        look_.bold = true;
      } else if (a == 2) {
        look_.dim = true;
      } else if (a == 5) {
        look_.blink = true;
      } else if (a == 7) {
        look_.reverse = true;
      } else if (a >= 30 && a <= 37) {
        look_.fg = static_cast<short>(a - 30);
      } else if (a == 39) {
        look_.fg = -1;
      } else if (a >= 40 && a <= 47) {
        look_.bg = static_cast<short>(a - 40);
      } else if (a == 49) {
        look_.bg = -1;
      } else if (a >= 90 && a <= 97) {
        // Bright colours follow the first eight: 91 becomes 9, where 31 becomes 1.
        look_.fg = static_cast<short>(a - 90 + 8);
      } else if (a >= 100 && a <= 107) {
        look_.bg = static_cast<short>(a - 100 + 8);
      } else if ((a == 38 || a == 48) && k + 2 < p.size() && p[k + 1] == 5) {
        (a == 38 ? look_.fg : look_.bg) = static_cast<short>(p[k + 2]);
        // Skips the two arguments, so that in "38;5;200;1" the 5 is not taken for blink and the 1
        // still sets bold.
        k += 2;
      } else {
        ADD_FAILURE() << "unknown SGR " << a;
      }
    }
  }

  int rows_, cols_;
  bool newline_returns_;
  std::vector<ModelCell> cells_;
  int row_ = 0;
  int col_ = 0;
  // While this is set, col_ stays on the last column.
  bool wrap_ = false;
  bool visible_ = true;
  CellLook look_{};
  bool g0_graphics_ = false;
  bool g1_graphics_ = true;  // as enacs leaves it
  bool shifted_ = false;
};

}  // namespace quiln::platform::terminal_detail
