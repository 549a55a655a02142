"""quiln in a real xterm under Xvfb, clicked with xdotool: what the screen
looks like there, cell by cell against the pty rendering (the first frame
and after highlight moves); clicks, double clicks with people's holds, drags
and a held scroll arrow; and that no mouse report or other input reaches an
item after a quick double click.
Needs the Debian packages xterm, xvfb and xdotool (scripts/packages.txt).
Run with /usr/bin/python3; QUILN_BIN and QUILN_SOURCE_DIR as ctest sets them.
"""

import os
import shutil
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import Term, binary, screen_attr  # noqa: E402
from xterm_harness import XTerm, dump  # noqa: E402
import needs  # noqa: E402

SOURCE = os.environ.get("QUILN_SOURCE_DIR",
                        os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
BAR = 112
# Clicks of different steps stay further apart than the presses of a double
# click (8 ticks), so that no step's click pairs with the one before.
SETTLE = 0.55

# Main menu at row 5, column 1: items on rows 8-11 from column 2. "Long" has
# more items than its window has rows, so it shows its scroll arrows.
MENU = (
    "%Main Menu,5,1,20\n"
    "Read what waits\n"
    "  stty raw -echo; timeout 1 dd bs=256 count=1 of=got 2>/dev/null; stty sane;"
    " echo run >> runs.txt\n"
    "Second\n"
    "  echo second\n"
    "Third\n"
    "  echo third\n"
    "Long list\n"
    "  %Long\n"
    "%Long,14,16,14\n"
    + "".join("Entry %02d\n  echo %d\n" % (n, n) for n in range(1, 21))
)
READ_ROW, THIRD_ROW, LONG_ROW = 8, 10, 11


def text(screen):
    return "\n".join(screen.display)


def find(screen, char):
    """(row, col), 1-based, of the first cell showing `char`."""
    for r, line in enumerate(screen.display, 1):
        if char in line:
            return r, line.index(char) + 1
    raise AssertionError("%r is not on the screen:\n%s" % (char, dump(screen)))


class InXterm(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="quiln_xterm_e2e_")
        self.addCleanup(shutil.rmtree, self.dir, True)

    def start(self, menu_text=MENU, name="main.mnu", first="Main Menu"):
        with open(os.path.join(self.dir, name), "w") as f:
            f.write(menu_text)
        x = XTerm([binary("quiln"), name], cwd=self.dir, env={"QUILN_CONFIG": "/dev/null"})
        self.addCleanup(x.close)
        screen = x.wait_for_text(first)
        time.sleep(SETTLE)
        return x, screen

    def runs(self):
        try:
            with open(os.path.join(self.dir, "runs.txt")) as f:
                return len(f.read().split())
        except FileNotFoundError:
            return 0

    def got(self):
        with open(os.path.join(self.dir, "got"), "rb") as f:
            return f.read()

    def leave(self, x):
        x.key("Escape")
        x.wait_for_text("Exit Menu")
        x.key("Return")
        screen = x.wait_until(lambda s: x.status() is not None, what="quiln ended")
        self.assertEqual(x.status(), 0)
        return screen

    def test_the_screen_matches_the_pty_rendering_cell_by_cell(self):
        shutil.copy(os.path.join(SOURCE, "examples", "demo.mnu"), self.dir)
        x, _ = self.start(open(os.path.join(self.dir, "demo.mnu")).read(), "demo.mnu",
                          "Quiln demo")
        with Term([binary("quiln"), "demo.mnu"], cwd=self.dir,
                  env={"QUILN_CONFIG": "/dev/null"}) as t:
            t.wait_for_text("Quiln demo")
            t.wait_stable()

            def compare(what):
                real = x.read_screen()
                differ = [(r, c, real.buffer[r - 1][c - 1].data, t.cell(r, c).char)
                          for r in range(1, 26) for c in range(1, 81)
                          if real.buffer[r - 1][c - 1].data != t.cell(r, c).char
                          or screen_attr(real, r, c) != t.attr(r, c)]
                self.assertEqual(differ[:10], [], "%s\nxterm:\n%s\npty:\n%s"
                                 % (what, dump(real), t.dump()))

            compare("the first frame")
            # Highlight moves go out as relative steps where those are
            # shorter: the real terminal must land each cell where pyte does.
            for xkey, key, bar_row in [("Down", "down", 10), ("Down", "down", 11),
                                       ("Up", "up", 10), ("End", "end", None),
                                       ("Home", "home", 9)]:
                x.key(xkey)
                t.key(key)
                t.wait_stable()
                if bar_row is not None:
                    x.wait_until(lambda s: screen_attr(s, bar_row, 5) == BAR,
                                 what="bar on row %d" % bar_row)
                else:
                    x.wait_until(lambda s: screen_attr(s, 9, 5) != BAR
                                 and screen_attr(s, 10, 5) != BAR, what="bar on the last")
                time.sleep(0.1)
                compare("after %s" % key)
        screen = self.leave(x)
        self.assertEqual(text(screen).strip(), "", "xterm is left with a blank screen")

    def test_single_click_drag_and_double_clicks_with_holds(self):
        x, _ = self.start()
        # A single click moves the bar and runs nothing.
        x.click(THIRD_ROW, 4, hold=0.08)
        x.wait_until(lambda s: screen_attr(s, THIRD_ROW, 2) == BAR, what="bar on Third")
        # A drag takes the bar along and letting go chooses nothing. Its
        # press must not pair with the click, even if a busy machine reads
        # the click late.
        time.sleep(2 * SETTLE)
        x.press(READ_ROW, 4)
        for row in range(READ_ROW + 1, LONG_ROW + 1):
            time.sleep(0.05)
            x.move(row, 4)
        x.wait_until(lambda s: screen_attr(s, LONG_ROW, 2) == BAR, what="bar dragged down")
        x.release(LONG_ROW, 4)
        x.move(READ_ROW - 1, 4)
        time.sleep(SETTLE)
        screen = x.read_screen()
        self.assertNotIn("Entry 01", text(screen), "a drag ended on an item does not open it")
        # Double clicks as people make them: each runs the item exactly once.
        for n, (hold, between) in enumerate([(0.05, 0.08), (0.1, 0.2), (0.15, 0.3)], 1):
            x.double_click(READ_ROW, 5, hold=hold, between=between)
            x.wait_until(lambda s: self.runs() >= n and "Main Menu" in text(s),
                         what="item run %d and back" % n)
            self.assertEqual(self.runs(), n, "hold %s, presses %s apart" % (hold, between))
            self.assertEqual(self.got(), b"", "hold %s, presses %s apart" % (hold, between))
            time.sleep(SETTLE)
        self.leave(x)

    def test_a_larger_xterm_shows_the_screen_centred_and_clicks_land(self):
        with open(os.path.join(self.dir, "main.mnu"), "w") as f:
            f.write(MENU)
        x = XTerm([binary("quiln"), "main.mnu"], cwd=self.dir, env={"QUILN_CONFIG": "/dev/null"},
                  rows=40, cols=120)
        self.addCleanup(x.close)
        top, left = (40 - 25) // 2, (120 - 80) // 2
        screen = x.wait_for_text("Main Menu")
        self.assertEqual(screen.buffer[top][left].data, "╒")
        self.assertEqual(screen_attr(screen, READ_ROW + top, 2 + left), BAR)
        self.assertIsNone(screen_attr(screen, 20, 5), "the margin keeps xterm's own colours")
        time.sleep(SETTLE)
        x.click(THIRD_ROW + top, 4 + left, hold=0.05)
        x.wait_until(lambda s: screen_attr(s, THIRD_ROW + top, 2 + left) == BAR,
                     what="bar on the clicked item")
        self.leave(x)

    def test_holding_the_scroll_arrow_scrolls(self):
        x, _ = self.start()
        x.double_click(LONG_ROW, 4)
        screen = x.wait_for_text("Entry 01")
        up, down = find(screen, "▲"), find(screen, "▼")
        last_shown = screen.display[down[0] - 1]
        time.sleep(SETTLE)
        x.press(*down)
        x.wait_until(lambda s: "Entry 01" not in text(s), what="list scrolled")
        time.sleep(0.4)
        x.release(*down)
        # Once the release is in (a step may still be under way), it stays.
        first = x.read_screen().display[up[0] - 1]
        end = time.monotonic() + 5
        while True:
            time.sleep(0.5)
            now = x.read_screen()
            if now.display[up[0] - 1] == first or time.monotonic() > end:
                break
            first = now.display[up[0] - 1]
        self.assertNotEqual(now.display[down[0] - 1], last_shown)
        time.sleep(0.5)
        self.assertEqual(x.read_screen().display[up[0] - 1], first,
                         "scrolling stops when the button is let go")
        x.key("Escape")
        x.wait_until(lambda s: "Entry" not in text(s), what="list closed")
        self.leave(x)

    def test_a_single_click_soon_after_the_menu_comes_back_only_highlights(self):
        x, _ = self.start("%Main Menu,5,1,20\n"
                          "One\n  echo one >> runs.txt\n"
                          "Two\n  echo two >> runs.txt\n")
        two = READ_ROW + 1
        for n, delay in enumerate([0.0, 0.1, 0.25], 1):
            x.double_click(READ_ROW, 3, hold=0.03, between=0.1)
            x.wait_until(lambda s: self.runs() >= n, what="One run %d" % n)
            # Clicked as soon as the menu is seen again: what xterm shows
            # has been drawn, so the selector is waiting.
            x.wait_until(lambda s: "Main Menu" in text(s) and screen_attr(s, READ_ROW, 2) == BAR,
                         what="the menu back after run %d" % n)
            time.sleep(delay)
            x.click(two, 3, hold=0.05)
            x.wait_until(lambda s: screen_attr(s, two, 2) == BAR, what="bar on Two")
            time.sleep(SETTLE)
            with open(os.path.join(self.dir, "runs.txt")) as f:
                self.assertEqual(f.read().split(), ["one"] * n, "click %.2f s after" % delay)
        x.double_click(two, 3, hold=0.03, between=0.1)
        x.wait_until(lambda s: self.runs() == 4, what="Two run by a double click")
        x.wait_for_text("Main Menu")
        time.sleep(SETTLE)
        self.leave(x)

    def test_quick_double_clicks_leave_nothing_for_the_item(self):
        x, _ = self.start()
        trials = 20
        for n in range(1, trials + 1):
            x.double_click(READ_ROW, 5, hold=0, between=0.1)  # press and release within 1 ms
            x.wait_until(lambda s: self.runs() >= n and "Main Menu" in text(s),
                         what="item run %d and back" % n)
            self.assertEqual(self.got(), b"", "trial %d: input reached the item" % n)
            self.assertEqual(self.runs(), n, "trial %d: the item ran once" % n)
            time.sleep(SETTLE)
        self.leave(x)


if __name__ == "__main__":
    needs.main()
