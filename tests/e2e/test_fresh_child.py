"""The menu shell the command host starts is a new process in all but the
loading: it runs in a forked child of the host, and must begin as an exec of
quiln would have begun it. Its signal handlers and mask are those of a menu
shell started on its own; it holds no descriptor but the terminal and its
channels (not even one the host was given); it sees the environment the host
has at that moment (a SET in a batch file reaches it); and no second exec of
quiln happens in a round trip (the menu shell that launched the item is the
one that comes back). The next menu shell is forked while the menu waits for
a key: that one is such a process too once it runs (when the one that
launched is gone), one that died meanwhile is forked anew, and none is left
when the session ends. A
command, and a menu shell waiting for a key, may run on every processor the
session was given.

Run with /usr/bin/python3; QUILN_BIN names the binary.
"""

import os
import shutil
import signal
import stat
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import Term, binary  # noqa: E402
import needs  # noqa: E402

MENU = (
    "%Main Menu\r\n"
    "Set a settings file\r\n"
    " SET QUILN_CONFIG={config}\r\n"
    "Plain item\r\n"
    " true\r\n"
    "Processors item\r\n"
    " grep Cpus_allowed_list /proc/self/status > cpus.txt\r\n"
    "Sleep item\r\n"
    " sleep 2\r\n"
)


def proc_status(pid):
    fields = {}
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            key, _, value = line.partition(":")
            fields[key] = value.strip()
    return fields


def children(pid):
    with open("/proc/%d/task/%d/children" % (pid, pid)) as f:
        return [int(p) for p in f.read().split()]


def descendants(pid):
    found = []
    for child in children(pid):
        found += [child] + descendants(child)
    return found


def start_time(pid):
    with open("/proc/%d/stat" % pid) as f:
        return f.read().rsplit(")", 1)[1].split()[19]


def open_fds(pid):
    path = "/proc/%d/fd" % pid
    return {int(n): os.readlink(os.path.join(path, n)) for n in os.listdir(path)}


class FreshChild(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="quiln_fresh_e2e_")
        self.config = os.path.join(self.dir, "quiln.conf")
        with open(self.config, "w") as f:
            f.write("# defaults\n")
        self.bad_config = os.path.join(self.dir, "bad.conf")
        with open(self.bad_config, "w") as f:
            f.write("bogus = 1\n")
        with open(os.path.join(self.dir, "main.mnu"), "w", newline="") as f:
            f.write(MENU.format(config=self.bad_config))

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def host(self):
        # Descriptor 7 is open in the host (not close-on-exec), as a caller
        # may leave one: the menu shell must not have it.
        script = 'exec 7<"$1"; exec "$2" main.mnu'
        return Term(["/bin/sh", "-c", script, "sh", self.config, binary("quiln")],
                    cwd=self.dir, env={"QUILN_CONFIG": self.config})

    def alone(self):
        """A menu shell started on its own, with a channel of its own and the
        keys' signals ignored, as the host hands them to its menu shells."""
        script = ("trap '' INT QUIT TSTP TTIN TTOU; mkfifo channel; exec 8<>channel 9>channel; "
                  'QUILN_TYPEAHEAD_FD=9 exec "$1" main.mnu')
        return Term(["/bin/sh", "-c", script, "sh", binary("quiln")], cwd=self.dir,
                    env={"QUILN_CONFIG": self.config})

    def reference(self):
        with self.alone() as t:
            t.wait_for_text("Plain item")
            return proc_status(t.child.pid)

    def assert_fresh(self, shell, reference):
        status = proc_status(shell)
        # Handlers: the menu shell's own, nothing left of the host's.
        self.assertEqual(status["SigCgt"], reference["SigCgt"])
        self.assertEqual(status["SigIgn"], reference["SigIgn"])
        self.assertEqual(status["SigBlk"], reference["SigBlk"])
        fds = open_fds(shell)
        self.assertEqual(sorted(fds)[:3], [0, 1, 2])
        extra = {n: target for n, target in fds.items() if n > 2}
        self.assertNotIn(7, extra, "the host's descriptor 7 reached the menu shell")
        for n, target in extra.items():
            self.assertTrue(target.startswith("pipe:"), "fd %d is %s" % (n, target))
        self.assertLessEqual(len(extra), 2)  # the channels, nothing more
        self.assertTrue(stat.S_ISCHR(os.stat("/proc/%d/fd/0" % shell).st_mode))
        with open("/proc/%d/cmdline" % shell, "rb") as f:
            self.assertIn(b"quiln", f.read())

    def test_signals_and_descriptors_are_a_new_processs(self):
        reference = self.reference()
        with self.host() as t:
            t.wait_for_text("Plain item")
            self.assert_fresh(t.menu_shell_pid(), reference)

    def made_ahead(self, t):
        """The menu shell the host has forked beside the one shown."""
        t.wait_until(lambda: len(children(t.child_pid())) == 2, what="a menu shell made ahead")
        return children(t.child_pid())[1]

    def round_trip(self, t, down=1, back="Plain item"):
        """Runs the item `down` rows below the highlight and waits for the
        menu, which shows `back`, to be drawn again."""
        t.key("down", down)
        t.wait_stable()
        mark = t.mark()
        t.key("enter")
        t.wait_until(lambda: back.encode() in t.bytes_since(mark), timeout=10,
                     what="the menu back")
        t.wait_stable()

    def test_the_menu_shell_made_ahead_begins_as_a_new_process(self):
        reference = self.reference()
        with self.host() as t:
            t.wait_for_text("Plain item")
            ahead = self.made_ahead(t)
            # While it waits it holds the terminal and its link to the host.
            extra = {n: target for n, target in open_fds(ahead).items() if n > 2}
            self.assertEqual([target.split(":")[0] for target in extra.values()], ["socket"])
            # The shell that launched the item is gone before the way back,
            # so the one made ahead serves it.
            launcher = t.menu_shell_pid()
            t.key("down", 3)
            t.wait_stable()
            mark = t.mark()
            t.key("enter")
            t.wait_until(lambda: b"\x1b[H" in t.bytes_since(mark), what="the screen cleared")
            t.wait_until(lambda: any(proc_status(p)["Name"] == "sleep"
                                     for p in descendants(t.child_pid())), what="the item")
            os.kill(launcher, signal.SIGKILL)
            t.wait_until(lambda: b"Sleep item" in t.bytes_since(mark), timeout=10,
                         what="the menu back")
            t.wait_stable()
            self.assertEqual(t.menu_shell_pid(), ahead)
            self.assert_fresh(ahead, reference)
            self.assertIn("Plain item", "\n".join(t.screen_text()))
            self.assertNotIn(b"ended by signal", bytes(t.raw))

    def test_a_menu_shell_made_ahead_that_died_is_forked_anew(self):
        for sig in (signal.SIGKILL, signal.SIGSTOP):
            with self.subTest(signal=sig), self.host() as t:
                t.wait_for_text("Plain item")
                ahead = self.made_ahead(t)
                os.kill(ahead, sig)
                self.round_trip(t)
                shell = t.menu_shell_pid()
                self.assertNotIn(b"ended by signal", bytes(t.raw))
                self.assertEqual(proc_status(shell)["State"][0], "S")  # waiting for a key
                if sig == signal.SIGKILL:
                    self.assertNotEqual(shell, ahead)
                    self.assertFalse(os.path.exists("/proc/%d" % ahead), "left unreaped")

    def test_no_menu_shell_is_left_when_the_session_ends(self):
        with self.host() as t:
            t.wait_for_text("Plain item")
            ahead = self.made_ahead(t)
            t.key("esc")
            t.wait_for_text("Exit Menu")
            t.key("enter")
            self.assertEqual(t.wait_exit().code, 0)
            self.assertFalse(os.path.exists("/proc/%d" % ahead), "a menu shell made ahead was left")

    def test_commands_have_every_processor_and_the_waiting_session_one(self):
        given = proc_status(os.getpid())["Cpus_allowed_list"]
        with self.host() as t:
            t.wait_for_text("Processors item")
            self.round_trip(t, down=2, back="Processors item")
            with open(os.path.join(self.dir, "cpus.txt")) as f:
                self.assertEqual(f.read().split(":")[1].strip(), given)
            # Host and waiting shell stay together, on one of the processors
            # given, so that the next launch wakes the host where it runs.
            held = {proc_status(pid)["Cpus_allowed_list"]
                    for pid in (t.child_pid(), t.menu_shell_pid())}
            self.assertEqual(len(held), 1)
            cpu = int(held.pop())
            self.assertIn(cpu, os.sched_getaffinity(0))

    def test_the_restarted_shell_sees_the_hosts_environment_of_the_moment(self):
        with self.host() as t:
            t.wait_for_text("Set a settings file")
            t.key("enter")
            # The batch file's SET changed the host's environment; the
            # restarted menu shell reads the settings file it names.
            t.wait_for_text('unknown setting "bogus"', timeout=10)
            self.assertEqual(t.wait_exit().code, 1)

    def test_a_round_trip_execs_only_the_command(self):
        with self.host() as t:
            t.wait_for_text("Plain item")
            first = t.menu_shell_pid()
            started = start_time(first)
            self.round_trip(t)
            self.round_trip(t)
            # The menu shell that launched is the one back: the same process
            # (not a pid reused), still on the host's image: same executable,
            # and the same start of its text in memory as the host (no exec,
            # no new load).
            second = t.menu_shell_pid()
            self.assertEqual(second, first)
            self.assertEqual(start_time(second), started)
            self.assertEqual(os.readlink("/proc/%d/exe" % second),
                             os.readlink("/proc/%d/exe" % t.child_pid()))
            self.assertEqual(self.text_start(second), self.text_start(t.child_pid()))

    @staticmethod
    def text_start(pid):
        exe = os.readlink("/proc/%d/exe" % pid)
        with open("/proc/%d/maps" % pid) as f:
            for line in f:
                if line.rstrip().endswith(exe):
                    return line.split("-")[0]
        return None


if __name__ == "__main__":
    needs.main()
