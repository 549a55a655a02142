// The painter's frames played back on a model terminal, for the
// descriptions people's terminals set: after every frame each cell must
// hold the character and look its grid cell asks for and the cursor must
// stand where the screen put it, whichever moves and attribute changes the
// painter chose. Also the size of a highlight move on the terminals the
// menus are measured on. The byte-level rules are terminal_output_test.cpp's.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "platform/terminal_parts.h"
#include "tests/platform/model_terminal.h"

namespace quiln::platform::terminal_detail {
namespace {

struct Described {
  const char* term;
  bool utf8;
};

GlyphOptions OptionsFor(bool utf8) {
  const int colours = NumberCapability("colors");
  const bool mono = colours < 8 || Capability("setaf").empty();
  return {utf8, mono, colours >= 16, Capability("acsc")};
}

Cell At(int attr, int ch) {
  return static_cast<Cell>((attr << 8) | ch);
}

// A menu window with its items and bar, over a shaded desktop; the item
// texts bright on blue, as the demo's.
CellGrid Menu(int bar) {
  CellGrid grid{};
  for (int r = 0; r < kScreenRows; ++r) {
    for (int c = 0; c < kScreenCols; ++c) {
      grid[static_cast<std::size_t>(r * kScreenCols + c)] = r == 0 ? At(0x1F, ' ') : At(0x17, 177);
    }
  }
  for (int r = 4; r <= 16; ++r) {
    for (int c = 2; c <= 34; ++c) {
      const bool edge = r == 4 || r == 16 || c == 2 || c == 34;
      grid[static_cast<std::size_t>(r * kScreenCols + c)] = At(0x1F, edge ? 205 : ' ');
    }
  }
  for (int i = 0; i < 9; ++i) {
    const std::string text = "Item number " + std::to_string(i + 1);
    for (int c = 4; c < 32; ++c) {
      const std::size_t k = static_cast<std::size_t>(c - 4);
      const int ch = k < text.size() ? static_cast<unsigned char>(text[k]) : ' ';
      grid[static_cast<std::size_t>((6 + i) * kScreenCols + c)] = At(i == bar ? 0x70 : 0x1F, ch);
    }
  }
  return grid;
}

std::string Describe(const std::string& bytes, bool line_drawing, const CellLook& look) {
  return "'" + bytes + "'" + (line_drawing ? " (line drawing)" : "") + " fg " +
         std::to_string(look.fg) + " bg " + std::to_string(look.bg) + (look.bold ? " bold" : "") +
         (look.dim ? " dim" : "") + (look.reverse ? " reverse" : "") + (look.blink ? " blink" : "");
}

// Checks that the model shows `grid` as the painter's glyphs say, the
// margin untouched, and the cursor where `cursor` puts it.
void ExpectShows(const ModelTerminal& model, const CellGrid& grid, const CursorState& cursor,
                 Glyphs& glyphs, int rows, int cols, bool bottom_right_scrolls,
                 const std::string& what) {
  const int top = std::max(0, (rows - kScreenRows) / 2);
  const int left = std::max(0, (cols - kScreenCols) / 2);
  // Writing the terminal's last cell would scroll it: that cell stays unsent.
  const bool bottom_unsent = bottom_right_scrolls && rows == kScreenRows && cols == kScreenCols;
  int wrong = 0;
  for (int r = 0; r < std::min(rows, kScreenRows); ++r) {
    for (int c = 0; c < kScreenCols; ++c) {
      if (bottom_unsent && r == kScreenRows - 1 && c == kScreenCols - 1) continue;
      Glyph want = glyphs.Of(grid[static_cast<std::size_t>(r * kScreenCols + c)]);
      // What the description cannot show, the painter cannot send.
      want.look.bold = want.look.bold && !Capability("bold").empty();
      want.look.dim = want.look.dim && !Capability("dim").empty();
      want.look.blink = want.look.blink && !Capability("blink").empty();
      const ModelCell& got = model.At(top + r, left + c);
      if (got.bytes != want.bytes || got.line_drawing != want.line_drawing ||
          got.look != want.look) {
        if (++wrong <= 3) {
          ADD_FAILURE() << what << ": cell " << r + 1 << "," << c + 1 << " shows "
                        << Describe(got.bytes, got.line_drawing, got.look) << ", not "
                        << Describe(want.bytes, want.line_drawing, want.look);
        }
      }
    }
  }
  if (left > 0) {
    EXPECT_EQ(model.At(top, left - 1).bytes, " ") << what << ": the margin";
  }
  EXPECT_EQ(model.row(), top + std::clamp(cursor.row, 1, std::min(rows, kScreenRows)) - 1) << what;
  EXPECT_EQ(model.col(), left + cursor.col - 1) << what;
  if (!Capability("civis").empty()) {
    EXPECT_EQ(model.cursor_visible(), cursor.visible) << what;
  }
}

// Highlight moves both ways and across the wrap, then frames of scattered
// changes and moved cursors, on each description, in and out of UTF-8, on
// the smallest terminal and one with margins, with and without the
// driver's carriage return on a line feed.
TEST(FrameReplayTest, EveryFrameLeavesTheScreenAsTheGridOnEachTerminal) {
  const Described terms[] = {
      {"xterm-256color", true},
      {"xterm", true},
      {"linux", true},
      {"screen-256color", true},
      {"tmux-256color", true},
      {"putty", true},
      {"rxvt-unicode-256color", true},
      {"vt100", false},
      {"vt220", false},
      {"xterm", false},
  };
  const struct { int rows, cols; } sizes[] = {{25, 80}, {30, 100}, {24, 80}};
  for (const Described& d : terms) {
    if (!LoadTerminalDescription(d.term)) {
      ADD_FAILURE() << "no terminfo for " << d.term;
      continue;
    }
    const bool bottom_right_scrolls = FlagCapability("am") && !FlagCapability("xenl");
    for (const auto& size : sizes) {
      for (bool newline_returns : {true, false}) {
        const std::string what = std::string(d.term) + (d.utf8 ? " UTF-8 " : " 8-bit ") +
                                 std::to_string(size.rows) + "x" + std::to_string(size.cols) +
                                 (newline_returns ? " onlcr" : "");
        Glyphs glyphs(OptionsFor(d.utf8));
        FramePainter painter(OptionsFor(d.utf8), bottom_right_scrolls);
        painter.Resize(size.rows, size.cols);
        ModelTerminal model(size.rows, size.cols, newline_returns);
        std::mt19937 random(7);
        CellGrid grid = Menu(0);
        CursorState cursor{7, 5, false};
        auto frame = [&](const std::string& step) {
          std::string out;
          painter.Paint(out, grid, cursor);
          model.Feed(out);
          ExpectShows(model, grid, cursor, glyphs, size.rows, size.cols, bottom_right_scrolls,
                      what + ", " + step);
        };
        frame("first frame");
        for (int bar : {1, 2, 3, 8, 0, 8, 7, 6, 5}) {
          grid = Menu(bar);
          cursor = {7 + bar, 5, false};
          frame("bar on " + std::to_string(bar + 1));
        }
        const int attrs[] = {0x07, 0x1F, 0x70, 0x17, 0x0F, 0x8E, 0x30, 0x08};
        const int chars[] = {' ', 'a', 177, 205, 186, 219, 30, 'Z'};
        for (int n = 0; n < 40; ++n) {
          const int changes = 1 + static_cast<int>(random() % (n % 5 == 0 ? 60 : 5));
          for (int k = 0; k < changes; ++k) {
            grid[random() % grid.size()] = At(attrs[random() % 8], chars[random() % 8]);
          }
          cursor = {1 + static_cast<int>(random() % 25), 1 + static_cast<int>(random() % 80),
                    random() % 3 == 0};
          frame("changes " + std::to_string(n));
        }
      }
    }
  }
}

// A highlight move down, up, across the wrap and far, in 256 and in 8
// colours (where the items are bold and the bar is not). On a menu the
// hidden cursor stands on the bar; termprobe's full-width rows of black on
// cyan leave it at the top left, where 78 cells, one colour change, two
// addresses and the way home make 99-102 bytes.
TEST(FrameReplayTest, AHighlightMoveTakesUnderAHundredBytes) {
  const struct {
    int width, item;
    bool cursor_on_bar;
    std::size_t under;
  } cases[] = {{28, 0x1F, true, 100}, {39, 0x30, false, 103}};
  for (const char* term : {"xterm-256color", "xterm"}) {
    ASSERT_TRUE(LoadTerminalDescription(term));
    for (const auto& c : cases) {
      auto menu = [&c](int bar) {
        CellGrid grid = Menu(bar);
        for (int i = 0; i < 9; ++i) {
          for (int col = 4; col < 4 + c.width; ++col) {
            Cell& cell = grid[static_cast<std::size_t>((6 + i) * kScreenCols + col)];
            const int ch = col < 32 ? cell & 0xFF : ' ';
            cell = At(i == bar ? 0x70 : c.item, ch);
          }
        }
        return grid;
      };
      FramePainter painter(OptionsFor(true), false);
      painter.Resize(25, 80);
      std::string out;
      painter.Paint(out, menu(0), {1, 1, false});
      EXPECT_LE(out.size(), 8192U);
      bool first_move = true;
      for (int bar : {1, 2, 3, 4, 5, 6, 7, 8, 0, 8, 7, 6, 5, 4, 3, 2, 1, 0, 8, 0}) {
        out.clear();
        const CursorState cursor{c.cursor_on_bar ? 7 + bar : 1, c.cursor_on_bar ? 5 : 1, false};
        painter.Paint(out, menu(bar), cursor);
        // The first move after the first frame on termprobe's rows also
        // sets the foreground the desktop's last row left.
        if (!std::exchange(first_move, false) || c.cursor_on_bar) {
          EXPECT_LT(LineBytes(out), c.under)
              << term << ", " << c.width << " cells, bar to " << bar + 1;
        }
      }
    }
  }
}

}  // namespace
}  // namespace quiln::platform::terminal_detail
