"""A hang-up ends a locked session in every form it meets: quiln as the
terminal's session leader, under a shell that traps SIGHUP, with SIGHUP
ignored (as nohup leaves it) and as a login shell under `su -l`. The pty's
master is closed at the menu and while an item runs `sleep 30`: within a
second no process of the session remains (the host's own PAUSE waiting
for a key is a third moment, the pause after a refused exit password a
fourth), no launch file is left, and no process has used more than 0.1 s
of processor time after the hang-up. In the refusal pause the menu shell
waits on the terminal, not tick by tick, so that it sees a hang-up at once
itself: it wakes no more than a few times in the pause.

The `su -l` form needs a user whose login shell is quiln: it is made in a
private mount namespace, over copies of the account files, so the machine's
own are never written.

Run with /usr/bin/python3 as root; QUILN_BIN names the binary.
"""

import os
import shutil
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import needs  # noqa: E402
from harness import Term, binary, session_processes  # noqa: E402
from lockdown import ROWS, HIGHLIGHT, command_of, config_file, figures, launch_files, \
    write_menu  # noqa: E402

ENDS_WITHIN = 1.0
MOST_CPU_AFTER = 0.1
# Slept tick by tick, a pause of 0.4 s would wake the shell 7 times.
PAUSE_WATCHED_S = 0.4
MOST_WAKE_UPS = 3
KEEP_ENV = "QUILN_CONFIG,ASAN_OPTIONS,UBSAN_OPTIONS"
PAUSE_ITEM = "Pause item\r\n PAUSE\r\n"
PAUSE_ROW = ROWS["Mark item"] + 1
# The account files a login user needs, bound over the real ones in the
# namespace only.
IN_NAMESPACE = ('mount --bind "$1" /etc/passwd && mount --bind "$2" /etc/shadow && '
                'mount --bind "$3" /etc/group && mount --bind "$4" /etc/shells && '
                'exec su -l -w "$5" "$6"')


def runs_quiln(pid):
    try:
        return os.readlink("/proc/%d/exe" % pid) == os.path.realpath(binary("quiln"))
    except (FileNotFoundError, ProcessLookupError):
        return False


def menu_shell_of(sid):
    """The menu shell of session `sid`: its quiln process whose parent is
    the quiln that hosts it (a login shell's name is "-quiln")."""
    for pid in session_processes(sid):
        try:
            with open("/proc/%d/stat" % pid) as f:
                parent = int(f.read().rsplit(")", 1)[1].split()[1])
        except (FileNotFoundError, ProcessLookupError):
            continue
        if runs_quiln(pid) and runs_quiln(parent):
            return pid
    raise AssertionError("no menu shell in session %d" % sid)


def wake_ups(pid):
    """How often `pid` has gone to sleep and woken again."""
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("voluntary_ctxt_switches:"):
                return int(line.split()[1])
    raise AssertionError("no context switch count for %d" % pid)


def hang_up(term):
    """Closes the pty's master as a dropped connection does, and nothing else
    (pexpect's close would also send signals)."""
    term.pump(0.05)
    term.hang_up()


def end_session(sid):
    for pid in session_processes(sid):
        try:
            os.kill(pid, 9)
        except ProcessLookupError:
            pass


def reap(pid):
    try:
        os.waitpid(pid, os.WNOHANG)
    except ChildProcessError:
        pass


@unittest.skipUnless(os.geteuid() == 0, "needs root for a login user in a mount namespace")
class HangUp(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.results = []

    @classmethod
    def tearDownClass(cls):
        slowest = max(r[0] for r in cls.results) if cls.results else None
        cpu = max(r[1] for r in cls.results) if cls.results else None
        figures("hang-up (4 forms; at the menu, with an item running, at PAUSE, "
                "in a refusal pause)",
                cases=len(cls.results), slowest_end_s="%.2f" % slowest,
                most_cpu_after_s="%.2f" % cpu)

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="quiln-hangup-")
        os.chmod(self.dir, 0o755)
        self.addCleanup(shutil.rmtree, self.dir, ignore_errors=True)
        self.config = config_file(self.dir)

    def forms(self):
        quiln = os.path.abspath(binary("quiln"))
        yield "leader", [quiln, "MAIN.MNU"], self.dir
        yield "trapped", ["/bin/bash", "-c", 'trap "exit 129" HUP; "$0" MAIN.MNU', quiln], self.dir
        yield "ignored", ["/bin/sh", "-c", 'trap "" HUP; exec "$0" MAIN.MNU', quiln], self.dir
        yield ("su -l",) + self.login_user(quiln)

    def login_user(self, quiln):
        """argv for `su -l` of a user whose shell is quiln, and its home."""
        uid = 62000 + os.getpid() % 1000
        user = "qhup%d" % uid
        home = os.path.join(self.dir, "home")
        os.mkdir(home)
        self.write_menu(home)
        for path in (home, os.path.join(home, "MAIN.MNU")):
            os.chown(path, uid, uid)
        with open(self.config, "a") as f:
            f.write("menu = %s\n" % os.path.join(home, "MAIN.MNU"))
        copies = []
        for name, line in (("passwd", "%s:x:%d:%d::%s:%s\n" % (user, uid, uid, home, quiln)),
                           ("shadow", "%s:*:19000:0:99999:7:::\n" % user),
                           ("group", "%s:x:%d:\n" % (user, uid)),
                           ("shells", quiln + "\n")):
            copy = os.path.join(self.dir, name)
            shutil.copy("/etc/" + name, copy)
            with open(copy, "a") as f:
                f.write(line)
            copies.append(copy)
        argv = (["unshare", "-m", "--propagation", "private", "/bin/sh", "-c", IN_NAMESPACE,
                 "sh"] + copies + [KEEP_ENV, user])
        return argv, home

    def write_menu(self, directory):
        with open(write_menu(directory), "a", newline="") as f:
            f.write(PAUSE_ITEM)

    def start_pause(self, t):
        t.key("down", PAUSE_ROW - ROWS["Quick item"])
        t.wait_until(lambda: t.attr(PAUSE_ROW, 2) == HIGHLIGHT, what="Pause item")
        t.key("enter")
        t.wait_for_text("Press any key to continue")

    def start_refusal_pause(self, t, sid):
        """A wrong exit password; returns how often the menu shell woke in
        the pause that follows, over PAUSE_WATCHED_S of it."""
        t.key("esc")
        t.wait_for_text("Exit Menu")
        t.key("enter")
        t.wait_for_text("Password :")
        shell = menu_shell_of(sid)
        t.send("wrong\r")
        t.wait_until(lambda: "Password" not in t.row_text(25), what="the prompt erased")
        before = wake_ups(shell)
        time.sleep(PAUSE_WATCHED_S)
        return wake_ups(shell) - before

    def wait_menu(self, t):
        t.wait_until(lambda: "Quick item" in t.row_text(ROWS["Quick item"]), timeout=15,
                     what="the main menu")
        t.wait_stable()

    def start_nap(self, t, sid):
        t.key("down", ROWS["Nap item"] - ROWS["Quick item"])
        t.wait_until(lambda: t.attr(ROWS["Nap item"], 2) == HIGHLIGHT, what="Nap item")
        t.key("enter")
        t.wait_until(lambda: any(command_of(p).startswith("sleep 30")
                                 for p in session_processes(sid)), what="sleep running")

    def watch_the_end(self, sid, leader):
        """Seconds until no process of the session is left (None: some stay),
        and the most processor time one used after the hang-up."""
        before = {pid: cpu for pid, (_, cpu) in session_processes(sid).items()}
        latest = dict(before)
        started = time.monotonic()
        ended = None
        while time.monotonic() - started < ENDS_WITHIN + 2:
            reap(leader)
            now = session_processes(sid)
            for pid, (_, cpu) in now.items():
                latest[pid] = cpu
            if not any(state != "Z" for state, _ in now.values()):
                ended = time.monotonic() - started
                break
            time.sleep(0.01)
        used = max((cpu - before.get(pid, 0.0) for pid, cpu in latest.items()), default=0.0)
        return ended, used

    def test_a_hang_up_ends_the_session_in_every_form(self):
        for form, argv, directory in self.forms():
            for state in ("menu", "item", "pause", "refusal"):
                with self.subTest(form=form, state=state):
                    if directory == self.dir:
                        self.write_menu(self.dir)
                    with Term(argv, cwd=self.dir, env={"QUILN_CONFIG": self.config}) as t:
                        sid = t.child.pid
                        self.addCleanup(end_session, sid)
                        self.wait_menu(t)
                        if state == "item":
                            self.start_nap(t, sid)
                            self.assertEqual(len(launch_files(directory)), 2)
                        elif state == "pause":
                            self.start_pause(t)
                        elif state == "refusal":
                            woken = self.start_refusal_pause(t, sid)
                            figures("refusal pause, %s" % form, wake_ups=woken)
                            self.assertLessEqual(woken, MOST_WAKE_UPS, "slept tick by tick")
                        hang_up(t)
                        ended, used = self.watch_the_end(sid, sid)
                        left = session_processes(sid)
                        self.results.append((ended if ended is not None else 99, used))
                        figures("hang-up, %s, %s" % (form, state),
                                end_s="%.2f" % self.results[-1][0], cpu_after_s="%.2f" % used)
                        self.assertIsNotNone(ended, "still running: %s" % {
                            p: command_of(p) for p in left})
                        self.assertLessEqual(ended, ENDS_WITHIN)
                        self.assertLessEqual(used, MOST_CPU_AFTER)
                        self.assertEqual(launch_files(directory), [])


if __name__ == "__main__":
    needs.main()
