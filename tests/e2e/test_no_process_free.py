"""A locked session whose user has used up the processes allowed
(RLIMIT_NPROC, through prlimit and setpriv as an unprivileged user) while an
item is launched: the host keeps trying, and once processes are free again
the session goes on. A short shortage only delays the item; a long one gives
up the command with the cause in the system's words, and the menu comes
back all the same.

Run with /usr/bin/python3 as root; QUILN_BIN names the binary.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import needs  # noqa: E402
from harness import Term, binary  # noqa: E402
from lockdown import ROWS, HIGHLIGHT, config_file, figures, launch_files, write_menu  # noqa: E402

LIMIT = 8
CAUSE = b"Resource temporarily unavailable"


def processes_of(uid):
    count = 0
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/status" % entry) as f:
                for line in f:
                    if line.startswith("Uid:"):
                        count += int(line.split()[1]) == uid
                        break
        except (FileNotFoundError, ProcessLookupError):
            pass
    return count


@unittest.skipUnless(os.geteuid() == 0, "needs root to run as another user")
class NoProcessFree(unittest.TestCase):
    def setUp(self):
        # A user of its own, so that other tests' processes count for nothing.
        self.uid = 63000 + os.getpid() % 1000
        self.dir = tempfile.mkdtemp(prefix="quiln-nproc-")
        self.addCleanup(shutil.rmtree, self.dir, ignore_errors=True)
        write_menu(self.dir)
        self.config = config_file(self.dir)
        for path in (self.dir, os.path.join(self.dir, "MAIN.MNU")):
            os.chown(path, self.uid, self.uid)
        self.fillers = []
        self.addCleanup(self.free)

    def as_user(self, argv):
        return ["setpriv", "--reuid=%d" % self.uid, "--regid=%d" % self.uid,
                "--clear-groups"] + argv

    def fill(self):
        """Processes of the user until the host can start none."""
        while processes_of(self.uid) < LIMIT + 2:
            self.fillers.append(subprocess.Popen(self.as_user(["sleep", "60"])))
            time.sleep(0.02)

    def free(self):
        for p in self.fillers:
            p.kill()
            p.wait()
        self.fillers = []

    def launch_mark(self, t):
        t.key("home")
        t.key("down", ROWS["Mark item"] - ROWS["Quick item"])
        t.wait_until(lambda: t.attr(ROWS["Mark item"], 2) == HIGHLIGHT, what="Mark item")
        starts = bytes(t.raw).count(b"\x1b[?1049h")
        t.key("enter")
        return starts

    def wait_back(self, t, starts, timeout):
        t.wait_until(lambda: bytes(t.raw).count(b"\x1b[?1049h") > starts, timeout=timeout,
                     what="a new menu shell")
        t.wait_until(lambda: t.attr(ROWS["Mark item"], 2) == HIGHLIGHT, timeout=timeout,
                     what="the menu back on Mark item")

    def marks(self):
        try:
            with open(os.path.join(self.dir, "marks.txt")) as f:
                return f.read().count("ran")
        except FileNotFoundError:
            return 0

    def test_the_session_goes_on_once_processes_are_free(self):
        argv = ["prlimit", "--nproc=%d:%d" % (LIMIT, LIMIT)] + self.as_user(
            [os.path.abspath(binary("quiln")), "MAIN.MNU"])
        with Term(argv, cwd=self.dir, env={"QUILN_CONFIG": self.config}) as t:
            t.wait_until(lambda: "Quick item" in t.row_text(ROWS["Quick item"]), timeout=10,
                         what="the main menu")
            t.wait_stable()
            # Short: the item runs late.
            self.fill()
            starts = self.launch_mark(t)
            t.wait_until(lambda: CAUSE in t.raw, what="the cause told")
            time.sleep(1)
            self.assertEqual(self.marks(), 0)
            self.free()
            self.wait_back(t, starts, timeout=10)
            self.assertEqual(self.marks(), 1)
            # Long: the command is given up, the menu still comes back.
            mark = len(t.raw)
            self.fill()
            starts = self.launch_mark(t)
            time.sleep(8)
            self.assertTrue(t.child.isalive(), "the session ended")
            self.free()
            self.wait_back(t, starts, timeout=10)
            told = bytes(t.raw[mark:])
            self.assertIn(b"cannot run the command (" + CAUSE + b")", told)
            self.assertNotIn(b"Unknown error", bytes(t.raw))
            self.assertEqual(self.marks(), 1)
            self.assertEqual(launch_files(self.dir), [])
        figures("no process free while a locked session launches", shortages=2,
                sessions_ended=0, items_run_after_a_short_one=1)


if __name__ == "__main__":
    needs.main()
