// The terminal backend's pieces that need no terminal: the bytes a frame is
// made of (from the xterm-256color description), and the Alt key table.
#include <gtest/gtest.h>

#include <string>

#include "platform/terminal_parts.h"

namespace quiln::platform::terminal_detail {
namespace {

class FrameWriterTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(LoadTerminalDescription("xterm-256color")) << "terminfo for xterm-256color";
  }

  static Glyph Text(const std::string& bytes, CellLook look = {}) { return {bytes, false, look}; }
  static Glyph Shade(CellLook look = {}) { return {"a", true, look}; }
};

TEST_F(FrameWriterTest, RunsGoOutAsOneCharacterAndARepeat) {
  FrameWriter w;
  std::string out;
  w.MoveTo(out, 4, 0);
  w.Put(out, Shade({7, 0}), 79, 80);
  w.Normal(out);
  EXPECT_EQ(out, "\033[5;1H\033[37m\033[40m\033(0a\033[78b\033(B\033[m");
}

TEST_F(FrameWriterTest, ShortRunsAndSeveralByteCharactersAreWrittenOut) {
  FrameWriter w;
  std::string out;
  w.MoveTo(out, 0, 0);
  w.Put(out, Text(" "), 5, 80);
  w.Put(out, Text("═"), 7, 80);  // never repeated: not every terminal repeats these
  EXPECT_EQ(out, "\033[1;1H     ═══════");
}

TEST_F(FrameWriterTest, AttributesChangeByTheLeastAndEveryFrameEndsNormal) {
  FrameWriter w;
  std::string out;
  w.MoveTo(out, 0, 0);
  w.Put(out, Text("x", {15, 4}), 1, 80);  // bright white on blue (ANSI numbers)
  w.Put(out, Text("y", {15, 1}), 1, 80);  // on red: only the background changes
  w.Put(out, Text("z", {0, 7, true}), 1, 80);
  w.Put(out, Text("w", {0, 7}), 1, 80);  // bold off: everything anew
  w.Normal(out);
  EXPECT_EQ(out,
            "\033[1;1H\033[97m\033[44mx\033[41my\033[1m\033[30m\033[47mz"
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
  EXPECT_EQ(out, "\033[3;11Habc\033[3;80Hd\033[4;1H");
}

TEST(AltKeyTest, PcScanCodesOfLettersAndDigits) {
  const struct {
    char ch;
    int code;
  } cases[] = {{'q', -16},  {'i', -23}, {'I', -23},  {'p', -25},  {'a', -30},  {'l', -38},
               {'z', -44},  {'m', -50}, {'1', -120}, {'9', -128}, {'0', -129}, {'-', -130},
               {'=', -131}, {';', 0},   {'[', 0},    {' ', 0},    {'\r', 0},   {'\x7f', 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(AltKeyOfChar(static_cast<unsigned char>(c.ch)), c.code) << c.ch;
  }
  EXPECT_EQ(AltKeyOfChar(0xE9), 0);
}

}  // namespace
}  // namespace quiln::platform::terminal_detail
