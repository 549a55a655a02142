"""What an item leaves on the terminal cannot take the session: a process it
leaves in the background never reads a key typed at the menus (passwords
included), an item that makes another group the terminal's foreground group
(or kills the shell that did) leaves menus that answer at once and use no
processor, and a terminal left non-blocking or with XON/XOFF on still has a
PAUSE that waits for one whole key. All with an exit password set.

Run with /usr/bin/python3; QUILN_BIN names the binary.
"""

import glob
import os
import shutil
import signal
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import needs  # noqa: E402
from harness import cpu_seconds  # noqa: E402
from lockdown import EXIT_PASSWORD, HIGHLIGHT, Session, config_file, figures  # noqa: E402

PYTHON = "/usr/bin/python3"
TAKE_FOREGROUND = ('%s -c "import os, signal; signal.signal(signal.SIGTTOU, signal.SIG_IGN); '
                   'os.setpgid(0, 0); os.tcsetpgrp(0, os.getpgrp())"' % PYTHON)
NON_BLOCKING = ('%s -c "import fcntl, os; '
                'fcntl.fcntl(0, fcntl.F_SETFL, fcntl.fcntl(0, fcntl.F_GETFL) | os.O_NONBLOCK)"'
                % PYTHON)
# Main menu from row 8 on, as the lock-down menu has it.
MENU = (
    "%Main Menu,,,,{password}\r\n"
    "Quick item\r\n"
    " true\r\n"
    "Reader item\r\n"
    "  sh -c 'sleep 0.5; dd bs=1 count=30 of=$(mktemp -p . stolen.XXXXXX) </dev/tty' &\r\n"
    "Foreground item\r\n"
    " {take}\r\n"
    "Bash killed item\r\n"
    " bash --norc --noprofile -ic 'kill -9 $$'\r\n"
    "Nonblocking item\r\n"
    " {nonblock}\r\n"
    "Pause item\r\n"
    " PAUSE\r\n"
    " echo paused >> marks.txt\r\n"
    "Alpha item\r\n"
    " true\r\n"
).format(password=EXIT_PASSWORD, take=TAKE_FOREGROUND, nonblock=NON_BLOCKING)
ROW = {"Quick item": 8, "Reader item": 9, "Foreground item": 10, "Bash killed item": 11,
       "Nonblocking item": 12, "Pause item": 13, "Alpha item": 14}
TRIALS = 10
def kill_what_runs_in(directory):
    """Ends whatever still runs in `directory` (what an item left behind)."""
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            if os.readlink("/proc/%s/cwd" % entry).startswith(directory):
                os.kill(int(entry), signal.SIGKILL)
        except (FileNotFoundError, ProcessLookupError, PermissionError):
            pass


class JobControl(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="quiln-jobs-")
        self.addCleanup(shutil.rmtree, self.dir, ignore_errors=True)
        self.addCleanup(kill_what_runs_in, self.dir)
        with open(os.path.join(self.dir, "MAIN.MNU"), "w", newline="") as f:
            f.write(MENU)
        self.config = config_file(self.dir)

    def session(self):
        return Session(self.dir, "leader", self.config)

    def highlighted(self, t, name):
        return t.attr(ROW[name], 2) == HIGHLIGHT

    def run_item(self, session, name, back=True):
        t = session.term
        t.key("home")
        # Shown before the bar moves on: what an item left behind wrote on
        # the rows is drawn over (only cells that change are sent).
        t.wait_until(lambda: self.highlighted(t, "Quick item"), what="the first item")
        t.key("down", ROW[name] - ROW["Quick item"])
        t.wait_until(lambda: self.highlighted(t, name), what=name + " highlighted")
        starts = session.starts()
        t.key("enter")
        if back:
            session.wait_menu(after=starts)
            t.wait_until(lambda: self.highlighted(t, name), what=name + " highlighted again")
        return starts

    def test_a_process_left_behind_reads_no_key_typed_at_the_menus(self):
        stolen = trials_with_theft = 0
        with self.session() as session:
            t = session.term
            for _ in range(TRIALS):
                self.run_item(session, "Reader item")
                # Keys while the reader tries the terminal: arrows, the exit
                # question and a wrong password.
                for key in ("down", "up", "down", "up"):
                    t.key(key)
                    time.sleep(0.1)
                # Sent whatever the screen shows, so that a trial where keys
                # are taken still counts what was taken.
                t.key("esc")
                time.sleep(0.3)
                t.key("enter")
                time.sleep(0.3)
                t.send("wrong\r")
                time.sleep(1.5)
                t.wait_stable()
                self.assertIsNone(session.escaped())
                for _ in range(3):  # back to the menu if a box is still up
                    if "Password" in t.row_text(25) or "Exit Menu" in "\n".join(t.screen_text()):
                        t.key("esc")
                        t.wait_stable()
                taken = sum(os.path.getsize(p)
                            for p in glob.glob(os.path.join(self.dir, "stolen.*")))
                trials_with_theft += taken > stolen
                stolen = taken
        figures("keys typed at the menus after an item left a reader behind", trials=TRIALS,
                bytes_stolen=stolen, trials_with_bytes_stolen=trials_with_theft)
        self.assertEqual(stolen, 0)

    def test_an_item_that_takes_the_foreground_leaves_menus_that_answer(self):
        with self.session() as session:
            t = session.term
            for name in ("Foreground item", "Bash killed item"):
                with self.subTest(item=name):
                    self.run_item(session, name)
                    t.key("down")
                    t.wait_until(lambda: t.attr(ROW[name] + 1, 2) == HIGHLIGHT,
                                 what="the next key taken after " + name)
                    shell = session.menu_shell_pid()
                    before = cpu_seconds(shell)
                    time.sleep(1)
                    self.assertLess(cpu_seconds(shell) - before, 0.05, "the menu shell spins")

    def test_pause_waits_for_one_whole_key_whatever_the_terminal_was_left_in(self):
        marks = os.path.join(self.dir, "marks.txt")

        def pause_then(keys, after):
            t = session.term
            self.run_item(session, "Pause item", back=False)
            t.wait_for_text("Press any key to continue")
            time.sleep(0.5)
            self.assertFalse(os.path.exists(marks), "PAUSE did not wait (%s)" % after)
            starts = session.starts()
            t.send(keys)
            session.wait_menu(after=starts)
            self.assertTrue(os.path.exists(marks))
            os.remove(marks)

        with self.session() as session:
            t = session.term
            # A terminal left non-blocking by an item.
            self.run_item(session, "Nonblocking item")
            pause_then("x", "after O_NONBLOCK")
            # Ctrl-S is a key there, not a stop of all output; the key after
            # it goes to the menu, which is drawn.
            pause_then("\x13", "Ctrl-S")
            t.send("z")
            t.wait_stable()
            self.assertTrue(self.highlighted(t, "Pause item"))
            # Up is one key: none of its bytes reaches the menu as a hot key
            # (its last byte is the "A" of Alpha item).
            pause_then("\x1bOA", "Up")
            time.sleep(0.3)
            t.wait_stable()
            self.assertTrue(self.highlighted(t, "Pause item"), "Up moved the highlight\n" +
                            t.dump())


if __name__ == "__main__":
    needs.main()
