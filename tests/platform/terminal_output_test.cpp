// The terminal backend's output that needs no terminal: the bytes a frame is
// made of (from terminal descriptions), where the grid stands on terminals
// of every size, and how large a first frame and a highlight move are.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <utility>

#include "platform/terminal_parts.h"
#include "tests/platform/model_terminal.h"

namespace quiln::platform::terminal_detail {
namespace {

// terminfo's own tiparm (at the end of the file: term.h defines a macro
// for every capability name).
std::string TerminfoFills(const std::string& capability, int a, int b);

Glyph Text(const std::string& bytes, CellLook look = {}) {
  return {bytes, false, look};
}

class FrameWriterTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(LoadTerminalDescription("xterm-256color")) << "terminfo for xterm-256color";
  }
};

TEST_F(FrameWriterTest, RunsGoOutCellByCellEvenOfOneCharacter) {
  FrameWriter w;
  std::string out;
  w.MoveTo(out, 4, 0);
  w.Put(out, Text("▒", {7, 0}), 3, 80);
  w.Put(out, Text(" "), 7, 80);
  w.Normal(out);
  EXPECT_EQ(out, "\033[5;1H\033[37m\033[40m▒▒▒\033(B\033[m       ");
}

TEST_F(FrameWriterTest, AttributesChangeByTheLeastAndNormalSetsThemBack) {
  FrameWriter w;
  std::string out;
  w.MoveTo(out, 0, 0);
  w.Put(out, Text("x", {15, 4}), 1, 80);  // bright white on blue (ANSI numbers)
  w.Put(out, Text("y", {15, 1}), 1, 80);  // on red: only the background changes
  w.Put(out, Text("z", {0, 7, true}), 1, 80);
  w.Put(out, Text("w", {0, 7}), 1, 80);  // bold off: everything anew
  w.Normal(out);
  EXPECT_EQ(out,
            "\033[H\033[97m\033[44mx\033[41my\033[1m\033[30m\033[47mz"
            "\033(B\033[m\033[30m\033[47mw\033(B\033[m");
}

TEST_F(FrameWriterTest, MovesOnlyWhereTheCursorIsNot) {
  FrameWriter w;
  std::string out;
  w.MoveTo(out, 2, 10);
  w.Put(out, Text("a"), 1, 80);
  w.Put(out, Text("b"), 1, 80);
  w.MoveTo(out, 2, 12);  // already there
  w.Put(out, Text("c"), 1, 80);
  w.MoveTo(out, 2, 79);
  w.Put(out, Text("d"), 1, 80);
  w.MoveTo(out, 3, 0);  // after the last column the cursor waits to wrap: move
  // The shortest move: along the row by its column, after the last
  // column by the whole address.
  EXPECT_EQ(out, "\033[3;11Habc\033[80Gd\033[4;1H");
}

// Descriptions whose strings carry padding ($<n>): it becomes a delay or
// nothing, never text on the screen.
TEST(CapabilityTest, PaddingNeverReachesTheScreenAsText) {
  for (const char* term : {"vt100", "vt220", "vt102"}) {
    ASSERT_TRUE(LoadTerminalDescription(term)) << term;
    FrameWriter w;
    std::string out;
    w.MoveTo(out, 3, 5);
    w.Put(out, Text("q", {-1, -1, true}), 2, 80);
    w.Normal(out);
    EXPECT_EQ(out.find("$<"), std::string::npos) << term << ": " << out;
    EXPECT_NE(out.find("\033[4;6H"), std::string::npos) << term << ": " << out;
  }
}

// The moves and addresses filled in without terminfo send what terminfo
// sends, on descriptions whose texts are plain and on ones with padding,
// conditions and arithmetic, which stay terminfo's.
TEST(CapabilityTest, DecimalFormsFillInAsTerminfoDoes) {
  for (const char* term : {"xterm-256color", "linux", "vt100", "putty", "adm3a", "wy50", "ansi"}) {
    ASSERT_TRUE(LoadTerminalDescription(term)) << term;
    for (const char* name : {"cup", "hpa", "vpa", "cuf", "cub", "cud", "cuu", "setaf", "setab"}) {
      const std::string capability = Capability(name);
      const DecimalForm form(capability);
      if (!form.usable()) continue;
      EXPECT_EQ(capability.find("$<"), std::string::npos) << term << " " << name;
      for (const auto& [a, b] : {std::pair{0, 0}, {8, 9}, {9, 99}, {99, 999}, {1000, 7}, {-3, 4}}) {
        std::string out;
        form.Append(out, a, b);
        EXPECT_EQ(out, WithParameters(capability, a, b)) << term << " " << name << " " << a;
        EXPECT_EQ(form.Size(a, b), out.size()) << term << " " << name << " " << a;
        EXPECT_EQ(form.LineSize(a, b), LineBytes(out)) << term << " " << name << " " << a;
      }
    }
  }
  for (const char* text : {"\033[%p1%dC$<5>", "\033[%?%p1%{8}%<%t3%p1%d%e9%;m", "%p1%c",
                           "%i%i%p1%d", "%p1%2d", "\033[%p1%d%"}) {
    EXPECT_FALSE(DecimalForm(text).usable()) << text;
  }
  EXPECT_TRUE(DecimalForm("\033[%i%p1%d;%p2%dH").usable());
  EXPECT_TRUE(DecimalForm("%%%p2%d").usable());
}

// Every description installed: what is filled in without terminfo is what
// terminfo fills in, for the addresses, moves and colours the painter asks
// for; and the common colour forms (conditions and arithmetic) are among them.
TEST(CapabilityTest, IntegerParametersFillInAsTerminfoDoesOnEveryDescription) {
  namespace fs = std::filesystem;
  std::size_t filled = 0;
  for (const char* root : {"/usr/share/terminfo", "/lib/terminfo"}) {
    if (!fs::is_directory(root)) continue;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
      if (!entry.is_regular_file()) continue;
      const std::string term = entry.path().filename();
      if (!LoadTerminalDescription(term.c_str())) continue;
      for (const char* name : {"cup", "hpa", "vpa", "cuf", "cub", "cud", "cuu", "setaf", "setab"}) {
        const std::string capability = Capability(name);
        if (capability.empty()) continue;
        for (const auto& [a, b] : {std::pair{0, 0}, {1, 2}, {7, 8}, {9, 15}, {15, 79}, {99, 999}}) {
          std::string out;
          if (!FillInParameters(capability, a, b, out)) break;
          ++filled;
          ASSERT_EQ(out, TerminfoFills(capability, a, b))
              << term << " " << name << " " << a << "," << b;
        }
      }
    }
  }
  EXPECT_GT(filled, 1000U);
  ASSERT_TRUE(LoadTerminalDescription("xterm-256color"));
  std::string out;
  EXPECT_TRUE(FillInParameters(Capability("setaf"), 12, 0, out));
  EXPECT_EQ(out, "\033[94m");
  for (const char* text : {"%p1%c", "%p1%s", "%p1%Pa%ga%d", "%p1%02d", "%p3%d", "%d", "%{2"}) {
    EXPECT_FALSE(FillInParameters(text, 1, 2, out)) << text;
  }
}

// A menu screen as the shell draws it: header, shaded desktop, a framed
// window of items with the bar on `bar`.
CellGrid MenuScreen(int bar) {
  CellGrid grid{};
  auto put = [&](int row, int col, int ch, int attr) {
    grid[static_cast<std::size_t>((row - 1) * kScreenCols + (col - 1))] =
        static_cast<Cell>((attr << 8) | ch);
  };
  for (int r = 1; r <= 25; ++r)
    for (int c = 1; c <= 80; ++c) put(r, c, ' ', 7);
  for (int r = 1; r <= 4; ++r)
    for (int c = 1; c <= 80; ++c) put(r, c, ' ', 0x1F);
  const std::string title = "QUILLON  v2.01 quiln menu shell";
  for (std::size_t i = 0; i < title.size(); ++i) put(2, 2 + static_cast<int>(i), title[i], 0x1F);
  for (int r = 5; r <= 24; ++r)
    for (int c = 1; c <= 79; ++c) put(r, c, 177, 0x17);
  const int top = 6, left = 4, bottom = 18, right = 34;
  for (int r = top; r <= bottom; ++r) {
    for (int c = left; c <= right; ++c) {
      const bool edge_row = r == top || r == bottom;
      const bool edge_col = c == left || c == right;
      int ch = ' ';
      if (edge_row && edge_col) {
        ch = r == top ? (c == left ? 201 : 187) : (c == left ? 200 : 188);
      } else if (edge_row) {
        ch = 205;
      } else if (edge_col) {
        ch = 186;
      }
      put(r, c, ch, 0x31);
    }
  }
  for (int i = 0; i < 9; ++i) {
    const std::string item = "Item number " + std::to_string(i + 1);
    const int attr = i == bar ? 0x70 : 0x30;
    for (int c = left + 1; c < right; ++c) put(top + 2 + i, c, ' ', attr);
    for (std::size_t k = 0; k < item.size(); ++k)
      put(top + 2 + i, left + 2 + static_cast<int>(k), item[k], attr);
  }
  return grid;
}

constexpr Cell kPromptCell = static_cast<Cell>((7 << 8) | '*');

class FramePainterTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(LoadTerminalDescription("xterm-256color")); }
  static GlyphOptions Utf8() { return {true, false, true, ""}; }
};

TEST_F(FramePainterTest, FirstFrameFitsInEightKilobytesAndAHighlightMoveInAHundredBytes) {
  for (bool utf8 : {true, false}) {
    ASSERT_TRUE(LoadTerminalDescription(utf8 ? "xterm-256color" : "vt100"));
    GlyphOptions glyphs{utf8, false, true, utf8 ? "" : "``aaffggjjkkllmmnnooppqqrrss"};
    FramePainter painter(glyphs, false);
    painter.Resize(25, 80);
    const CursorState hidden{3, 1, false};
    std::string first;
    painter.Paint(first, MenuScreen(0), hidden);
    EXPECT_LE(first.size(), 8192U) << (utf8 ? "UTF-8" : "vt100");
    std::printf("first frame %s: %zu bytes\n", utf8 ? "UTF-8" : "vt100", first.size());
    EXPECT_FALSE(std::regex_search(first, std::regex("\033\\[[0-9]*b"))) << "no repeats";
    if (utf8) {
      EXPECT_EQ(first.find("\033(0"), std::string::npos) << "no charset switch in UTF-8";
      EXPECT_NE(first.find("▒▒▒▒"), std::string::npos) << "the shade as UTF-8";
    }
    for (int bar = 1; bar < 4; ++bar) {
      std::string move;
      painter.Paint(move, MenuScreen(bar), hidden);
      EXPECT_LT(move.size(), 100U) << move;
      std::printf("highlight move %s: %zu bytes\n", utf8 ? "UTF-8" : "vt100", move.size());
    }
    std::string idle;
    painter.Paint(idle, MenuScreen(3), hidden);
    EXPECT_EQ(idle, "") << "nothing changed, nothing sent";
  }
}

TEST_F(FramePainterTest, RowsAndMarginsOnEverySize) {
  // (terminal rows, cols) -> terminal row and column of grid cell (1, 1)
  const struct {
    int rows, cols, top, left;
  } cases[] = {
      {25, 80, 1, 1}, {24, 80, 1, 1}, {24, 100, 1, 11}, {30, 100, 3, 11}, {1000, 1000, 488, 461}};
  for (const auto& c : cases) {
    FramePainter painter(Utf8(), false);
    painter.Resize(c.rows, c.cols);
    std::string out;
    painter.Paint(out, MenuScreen(0), CursorState{1, 1, false});
    const std::string home = c.top == 1 && c.left == 1 ? "\033[H"
                                                       : "\033[" + std::to_string(c.top) + ";" +
                                                             std::to_string(c.left) + "H";
    EXPECT_EQ(out.rfind(home, 0), 0U) << c.rows << "x" << c.cols << ": " << out.substr(0, 20);
    int row = -1, col = -1;
    painter.GridCell(c.top, c.left, row, col);
    EXPECT_EQ(row, 0);
    EXPECT_EQ(col, 0);
    painter.GridCell(1, 1, row, col);  // the margin: the nearest cell
    EXPECT_EQ(row, 0);
    EXPECT_EQ(col, 0);
    painter.GridCell(c.rows, c.cols, row, col);
    EXPECT_EQ(row, c.rows == 24 ? 23 : 24);
    EXPECT_EQ(col, 79);
    ModelTerminal shown(c.rows, c.cols, true);
    shown.Feed(out);
    if (c.rows == 24) {
      EXPECT_EQ(shown.At(23, c.left - 1).bytes, "▒") << "row 24 on the last row, not row 25";
    } else {
      EXPECT_EQ(shown.At(c.top + 23, c.left - 1).look.fg, 7)
          << c.rows << "x" << c.cols << ": row 25 shown";
    }
  }
}

// On 24 rows a prompt on row 25 stands on row 24 while it is up; then row
// 24 comes back as it was.
TEST_F(FramePainterTest, PromptRowStandsOnRow24OfA24RowTerminal) {
  FramePainter painter(Utf8(), false);
  painter.Resize(24, 80);
  CellGrid grid = MenuScreen(0);
  std::string out;
  painter.Paint(out, grid, CursorState{3, 1, false});
  ModelTerminal shown(24, 80, true);
  shown.Feed(out);
  grid[24 * 80 + 2] = kPromptCell;
  out.clear();
  painter.Paint(out, grid, CursorState{25, 4, true, true});
  shown.Feed(out);
  EXPECT_EQ(shown.At(23, 2).bytes, "*") << "the prompt's row on row 24";
  EXPECT_EQ(shown.At(23, 0).bytes, " ");
  EXPECT_EQ(out.find("▒"), std::string::npos) << "the desktop row is not sent: " << out;
  EXPECT_EQ(std::make_pair(shown.row(), shown.col()), std::make_pair(23, 3))
      << "the cursor after the stars";
  EXPECT_TRUE(shown.cursor_visible());
  int row = -1, col = -1;
  painter.GridCell(24, 3, row, col);
  EXPECT_EQ(row, 24) << "a click on row 24 is on the prompt's row";

  out.clear();
  painter.Paint(out, grid, CursorState{25, 4, false, true});  // still the prompt, hidden cursor
  EXPECT_EQ(out, "\033[?25l");
  out.clear();
  painter.Paint(out, grid, CursorState{25, 71, false, false});  // the prompt has ended
  shown.Feed(out);
  EXPECT_NE(
      out.find("▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒"),
      std::string::npos)
      << "row 24 whole again";
  EXPECT_EQ(shown.At(23, 0).bytes, "▒");
  EXPECT_EQ(shown.At(23, 2).bytes, "▒");
  EXPECT_EQ(std::make_pair(shown.row(), shown.col()), std::make_pair(23, 70))
      << "the hidden cursor is placed too: " << out;
}

TEST_F(FramePainterTest, HiddenCursorIsPlacedWhereTheScreenHasIt) {
  FramePainter painter(Utf8(), false);
  painter.Resize(30, 100);
  std::string out;
  painter.Paint(out, MenuScreen(0), CursorState{8, 6, false});
  EXPECT_TRUE(out.ends_with("\033[10;16H\033[?25l")) << out;
}

// A description loaded ahead serves the next set-up of its type on a
// pseudo-terminal, and only that: here the file is gone by then, so only
// the description loaded ahead can serve.
TEST(PreparedDescriptionTest, ServesTheNextSetUpOfItsTypeOnAPseudoTerminalOnly) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("quiln-terminfo-" + std::to_string(getpid()));
  fs::create_directories(dir / "q");
  fs::copy_file("/lib/terminfo/x/xterm-256color", dir / "q" / "quiln-test");
  const char* before = std::getenv("TERMINFO");
  const std::string saved = before != nullptr ? before : "";
  setenv("TERMINFO", dir.c_str(), 1);
  int master = -1;
  int slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);

  PrepareDescription("quiln-test");
  fs::remove(dir / "q" / "quiln-test");
  EXPECT_FALSE(SetUpTerminal("quiln-test", null));  // not a pseudo-terminal: read, and gone
  PrepareDescription("xterm-256color");
  EXPECT_TRUE(SetUpTerminal("vt100", slave));  // another type: read as ever
  EXPECT_EQ(NumberCapability("colors"), -1);

  fs::copy_file("/lib/terminfo/x/xterm-256color", dir / "q" / "quiln-test");
  PrepareDescription("quiln-test");
  fs::remove(dir / "q" / "quiln-test");
  EXPECT_TRUE(SetUpTerminal("quiln-test", slave));
  EXPECT_EQ(NumberCapability("colors"), 256);
  EXPECT_EQ(Capability("cup"), "\033[%i%p1%d;%p2%dH");
  EXPECT_FALSE(SetUpTerminal("quiln-test", slave));  // taken once: read again, and gone

  close(null);
  close(master);
  close(slave);
  fs::remove_all(dir);
  if (before != nullptr) {
    setenv("TERMINFO", saved.c_str(), 1);
  } else {
    unsetenv("TERMINFO");
  }
  ASSERT_TRUE(LoadTerminalDescription("xterm-256color"));
}

}  // namespace
}  // namespace quiln::platform::terminal_detail

// clang-format off
#include <curses.h>
#include <term.h>
// clang-format on

namespace quiln::platform::terminal_detail {
namespace {

std::string TerminfoFills(const std::string& capability, int a, int b) {
  const char* filled = tiparm(capability.c_str(), a, b);
  return filled != nullptr ? filled : "";
}

}  // namespace
}  // namespace quiln::platform::terminal_detail
