"""The menus end to end: quiln on the demo menu in a real pseudo-terminal.

Shows the header with today's date, the desktop and the main menu; walks
submenus with keys and with the mouse; opens the locked drawer; leaves
through the exit question with the terminal given back clean.
Run with /usr/bin/python3; QUILN_BIN and QUILN_SOURCE_DIR as ctest sets them.
"""

import datetime
import os
import shutil
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import Term, binary, cpu_seconds  # noqa: E402
import needs  # noqa: E402

SOURCE = os.environ.get("QUILN_SOURCE_DIR",
                        os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
HIGHLIGHT = 0x70

# The demo's main menu stands at row 6, column 4: items on rows 9-17.
MAIN_ITEMS = {"Today and this month": 9, "Games and toys": 14, "A long list": 15,
              "Locked drawer": 16}
# "A long list" at row 5, column 44, 24 wide: buttons in column 70.
LONG_BUTTONS = 70


def shows(t, text):
    """True when `text` stands anywhere on the screen."""
    return any(text in row for row in t.screen_text())


class Menus(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="quiln_menus_e2e_")
        shutil.copy(os.path.join(SOURCE, "examples", "demo.mnu"), self.dir)
        self.config = os.path.join(self.dir, "quiln.conf")
        with open(self.config, "w") as f:
            f.write("# defaults\n")

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def start(self):
        t = Term([binary("quiln"), "demo.mnu"], cwd=self.dir,
                 env={"QUILN_CONFIG": self.config}, check_tty=True)
        t.wait_for_text("Quiln demo")
        t.wait_stable()
        return t

    def leave(self, t):
        t.key("esc")
        t.wait_for_text("Exit Menu")
        t.key("enter")
        self.assertEqual(t.wait_exit().code, 0)
        t.assert_restored()
        self.assertEqual(sorted(os.listdir(self.dir)), ["demo.mnu", "quiln.conf"])

    def test_header_desktop_and_main_menu(self):
        with self.start() as t:
            today = datetime.date.today()
            line = "{:%A} {:%B} {:%d}, {:%Y}".format(today, today, today, today)
            self.assertEqual(t.row_text(2)[1:15], "QUILLON  v2.01")
            self.assertEqual(t.row_text(3)[1:1 + len(line)], line)
            self.assertEqual(t.row_text(24)[:79], "\u2592" * 79)
            for text, row in MAIN_ITEMS.items():
                self.assertEqual(t.row_text(row)[4:4 + len(text)], text)
            self.assertEqual(t.attr(9, 5), HIGHLIGHT)
            self.leave(t)

    def test_walk_submenus_with_keys(self):
        with self.start() as t:
            t.send("g")  # hot key: Games and toys
            t.wait_until(lambda: t.attr(MAIN_ITEMS["Games and toys"], 5) == HIGHLIGHT,
                         what="Games and toys highlighted")
            t.key("enter")
            t.wait_for_text("Fortune of the day")
            t.send("d")
            t.key("enter")
            t.wait_for_text("Who am I")
            t.key("esc")
            t.wait_until(lambda: not shows(t, "Who am I"), what="level 3 closed")
            t.key("esc")
            t.wait_until(lambda: not shows(t, "Fortune of the day"),
                         what="level 2 closed")
            self.assertEqual(t.attr(MAIN_ITEMS["Games and toys"], 5), HIGHLIGHT)
            self.leave(t)

    def test_walk_with_the_mouse(self):
        with self.start() as t:
            t.double_click(MAIN_ITEMS["A long list"], 5)
            t.wait_for_text("Item 1: the first")
            t.wait_stable()
            t.click(22, LONG_BUTTONS)  # the down arrow scrolls by one
            t.wait_until(lambda: t.row_text(8)[44:50] == "Item 2", what="scrolled by one")
            t.click(6, LONG_BUTTONS)  # the close box
            t.wait_until(lambda: not shows(t, "Item 2"), what="long list closed")
            self.leave(t)

    def test_held_buttons_use_no_processor(self):
        with self.start() as t:
            shell = t.menu_shell_pid()
            scroll_column = t.row_text(9).index("\u2502", 5) + 1
            # Right and middle anywhere; left on the desktop, the frame and
            # the scroll column, where it never becomes a click on an item.
            for button, row, col in [("right", 20, 40), ("middle", 9, 6), ("left", 22, 60),
                                     ("left", 6, 10), ("left", 10, scroll_column)]:
                before = cpu_seconds(shell)
                t.mouse("press", row, col, button)
                t.pump(2.0)
                used = cpu_seconds(shell) - before
                t.mouse("release", row, col, button)
                self.assertLess(used, 0.05, "%s held at %d,%d" % (button, row, col))
            t.wait_stable()
            self.assertEqual(t.attr(9, 5), HIGHLIGHT)
            self.leave(t)

    def test_the_cursor_stands_on_the_highlighted_item(self):
        """Where screen readers and braille displays look: pyte's cursor."""
        def cursor_at(t, row, col, what):
            t.wait_until(lambda: (t.screen.cursor.y + 1, t.screen.cursor.x + 1) == (row, col),
                         what="%s: cursor at %d,%d, not %d,%d" % (
                             what, row, col, t.screen.cursor.y + 1, t.screen.cursor.x + 1))

        with self.start() as t:
            cursor_at(t, 9, 5, "at the start")
            t.key("down", 2)
            cursor_at(t, 11, 5, "two down")
            t.send("a")  # A long list
            t.key("enter")
            t.wait_for_text("Item 1: the first")
            cursor_at(t, 8, 45, "the long list")
            t.key("end")
            t.wait_until(lambda: t.attr(22, 45) == HIGHLIGHT, what="the last item")
            cursor_at(t, 22, 45, "scrolled to its end")
            t.key("up")
            cursor_at(t, 21, 45, "one up")
            t.key("esc")
            t.wait_until(lambda: not shows(t, "Item 1"), what="long list closed")
            t.key("esc")
            t.wait_for_text("Exit Menu")
            cursor_at(t, 14, 39, "YES")
            t.key("up")
            cursor_at(t, 13, 39, "NO")
            t.key("enter")
            t.wait_until(lambda: not shows(t, "Exit Menu"), what="exit question closed")
            self.leave(t)

    def test_locked_drawer_asks_for_its_password(self):
        with self.start() as t:
            t.send("l")
            t.key("enter")
            t.wait_for_text("Password :", row=25)
            t.send("open sesamx")
            t.wait_for_text("*" * 11, row=25)
            t.key("enter")
            # Refused: the prompt goes for the pause and comes back after it.
            t.wait_until(lambda: "Password" not in t.row_text(25), what="the pause")
            t.wait_for_text("Password :", row=25)
            self.assertFalse(shows(t, "You opened the drawer"))
            t.send("Open Sesame")
            t.key("enter")
            t.wait_for_text("You opened the drawer")
            self.assertNotIn("SESAME", t.row_text(25).upper())
            t.key("esc")
            t.wait_until(lambda: not shows(t, "You opened the drawer"),
                         what="drawer closed")
            self.leave(t)

    def test_idle_return_closes_the_drawer_but_not_a_running_item(self):
        with open(self.config, "w") as f:
            f.write("idle-return = 2\n")
        with self.start() as t:
            t.send("l")
            t.key("enter")
            t.wait_for_text("Password :", row=25)
            t.send("open sesame")
            t.key("enter")
            t.wait_for_text("You opened the drawer")
            opened = time.monotonic()
            t.wait_until(lambda: not shows(t, "You opened the drawer"), timeout=6,
                         what="the drawer closed by itself")
            self.assertGreater(time.monotonic() - opened, 1.5)
            self.assertEqual(t.attr(MAIN_ITEMS["Today and this month"], 5), HIGHLIGHT)
            t.send("l")
            t.key("enter")
            t.wait_for_text("Password :", row=25)  # asked again
            t.key("esc")
            t.wait_until(lambda: "Password" not in t.row_text(25), what="prompt left")
            self.leave(t)
        # An item that runs longer than the idle time runs to its end.
        with open(os.path.join(self.dir, "slow.mnu"), "w") as f:
            f.write("%Slow\nWait\n  sleep 3; echo done > done.txt\n")
        with Term([binary("quiln"), "slow.mnu"], cwd=self.dir,
                  env={"QUILN_CONFIG": self.config}) as t:
            t.wait_for_text("Wait")
            t.key("enter")
            t.wait_until(lambda: os.path.exists(os.path.join(self.dir, "done.txt")), timeout=8,
                         what="the item ran to its end")
            t.wait_for_text("Wait")
            t.key("esc")
            t.wait_for_text("Exit Menu")
            t.key("enter")
            self.assertEqual(t.wait_exit().code, 0)


if __name__ == "__main__":
    needs.main()
