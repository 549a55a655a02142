"""What the terminal shows and holds around quiln's menus, in a pty: the
screen a launched command starts on and the one left after quiln, mouse
reports and pending input that must not reach a command, Alt keys, the
text cursor, and a terminal larger than 80 x 25.
Run with /usr/bin/python3; QUILN_BIN and QUILN_SOURCE_DIR as ctest sets them.
"""

import os
import shutil
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import Term, binary  # noqa: E402
import needs  # noqa: E402

SOURCE = os.environ.get("QUILN_SOURCE_DIR",
                        os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
BAR = 112
BEFORE = "LEFT-BY-THE-PREVIOUS-USER"

# Main menu rows 5-10 from column 1, 20 wide: items on rows 8-10 from column 2.
MENU = (
    "%Main Menu,5,1,20\n"
    "Read what waits\n"
    "  stty raw -echo; timeout 1 dd bs=256 count=1 of=got 2>/dev/null; stty sane;"
    " echo run >> runs.txt\n"
    "Show a marker\n"
    "  echo MARKER-OUT; sleep 1.5\n"
    "Sub menu\n"
    "  %Sub\n"
    "%Sub,9,30,16\n"
    "Alpha\n"
    "  echo alpha\n"
    "Iota\n"
    "  echo iota\n"
    "Kappa\n"
    "  echo kappa\n"
)
READ_ROW, MARKER_ROW, SUB_ROW = 8, 9, 10
SUB_ITEM_ROW = 12  # Alpha; Iota below it


def blank_but(t, allowed=()):
    """Rows that show anything other than the `allowed` texts."""
    stray = []
    for n, line in enumerate(t.screen_text(), 1):
        text = line.strip()
        if text and text not in allowed:
            stray.append((n, text))
    return stray


class Shell:
    """quiln on MENU in a temporary directory, started from a shell that
    printed something first (what a previous user left on the screen)."""

    def __init__(self, test, menu=MENU, name="main.mnu", **term_args):
        self.dir = tempfile.mkdtemp(prefix="quiln_handover_e2e_")
        test.addCleanup(shutil.rmtree, self.dir, True)
        with open(os.path.join(self.dir, name), "w") as f:
            f.write(menu)
        script = 'echo %s; exec "$@"' % BEFORE
        self.t = Term(["/bin/sh", "-c", script, "sh", binary("quiln"), name], cwd=self.dir,
                      env={"QUILN_CONFIG": "/dev/null"}, alternate_screen=True, **term_args)
        test.addCleanup(self.t.close)

    def path(self, name):
        return os.path.join(self.dir, name)

    def runs(self):
        try:
            with open(self.path("runs.txt")) as f:
                return len(f.read().split())
        except FileNotFoundError:
            return 0

    def menu_up(self, text="Main Menu"):
        self.t.wait_for_text(text)
        self.t.wait_stable()
        return self.t


class Clearing(unittest.TestCase):
    def test_command_runs_on_a_blank_screen_and_quiln_leaves_one(self):
        s = Shell(self)
        t = s.menu_up()
        self.assertTrue(t.screen.cursor.hidden, "no cursor while the menu waits")
        t.wait_until(lambda: t.screen.cursor.hidden, what="cursor hidden")
        for _ in range(MARKER_ROW - READ_ROW):
            t.key("down")
        t.wait_stable()
        before = t.mark()
        t.key("enter")
        t.wait_for_text("MARKER-OUT")
        t.pump(0.3)
        self.assertEqual(blank_but(t, ["MARKER-OUT"]), [], t.dump())
        # The hand-over clears with the terminal's own clear: no screenful of
        # blanks first, which over a 9600-baud line would take two seconds.
        handed = t.bytes_since(before).split(b"MARKER-OUT")[0]
        self.assertLess(len(handed), 400, handed)
        self.assertEqual(t.screen.cursor.y, 1, "the command began at the top left")
        self.assertFalse(t.screen.cursor.hidden, "the command has the cursor")
        s.menu_up()
        t.key("esc")
        t.wait_for_text("Exit Menu")
        t.key("enter")
        self.assertEqual(t.wait_exit().code, 0)
        self.assertEqual(blank_but(t), [], t.dump())
        self.assertEqual((t.screen.cursor.y, t.screen.cursor.x), (0, 0))
        self.assertFalse(t.screen.cursor.hidden)
        t.assert_restored()

    def test_cursor_shows_at_the_password_prompt(self):
        s = Shell(self, menu=open(os.path.join(SOURCE, "examples", "demo.mnu")).read(),
                  name="demo.mnu")
        t = s.menu_up("Quiln demo")
        self.assertTrue(t.screen.cursor.hidden)
        t.send("L")  # Locked drawer, which asks for its password
        t.key("enter")
        t.wait_for_text("Password :")
        t.wait_stable()
        self.assertFalse(t.screen.cursor.hidden, "the prompt shows where typing goes")
        self.assertEqual((t.screen.cursor.y, t.screen.cursor.x), (24, 13))
        t.key("esc")
        t.wait_until(lambda: "Password" not in t.row_text(25), what="prompt gone")
        t.wait_stable()
        self.assertTrue(t.screen.cursor.hidden, "hidden again at the menu")


class AltKeys(unittest.TestCase):
    def test_alt_letter_in_a_submenu_is_ignored_and_esc_still_goes_back(self):
        s = Shell(self)
        t = s.menu_up()
        t.keys("down", "down", "enter")
        t.wait_for_text("Alpha")
        t.wait_stable()
        self.assertEqual(t.attr(SUB_ITEM_ROW, 31), BAR)
        t.send("\x1bi")  # Alt-i: the extended key -23, which menus ignore
        t.wait_stable(quiet=0.3)
        self.assertIn("Alpha", "\n".join(t.screen_text()), "the submenu stays open")
        self.assertEqual(t.attr(SUB_ITEM_ROW, 31), BAR, "the highlight stays")
        t.send("i")  # the plain letter is the hot key
        t.wait_until(lambda: t.attr(SUB_ITEM_ROW + 1, 31) == BAR, what="hot key i")
        t.key("esc")
        t.wait_until(lambda: "Alpha" not in "\n".join(t.screen_text()), what="submenu closed")
        t.wait_stable()
        self.assertNotIn("Exit Menu", "\n".join(t.screen_text()))
        t.send("\x1bx")  # Alt-x on the main menu does not open the exit question
        t.wait_stable(quiet=0.3)
        self.assertNotIn("Exit Menu", "\n".join(t.screen_text()))
        t.key("esc")
        t.wait_for_text("Exit Menu")


class PendingInput(unittest.TestCase):
    TRIALS = 20

    def test_a_double_click_runs_the_item_once_and_leaves_nothing_to_read(self):
        s = Shell(self)
        t = s.menu_up()
        for trial in range(1, self.TRIALS + 1):
            time.sleep(0.5)  # a first press sooner would be a double click on its own
            for n in range(2):
                # Release right behind the press, in a write of its own.
                t.mouse("press", READ_ROW, 5)
                t.mouse("release", READ_ROW, 5)
                if n == 0:
                    time.sleep(0.1)
            t.wait_until(lambda: s.runs() >= trial, timeout=10, what="item run %d" % trial)
            s.menu_up()
            with open(s.path("got"), "rb") as f:
                self.assertEqual(f.read(), b"", "trial %d: input reached the command" % trial)
            self.assertEqual(s.runs(), trial, "the item ran once per double click")
        t.key("esc")
        t.wait_for_text("Exit Menu")
        t.key("enter")
        self.assertEqual(t.wait_exit().code, 0)


class LargeTerminal(unittest.TestCase):
    def test_centred_and_clicks_find_their_item(self):
        s = Shell(self, rows=40, cols=120)
        t = s.menu_up()
        top, left = (40 - 25) // 2, (120 - 80) // 2
        self.assertEqual(t.cell(1 + top, 1 + left).char, "╒", "the header's corner")
        self.assertEqual(t.row_text(top)[left:left + 80], " " * 80, "nothing above the grid")
        self.assertIsNone(t.attr(20, left), "the margin keeps the terminal's colours")
        self.assertEqual(t.attr(READ_ROW + top, 2 + left), BAR)
        time.sleep(0.5)  # sooner, a first click counts as the second of a double click
        t.click(SUB_ROW + top, 4 + left)
        t.wait_until(lambda: t.attr(SUB_ROW + top, 2 + left) == BAR, what="bar on the clicked item")
        t.wait_stable()
        self.assertNotIn("Alpha", "\n".join(t.screen_text()), "a single click only moves the bar")
        self.assertNotEqual(t.attr(READ_ROW + top, 2 + left), BAR)
        t.resize(30, 100)  # centred again
        t.wait_stable()
        self.assertEqual(t.cell(1 + 2, 1 + 10).char, "╒")
        t.key("esc")
        t.wait_for_text("Exit Menu")
        t.key("enter")
        self.assertEqual(t.wait_exit().code, 0)


if __name__ == "__main__":
    needs.main()
