"""Terminal sizes and hang-ups end to end: quiln on the demo menu in a pty of
80 x 24 (rows 1-24, the password prompt on row 24), smaller than that (the
notice, and Esc as the way out of an unlocked session only), any size a
client may report (no crash, no memory that grows with it), and the
terminal hanging up under the menus.
Run with /usr/bin/python3; QUILN_BIN and QUILN_SOURCE_DIR as ctest sets them.
"""

import os
import shutil
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import Term, binary, cpu_seconds  # noqa: E402

SOURCE = os.environ.get("QUILN_SOURCE_DIR",
                        os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
HIGHLIGHT = 0x70
DOWN_ARROW = "\u25bc"  # a scroll arrow's glyph
LOCKED_MENU = (b"%Locked main,6,4,31,secret\r\n"
               b"Say hello\r\n  echo hello\r\n"
               b"Second item\r\n  echo second\r\n")


def rss_kb(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    raise AssertionError("no VmRSS for %d" % pid)


def reap(pid):
    try:
        os.waitpid(pid, os.WNOHANG)
    except ChildProcessError:
        pass


def alive(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except FileNotFoundError:
        return False


class Sizes(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="quiln_sizes_e2e_")
        shutil.copy(os.path.join(SOURCE, "examples", "demo.mnu"), self.dir)
        with open(os.path.join(self.dir, "locked.mnu"), "wb") as f:
            f.write(LOCKED_MENU)
        self.config = os.path.join(self.dir, "quiln.conf")
        with open(self.config, "w") as f:
            f.write("# defaults\n")

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def start(self, menu="demo.mnu", rows=25, cols=80, wait_for="Quiln demo", **kwargs):
        t = Term([binary("quiln"), menu], cwd=self.dir, rows=rows, cols=cols,
                 env={"QUILN_CONFIG": self.config}, **kwargs)
        self.addCleanup(t.close)
        if wait_for:
            t.wait_for_text(wait_for)
            t.wait_stable()
        return t

    def leave(self, t, password=None):
        t.key("esc")
        t.wait_for_text("Exit Menu")
        t.key("enter")
        if password:
            t.wait_for_text("Password :")
            t.send(password)
            t.key("enter")
        self.assertEqual(t.wait_exit().code, 0)

    def notice(self, t):
        return " ".join(" ".join(line.split()) for line in t.screen_text() if line.strip())

    def test_80_by_24_shows_rows_1_to_24_and_the_prompt_on_row_24(self):
        t = self.start(rows=24, check_tty=True)
        self.assertEqual(t.row_text(2)[1:15], "QUILLON  v2.01", "no top margin")
        self.assertEqual(t.row_text(24)[:79], "\u2592" * 79, "row 24 is the desktop's last")
        self.assertEqual(t.attr(9, 5), HIGHLIGHT)
        row24 = [t.cell(24, c) for c in range(1, 81)]

        t.send("l")
        t.key("enter")
        t.wait_for_text("Password :", row=24)
        t.wait_stable()
        self.assertEqual((t.screen.cursor.y, t.screen.cursor.x), (23, 13), "cursor at the entry")
        self.assertFalse(t.screen.cursor.hidden)
        t.send("open sesame")
        t.wait_for_text("*" * 11, row=24)
        t.wait_stable()
        self.assertEqual((t.screen.cursor.y, t.screen.cursor.x), (23, 24),
                         "the cursor stands after the stars, hidden or not")
        t.key("enter")
        t.wait_for_text("You opened the drawer")
        t.wait_stable()
        self.assertEqual([t.cell(24, c) for c in range(1, 81)], row24,
                         "row 24 drawn again cell by cell as it was")

        t.key("esc")
        t.wait_until(lambda: "You opened the drawer" not in t.screen_text(), what="drawer closed")
        self.assertEqual(t.attr(16, 5), HIGHLIGHT, "back on the drawer")
        t.key("down")
        t.wait_until(lambda: t.attr(17, 5) == HIGHLIGHT, what="highlight moved")
        self.leave(t)
        t.assert_restored()
        self.assertRegex(t.stty_after(), r"(?<![\w-])ixon\b", "flow control given back")

    def test_smaller_than_80_by_24_leaves_with_esc_only_unlocked(self):
        t = self.start(check_tty=True)
        t.resize(20, 70)
        t.wait_until(lambda: "quiln needs at least 80 x 24; this terminal is 70 x 20. "
                     "Enlarge it, or press Esc to leave." in self.notice(t), what="notice")
        t.send("q")  # no other key does anything
        t.key("esc")
        self.assertEqual(t.wait_exit().code, 1)
        t.assert_restored()
        out = bytes(t.raw)
        line = b"quiln: this terminal is 70 x 20; quiln needs at least 80 x 24"
        self.assertGreater(out.rfind(line), out.rfind(b"\x1b[?1049l"),
                           "the line on the normal screen, after the restore")

        t = self.start(rows=10, cols=40, wait_for=None)
        t.wait_until(lambda: "this terminal is 40 x 10" in self.notice(t), what="notice at start")
        t.key("ctrl-c")
        self.assertEqual(t.wait_exit().code, 1)

        locked = self.start("locked.mnu", rows=20, cols=70, wait_for=None)
        locked.wait_until(lambda: "The terminal must be enlarged to go on." in self.notice(locked),
                          what="locked notice")
        for key in ("esc", "ctrl-c", "q", "enter", "ctrl-z", "ctrl-d"):
            locked.key(key)
            time.sleep(0.05)
        locked.wait_stable()
        self.assertTrue(locked.child.isalive(), "no key leaves a locked session")
        locked.resize(25, 80)
        locked.wait_for_text("Locked main")
        locked.wait_stable()
        self.leave(locked, "secret")

    def hold_at_the_notice(self, held_on, button="left"):
        """A list longer than its window, a button pressed and held on the
        first cell showing `held_on`, then the terminal made too small."""
        with open(os.path.join(self.dir, "long.mnu"), "wb") as f:
            f.write(b"%Long list,2,4,20\r\n" +
                    b"".join(b"Item %02d\r\n  echo %d\r\n" % (n, n) for n in range(1, 61)))
        t = self.start("long.mnu", wait_for="Long list")
        row = next(r for r in range(1, 26) if held_on in t.row_text(r))
        t.mouse("press", row, t.row_text(row).index(held_on) + 1, button)
        if held_on == DOWN_ARROW:
            t.wait_for_text("Item 20", timeout=5)  # the list steps on
        t.resize(20, 70)
        return t

    def test_a_held_button_keeps_no_key_from_leaving_at_the_notice(self):
        # Held on a scroll arrow, the list steps on every few ticks; held
        # elsewhere, it reports the button once a tick. Neither may keep Esc
        # or Ctrl-C at the notice waiting for the release (which the notice
        # drops), nor use the processor meanwhile.
        for button, held_on, key in (("left", DOWN_ARROW, "esc"), ("right", "Item 02", "ctrl-c")):
            with self.subTest(button=button, held_on=held_on, key=key):
                t = self.hold_at_the_notice(held_on, button)
                shell = t.menu_shell_pid()
                t.wait_until(lambda: "Enlarge it, or press Esc to leave." in self.notice(t),
                             what="notice")
                before = cpu_seconds(shell)
                time.sleep(0.5)
                self.assertLess(cpu_seconds(shell) - before, 0.1, "CPU while the button is held")
                t.key(key)
                self.assertEqual(t.wait_exit(timeout=3).code, 1)
                self.assertIn(b"quiln: this terminal is 70 x 20; quiln needs at least 80 x 24",
                              bytes(t.raw))

    def test_a_button_let_go_at_the_notice_is_up_when_the_menus_return(self):
        t = self.hold_at_the_notice(DOWN_ARROW)
        t.wait_until(lambda: "Enlarge it" in self.notice(t), what="notice")
        t.mouse("release", 5, 5)
        t.wait_stable()
        t.resize(25, 80)
        t.wait_for_text("Long list")
        t.wait_stable()
        shown = t.screen_text()
        time.sleep(0.5)  # two steps' worth, were the button still held
        t.pump(0.1)
        self.assertEqual(t.screen_text(), shown, "the list stepped on by itself")
        self.leave(t)

    def sizes_keep_memory_and_the_screen(self, t, pid, screen_check):
        base = rss_kb(pid)
        sizes = [(1, 1), (24, 80), (32767, 80), (32768, 80), (80, 65535), (6000, 6000),
                 (10000, 10000), (65535, 65535)]
        for rows, cols in sizes:
            t.child.setwinsize(rows, cols)  # pyte stays 80 x 25
            time.sleep(0.15)
            t.pump(0.1)
            self.assertTrue(alive(pid), "menu shell alive at %d x %d" % (rows, cols))
            self.assertLess(rss_kb(pid), 2 * base, "RSS at %d x %d (80 x 25: %d kB)"
                            % (rows, cols, base))
        t.child.setwinsize(25, 80)
        t.wait_until(screen_check, what="the same screen back at 80 x 25")
        t.wait_stable()
        return base

    def test_any_size_at_the_menus_and_the_prompt(self):
        t = self.start()
        pid = t.menu_shell_pid()
        t.key("down", 2)
        t.wait_until(lambda: t.attr(11, 5) == HIGHLIGHT, what="third item")
        t.wait_stable()
        before = t.screen_text()
        base = self.sizes_keep_memory_and_the_screen(
            t, pid, lambda: t.screen_text() == before and t.attr(11, 5) == HIGHLIGHT)
        print("menu shell RSS at 80 x 25: %d kB" % base, file=sys.stderr)

        t.send("l")
        t.key("enter")
        t.wait_for_text("Password :", row=25)
        t.send("open")
        t.wait_for_text("****", row=25)
        self.sizes_keep_memory_and_the_screen(t, pid, lambda: "****" in t.row_text(25))
        t.send(" sesame")
        t.key("enter")
        t.wait_for_text("You opened the drawer")
        t.key("esc")
        t.wait_until(lambda: "You opened the drawer" not in t.screen_text(), what="drawer closed")
        self.leave(t)

    def test_any_size_at_start(self):
        for rows, cols in ((32768, 80), (65535, 65535), (1, 1)):
            with self.subTest(rows=rows, cols=cols):
                t = Term(["/bin/sh", "-c", 'stty rows %d cols %d; exec "$0" demo.mnu' % (rows, cols),
                          binary("quiln")], cwd=self.dir, env={"QUILN_CONFIG": self.config})
                self.addCleanup(t.close)
                t.wait_until(lambda: len(t.raw) > 100, what="output at %d x %d" % (rows, cols))
                t.wait_stable()
                self.assertTrue(t.child.isalive())
                self.assertNotIn(b"cannot drive", bytes(t.raw))
                t.child.setwinsize(25, 80)
                t.wait_for_text("Quiln demo")
                t.wait_stable()
                self.assertEqual(t.attr(9, 5), HIGHLIGHT)
                self.leave(t)

    def test_hang_up_at_the_menus_ends_the_session(self):
        t = self.start()
        host = t.child_pid()
        shell = t.menu_shell_pid()
        cpu = {pid: cpu_seconds(pid) for pid in (host, shell)}
        t.hang_up()
        end = time.monotonic() + 1.0
        while time.monotonic() < end and any(alive(p) for p in cpu):
            for pid in cpu:
                try:
                    used = cpu_seconds(pid) - cpu[pid]
                except (FileNotFoundError, ProcessLookupError):
                    continue
                self.assertLess(used, 0.1, "CPU after the hang-up")
            time.sleep(0.02)
        self.assertFalse([p for p in cpu if alive(p)], "quiln processes left after 1 s")
        self.assertEqual(sorted(os.listdir(self.dir)), ["demo.mnu", "locked.mnu", "quiln.conf"])
        reap(host)

    def test_a_hang_up_with_sighup_ignored_ends_the_device(self):
        # Nothing reaches the program but the dead terminal itself.
        t = Term(["/bin/sh", "-c", 'trap "" HUP; exec "$0" keys', binary("termprobe")])
        self.addCleanup(t.close)
        t.wait_for_text("TERMPROBE")
        t.wait_stable()
        pid = t.child.pid
        before = cpu_seconds(pid)
        t.hang_up()
        end = time.monotonic() + 1.0
        while time.monotonic() < end and alive(pid):
            self.assertLess(cpu_seconds(pid) - before, 0.1, "CPU after the hang-up")
            time.sleep(0.02)
        self.assertFalse(alive(pid), "the probe still runs on a hung-up terminal")
        reap(pid)

    def test_input_modes_left_on_are_switched_off_before_the_first_frame(self):
        t = self.start()
        out = bytes(t.raw)
        first_cell = out.find("\u2552".encode())  # the header's corner
        for mode_off in (b"\x1b[?2004l", b"\x1b[?1003l", b"\x1b[?1005l", b"\x1b[?1015l",
                         b"\x1b[>4;0m", b"\x1b[=0;1u"):
            at = out.find(mode_off)
            self.assertTrue(0 <= at < first_cell, mode_off)
        self.assertLess(out.find(b"\x1b[?1003l"), out.find(b"\x1b[?1000h"),
                        "quiln's own mouse modes on again after all are off")
        self.assertLess(len(out), 8192, "the first frame with its set-up")
        self.leave(t)


if __name__ == "__main__":
    unittest.main(verbosity=2)
