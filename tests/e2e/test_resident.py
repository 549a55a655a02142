"""The menu shell that launched an item stays over it and is the one that
comes back: at the same menu and item (a submenu behind a password, which is
not asked again), with both launch files gone. When it cannot serve (a SET in
the batch file, or it was killed while the item ran, in a locked session
too), the way back is the same from a new menu shell, and the one dropped is
reaped. An item that edits the menu file gets the note, as from any start;
keys typed while the item runs all reach the item; a hang-up while it runs
leaves no process of the session.

Run with /usr/bin/python3; QUILN_BIN names the binary.
"""

import os
import shutil
import signal
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import Term, binary, session_processes  # noqa: E402
from lockdown import descendants, process_state  # noqa: E402
import needs  # noqa: E402

# Main menu at rows 5-10, columns 1-13; the submenu's items on rows 11-14.
MENU = (
    "%Main Menu{lock}\r\n"
    "First item\r\n"
    " true\r\n"
    "Sub menu\r\n"
    " %Sub\r\n"
    "%Sub,8,30,14,pw\r\n"
    "Nap item\r\n"
    " sleep {nap}\r\n"
    "Set item\r\n"
    " SET QUILN_RESIDENT_TEST=1\r\n"
    "Edit item\r\n"
    " printf 'Added item\\r\\n true\\r\\n' >> MAIN.MNU\r\n"
    "Keys item\r\n"
    " sleep 1\r\n"
    " head -c 5 > keys.txt\r\n"
)
SUB_ROWS = {"Nap item": 11, "Set item": 12, "Edit item": 13, "Keys item": 14}
HIGHLIGHT = 0x70


class Resident(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="quiln_resident_e2e_")
        self.config = os.path.join(self.dir, "quiln.conf")
        with open(self.config, "w") as f:
            f.write("# defaults\n")

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def start(self, locked=False, nap=1):
        with open(os.path.join(self.dir, "MAIN.MNU"), "w", newline="") as f:
            f.write(MENU.format(lock=",,,,secret" if locked else "", nap=nap))
        t = Term([binary("quiln"), "MAIN.MNU"], cwd=self.dir, env={"QUILN_CONFIG": self.config})
        t.wait_for_text("First item")
        t.keys("down", "enter")
        t.wait_for_text("Password")
        t.keys("p", "w", "enter", pause=0.1)
        t.wait_for_text("Keys item")
        return t

    def launch(self, t, name):
        """Enter on `name`; the menu shell that launched it."""
        t.key("down", SUB_ROWS[name] - SUB_ROWS["Nap item"])
        t.wait_until(lambda: t.attr(SUB_ROWS[name], 31) == HIGHLIGHT, what=name + " highlighted")
        t.wait_stable()
        launcher = t.menu_shell_pid()
        self.mark = t.mark()
        t.key("enter")
        return launcher

    def wait_item(self, t, program):
        t.wait_until(lambda: any(process_name(p) == program for p in descendants(t.child_pid())),
                     what=program + " running")

    def assert_back_at(self, t, name):
        t.wait_until(lambda: b"Keys item" in t.bytes_since(self.mark)
                     and "Sub menu" in t.row_text(9) and t.attr(SUB_ROWS[name], 31) == HIGHLIGHT,
                     timeout=10, what="the submenu back with %s highlighted" % name)
        t.wait_stable()
        self.assertNotIn("Password", t.row_text(25))
        self.assertEqual(self.launch_files(), [])
        self.assertNotIn(b"ended by signal", bytes(t.raw))

    def launch_files(self):
        return sorted(n for n in os.listdir(self.dir) if n.upper().endswith((".BAT", ".DAT")))

    def test_the_shell_that_launched_comes_back_at_the_item(self):
        with self.start(nap=0.2) as t:
            launcher = self.launch(t, "Nap item")
            self.assert_back_at(t, "Nap item")
            self.assertEqual(t.menu_shell_pid(), launcher)

    def test_without_the_resident_the_way_back_is_the_same(self):
        for case, locked in (("set", False), ("kill", False), ("kill", True)):
            with self.subTest(case=case, locked=locked), self.start(locked=locked, nap=2) as t:
                name = "Set item" if case == "set" else "Nap item"
                launcher = self.launch(t, name)
                if case == "kill":
                    self.wait_item(t, "sleep")
                    os.kill(launcher, signal.SIGKILL)
                    # Reaped at once, not left a zombie until the way back.
                    t.wait_until(lambda: process_state(launcher) is None, timeout=1.5,
                                 what="the killed shell reaped while the item runs")
                self.assert_back_at(t, name)
                self.assertNotEqual(t.menu_shell_pid(), launcher)
                self.assertIsNone(process_state(launcher), "the dropped shell was not reaped")

    def test_an_item_that_edits_the_menu_file_gets_the_note(self):
        with self.start() as t:
            self.launch(t, "Edit item")
            t.wait_for_text("The menu has been modified", timeout=10)
            self.assertEqual(self.launch_files(), [])
            t.key("enter")
            t.wait_until(lambda: "Keys item" not in "\n".join(t.screen_text())
                         and t.attr(8, 2) == HIGHLIGHT, what="the main menu at its first item")

    def test_keys_typed_while_the_item_runs_reach_the_item(self):
        with self.start() as t:
            self.launch(t, "Keys item")
            self.wait_item(t, "sleep")
            t.send("abcd\r")
            self.assert_back_at(t, "Keys item")
            with open(os.path.join(self.dir, "keys.txt")) as f:
                self.assertEqual(f.read(), "abcd\n")

    def test_a_hang_up_while_the_item_runs_leaves_no_process(self):
        t = self.start(nap=30)
        sid = os.getsid(t.child_pid())
        try:
            launcher = self.launch(t, "Nap item")
            self.wait_item(t, "sleep")
            t.pump(0.05)
            t.child.ptyproc.fileobj.close()  # the master closed, as a dropped line
            t.child.closed = True
            end = time.monotonic() + 2
            while session_processes(sid) and time.monotonic() < end:
                time.sleep(0.05)
                try:
                    os.waitpid(t.child.pid, os.WNOHANG)
                except ChildProcessError:
                    pass
            self.assertEqual(session_processes(sid), {})
            self.assertIsNone(process_state(launcher))
        finally:
            for pid in session_processes(sid):
                os.kill(pid, signal.SIGKILL)


    def test_a_stopped_standby_is_continued_and_goes_with_the_host(self):
        with self.start(nap=0.2) as t:
            t.wait_until(lambda: len(children(t.child_pid())) == 2, what="a menu shell made ahead")
            ahead = children(t.child_pid())[1]
            os.kill(ahead, signal.SIGSTOP)
            self.launch(t, "Nap item")
            self.assert_back_at(t, "Nap item")  # the resident served: the standby was not woken
            self.assertNotEqual(process_state(ahead), "T")
            os.kill(t.child_pid(), signal.SIGKILL)
            t.wait_until(lambda: process_state(ahead) in (None, "Z"), timeout=2,
                         what="the standby gone with its host")


def children(pid):
    with open("/proc/%d/task/%d/children" % (pid, pid)) as f:
        return [int(p) for p in f.read().split()]


def process_name(pid):
    try:
        with open("/proc/%d/comm" % pid) as f:
            return f.read().strip()
    except (FileNotFoundError, ProcessLookupError):
        return ""


if __name__ == "__main__":
    needs.main()
