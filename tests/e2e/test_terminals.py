"""quiln on the demo menu under each terminal type our users have: xterm
with 8 and 256 colours, tmux and screen descriptions, the Linux console, a
non-UTF-8 locale, and inside a real tmux session. Characters, colours, keys,
the mouse, resizing, bytes written, and the terminal given back.
Run with /usr/bin/python3; QUILN_BIN and QUILN_SOURCE_DIR as ctest sets them.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import PcScreen, PcStream, Term, binary, screen_attr  # noqa: E402
import needs  # noqa: E402

SOURCE = os.environ.get("QUILN_SOURCE_DIR",
                        os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
HEADER, MENU, BAR = 75, 31, 112
EXIT_ITEM, EXIT_BAR = 14, 110
# (TERM, locale, bold stands for bright). With 8 colours bright is bold.
TERMINALS = [
    ("xterm-256color", "C.UTF-8", False),
    ("xterm", "C.UTF-8", True),
    ("linux", "C.UTF-8", True),
    ("tmux-256color", "C.UTF-8", False),
    ("screen-256color", "C.UTF-8", False),
    ("xterm-256color", "C", False),
    ("xterm", "C", True),
    ("linux", "C", True),
]


class Shell:
    """The demo in a temporary directory with an empty configuration."""

    def __init__(self, test):
        self.dir = tempfile.mkdtemp(prefix="quiln_terms_e2e_")
        test.addCleanup(shutil.rmtree, self.dir, True)
        shutil.copy(os.path.join(SOURCE, "examples", "demo.mnu"), self.dir)

    def start(self, test, term, locale, rows=25, cols=80):
        t = Term([binary("quiln"), "demo.mnu"], term=term, locale=locale, rows=rows, cols=cols,
                 cwd=self.dir, env={"QUILN_CONFIG": "/dev/null"}, check_tty=True)
        test.addCleanup(t.close)
        return t


def x10_report(button, row, col):
    """A mouse report as the Linux console sends it (ESC [ M, three bytes)."""
    return "\x1b[M" + chr(32 + button) + chr(32 + col) + chr(32 + row)


def leave(test, t):
    t.key("esc")
    t.wait_for_text("Exit Menu")
    t.key("enter")
    test.assertEqual(t.wait_exit().code, 0)
    t.assert_restored()


class EachTerminal(unittest.TestCase):
    def check_screen(self, t, utf8, bold_is_bright):
        def attr(row, col):
            return t.attr(row, col, bold_is_bright)

        frame, desktop = t.cell(6, 4).char, t.cell(24, 1).char
        self.assertEqual(frame, "╔" if utf8 else "┌")
        self.assertEqual(desktop, "▒")
        box = t.cell(7, 34)
        if utf8:
            self.assertEqual(box.char, "█")
        else:  # the full block, or a blank in reverse where the set lacks it
            self.assertTrue(box.char == "█" or (box.char == " " and box.reverse), box)
        self.assertEqual(attr(2, 2), HEADER)
        self.assertEqual(attr(4, 79), HEADER)
        self.assertEqual(attr(10, 5), MENU)
        self.assertEqual(attr(9, 5), BAR)
        self.assertEqual(attr(24, 1), 7)

    def test_menus_and_exit_question(self):
        for term, locale, bold_is_bright in TERMINALS:
            with self.subTest(term=term, locale=locale):
                utf8 = locale != "C"
                t = Shell(self).start(self, term, locale)
                t.wait_for_text("Quiln demo")
                t.wait_stable()
                self.check_screen(t, utf8, bold_is_bright)
                if term == "linux" and utf8:
                    self.assertNotIn(b"\x0e", bytes(t.raw),
                                     "the console ignores the line-drawing set in UTF-8")

                mark = t.mark()
                time.sleep(0.5)
                t.pump(0.1)
                self.assertEqual(t.bytes_since(mark), b"", "an idle menu writes nothing")

                mark = t.mark()
                t.send("\x1b[B" if term == "linux" else "\x1bOB")
                t.wait_until(lambda: t.attr(10, 5, bold_is_bright) == BAR, what="bar moved")
                t.wait_stable()
                self.assertEqual(t.attr(9, 5, bold_is_bright), MENU)
                self.assertLess(len(t.bytes_since(mark)), 400)

                t.send("a")  # hot key: A long list, with more items than rows
                t.key("enter")
                t.wait_for_text("Item 1: the first")
                t.wait_stable()
                if utf8:
                    self.assertEqual((t.cell(8, 70).char, t.cell(22, 70).char), ("▲", "▼"))
                self.assertEqual(t.attr(8, 45, bold_is_bright), BAR)
                t.send("\x1b[4~")  # End as the console and tmux send it
                t.wait_for_text("Sierra, the last item")
                t.wait_until(lambda: t.attr(22, 45, bold_is_bright) == BAR, what="bar on last")
                t.send("\x1b[1~")
                t.wait_until(lambda: t.attr(8, 45, bold_is_bright) == BAR, what="bar on first")
                t.key("esc")
                t.wait_until(lambda: "Item 1" not in "\n".join(t.screen_text()),
                             what="long list closed")

                t.key("esc")
                t.wait_for_text("Exit Menu")
                t.wait_stable()
                self.assertEqual(t.attr(13, 36, bold_is_bright), EXIT_ITEM)
                self.assertEqual(t.attr(14, 36, bold_is_bright), EXIT_BAR)
                t.key("enter")
                self.assertEqual(t.wait_exit().code, 0)
                t.assert_restored()

    def test_quick_clicks(self):
        # Press and release in one read, as over SSH; the console reports
        # in the old encoding whatever it is asked for.
        for term in ("xterm-256color", "xterm", "linux", "tmux-256color"):
            with self.subTest(term=term):
                t = Shell(self).start(self, term, "C.UTF-8")
                t.wait_for_text("Quiln demo")
                t.wait_stable()
                for _ in range(2):
                    if term == "linux":
                        t.send(x10_report(0, 15, 5) + x10_report(3, 15, 5))
                    else:
                        t.click(15, 5, pause=0)
                    time.sleep(0.05)
                t.wait_for_text("Item 1: the first")
                t.wait_stable()
                if term == "linux":
                    t.send(x10_report(0, 6, 70) + x10_report(3, 6, 70))
                else:
                    t.click(6, 70, pause=0)  # the close box
                t.wait_until(lambda: "Item 1" not in "\n".join(t.screen_text()),
                             what="long list closed")
                leave(self, t)

    def test_resize_below_80_by_25_and_back(self):
        for term in ("xterm-256color", "linux"):
            with self.subTest(term=term):
                t = Shell(self).start(self, term, "C.UTF-8")
                t.wait_for_text("Quiln demo")
                t.wait_stable()
                t.resize(20, 60)
                t.wait_for_text("Enlarge it, or press Esc to leave.")
                t.key("down")  # dropped: not seen
                t.wait_stable()
                t.resize(25, 80)
                t.wait_for_text("Quiln demo")
                t.wait_stable()
                self.check_screen(t, True, term == "linux")
                leave(self, t)

    def test_no_color_highlight_is_reverse_video(self):
        t = Term([binary("quiln"), "demo.mnu"], cwd=Shell(self).dir,
                 env={"QUILN_CONFIG": "/dev/null", "NO_COLOR": "1"})
        self.addCleanup(t.close)
        t.wait_for_text("Quiln demo")
        t.wait_stable()
        self.assertTrue(t.cell(9, 5).reverse, "the bar (112) stands out in reverse video")
        self.assertFalse(t.cell(10, 5).reverse, "the window around it does not")
        t.key("esc")  # the exit question's bar too
        t.wait_for_text("Exit Menu")
        t.wait_stable()
        self.assertTrue(t.cell(14, 37).reverse)
        self.assertFalse(t.cell(13, 37).reverse)
        t.key("enter")
        self.assertEqual(t.wait_exit().code, 0)

    def test_startup_frame(self):
        t = Shell(self).start(self, "xterm-256color", "C.UTF-8")
        t.wait_for_text("Quiln demo")
        t.wait_stable()
        out = bytes(t.raw)
        # Input modes left on by a program before are off first, then the
        # alternate screen.
        self.assertTrue(out.startswith(b"\x1b[?2004l"), out[:40])
        self.assertIn(b"\x1b[?1049h", out[:200])
        # Every cell as its UTF-8 character, the shade too: a few KB.
        self.assertLessEqual(len(out), 8192)
        self.assertEqual(out.count(b"Quiln demo"), 1, "the first frame goes out once")
        self.assertEqual(t.cell(24, 79).char, "▒")
        self.assertEqual(t.attr(24, 79), 7)
        leave(self, t)

    def test_highlight_moves_take_under_100_bytes_and_leave_the_screen_exact(self):
        # Down, up and far: every cell as the first frame
        # has it but the two item rows, which swap looks. With 8 colours the
        # items are bold and the bar is not.
        first_bar = 9
        for term in ("xterm-256color", "xterm"):
            with self.subTest(term=term):
                t = Shell(self).start(self, term, "C.UTF-8")
                t.wait_for_text("Quiln demo")
                t.wait_stable()
                first = {(r, c): t.cell(r, c) for r in range(1, 26) for c in range(1, 81)}
                bar_cols = [c for c in range(1, 81) if t.attr(first_bar, c) == BAR]
                self.assertGreater(len(bar_cols), 10)
                item_look = {c: first[first_bar + 1, c][1:] for c in bar_cols}
                bar_look = {c: first[first_bar, c][1:] for c in bar_cols}
                for key in ["down"] * 4 + ["up", "up", "end", "up", "home", "down"]:
                    before = [r for r in range(1, 26) if t.attr(r, bar_cols[0]) == BAR]
                    mark = t.mark()
                    t.key(key)
                    t.wait_until(lambda: [r for r in range(1, 26)
                                          if t.attr(r, bar_cols[0]) == BAR] != before,
                                 what="bar moved on " + key)
                    t.wait_stable()
                    sent = t.bytes_since(mark)
                    self.assertLess(len(sent), 100, "%s: %r" % (key, sent))
                    bar = [r for r in range(1, 26) if t.attr(r, bar_cols[0]) == BAR]
                    self.assertEqual(len(bar), 1, t.dump())
                    wrong = []
                    for (r, c), cell in first.items():
                        want = cell
                        if c in bar_cols and r in (first_bar, bar[0]):
                            look = bar_look[c] if r == bar[0] else item_look[c]
                            want = (cell.char,) + look
                        if tuple(t.cell(r, c)) != tuple(want):
                            wrong.append((r, c, t.cell(r, c), want))
                    self.assertEqual(wrong[:5], [], "%s after %s" % (term, key))
                leave(self, t)


class InTmux(unittest.TestCase):
    """The shell in a real tmux session, read back with capture-pane."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="quiln_tmux_e2e_")
        self.addCleanup(shutil.rmtree, self.dir, True)
        shutil.copy(os.path.join(SOURCE, "examples", "demo.mnu"), self.dir)
        self.env = dict(os.environ, TMUX_TMPDIR=self.dir)
        self.env.pop("TMUX", None)

    def tmux(self, *args):
        return subprocess.run(["tmux", "-S", self.socket, "-f", "/dev/null"] + list(args),
                              env=self.env, capture_output=True, timeout=10, check=True).stdout

    def start(self, term):
        # A server of its own for each run: nothing of the user's tmux is touched.
        self.socket = os.path.join(self.dir, term + ".sock")
        log = os.path.join(self.dir, term + ".after")
        script = ("TERM=%s LANG=C.UTF-8 LC_ALL=C.UTF-8 QUILN_CONFIG=/dev/null %s demo.mnu;"
                  " s=$?; stty -a > %s; echo \"@@END $s\" >> %s; sleep 60"
                  % (term, binary("quiln"), log, log))
        self.tmux("new-session", "-d", "-x", "80", "-y", "25", "-c", self.dir, "sh", "-c", script)
        socket = self.socket
        self.addCleanup(lambda: subprocess.run(
            ["tmux", "-S", socket, "kill-server"], env=self.env, capture_output=True))
        return log

    def screen(self):
        screen = PcScreen(80, 25)
        lines = self.tmux("capture-pane", "-p", "-e").rstrip(b"\n").split(b"\n")
        PcStream(screen).feed(b"\x1b[H" + b"\x1b[0m\r\n".join(lines))
        return screen

    def wait_for(self, predicate, what):
        end = time.monotonic() + 5
        while True:
            screen = self.screen()
            if predicate(screen):
                return screen
            if time.monotonic() > end:
                raise AssertionError("%s never held:\n%s" % (what, "\n".join(screen.display)))
            time.sleep(0.05)

    @staticmethod
    def attr(screen, row, col):
        return screen_attr(screen, row, col)

    def test_menus_keys_and_exit(self):
        for term in ("tmux-256color", "screen-256color"):
            with self.subTest(term=term):
                log = self.start(term)
                s = self.wait_for(lambda s: "Quiln demo" in "\n".join(s.display), "main menu")
                time.sleep(0.2)
                s = self.screen()
                self.assertEqual((s.buffer[5][3].data, s.buffer[23][0].data, s.buffer[6][33].data),
                                 ("╔", "▒", "█"))
                self.assertEqual(self.attr(s, 2, 2), HEADER)
                self.assertEqual(self.attr(s, 10, 5), MENU)
                self.assertEqual(self.attr(s, 9, 5), BAR)
                # tmux's own key encodings: cursor keys in application mode,
                # Home and End as ESC [ 1 ~ / ESC [ 4 ~, keypad Enter as ESC O M.
                self.tmux("send-keys", "Down", "Down")
                self.wait_for(lambda s: self.attr(s, 11, 5) == BAR, "bar on item 3")
                self.tmux("send-keys", "End")
                self.wait_for(lambda s: self.attr(s, 17, 5) == BAR, "bar on the last item")
                self.tmux("send-keys", "Home")
                self.wait_for(lambda s: self.attr(s, 9, 5) == BAR, "bar on the first item")
                self.tmux("send-keys", "g", "KPEnter")
                self.wait_for(lambda s: "Fortune of the day" in "\n".join(s.display), "submenu")
                self.tmux("send-keys", "Escape")
                self.wait_for(lambda s: "Fortune" not in "\n".join(s.display), "submenu closed")
                self.tmux("send-keys", "Escape")
                s = self.wait_for(lambda s: "Exit Menu" in "\n".join(s.display), "exit question")
                self.assertEqual(self.attr(s, 14, 36), EXIT_BAR)
                self.tmux("send-keys", "Enter")
                end = time.monotonic() + 5
                while not (os.path.exists(log) and "@@END" in open(log).read()):
                    self.assertLess(time.monotonic(), end, "the shell did not end")
                    time.sleep(0.05)
                after = open(log).read()
                self.assertIn("@@END 0", after)
                for flag in ("icanon", "echo", "isig", "icrnl"):
                    self.assertNotIn(" -%s " % flag, " " + after.replace("\n", " ") + " ")
                s = self.screen()
                self.assertNotIn("Quiln demo", "\n".join(s.display), "main screen is back")
                modes = self.tmux("display-message", "-p", "#{alternate_on} #{mouse_any_flag} "
                                  "#{keypad_cursor_flag} #{keypad_flag} #{cursor_flag}")
                self.assertEqual(modes.split(), [b"0", b"0", b"0", b"0", b"1"],
                                 "alternate screen, mouse, keypad modes off; cursor shown")


if __name__ == "__main__":
    needs.main()
