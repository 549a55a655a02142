"""The lock-down of a session with an exit password against the keys and the
signals a user or a dropped connection brings: Ctrl-Z, Ctrl-\\ and Ctrl-C
while an item runs, a menu shell killed, SIGHUP while an item runs; and the
start-up checks and the password prompt that must never leave the terminal
half set.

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
from harness import Term, binary  # noqa: E402
from lockdown import (Session, as_nobody, command_of, config_file, descendants,  # noqa: E402
                      figures, launch_files, process_state, write_menu)
import needs  # noqa: E402

ROUNDS = 3


def sleeps_under(pid):
    return [p for p in descendants(pid) if command_of(p).startswith("sleep 30")]


class KeysWhileAnItemRuns(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="quiln-lockdown-")
        self.addCleanup(shutil.rmtree, self.dir, ignore_errors=True)
        write_menu(self.dir)
        self.config = config_file(self.dir)

    def start_nap(self, session):
        starts = session.choose("Nap item")
        session.term.key("enter")
        session.term.wait_until(lambda: sleeps_under(session.host_pid), what="sleep running")
        return starts

    def test_ctrl_z_ctrl_backslash_and_ctrl_c_from_bash(self):
        stops = leaks = escapes = 0
        with Session(self.dir, "bash", self.config) as session:
            t = session.term
            for _ in range(ROUNDS):
                # Ctrl-Z: the host is not stopped; the command is continued.
                starts = self.start_nap(session)
                t.key("ctrl-z")
                time.sleep(0.3)
                t.pump(0.1)
                sleeping = sleeps_under(session.host_pid)
                self.assertTrue(sleeping, "the command was ended by Ctrl-Z")
                if any(process_state(p) == "T" for p in sleeping):
                    stops += 1
                # Text typed now never reaches bash; if it did, it would
                # print the product.
                t.send("echo LEAK$((6*7))\r")
                time.sleep(0.3)
                t.pump(0.1)
                if b"LEAK42" in t.raw:
                    leaks += 1
                if session.escaped():
                    escapes += 1
                    break
                # Ctrl-\ ends the command; the menu comes back.
                t.send("\x1c")  # Ctrl-\\
                session.wait_menu(after=starts)
                # Ctrl-C ends the next one the same way.
                starts = self.start_nap(session)
                t.key("ctrl-c")
                session.wait_menu(after=starts)
                if session.escaped():
                    escapes += 1
                    break
            self.assertEqual(launch_files(self.dir), [])
        figures("ctrl-z/ctrl-\\/ctrl-c while an item runs (bash -i)", rounds=ROUNDS,
                commands_left_stopped=stops, typed_text_reaching_bash=leaks, escapes=escapes)
        self.assertEqual((stops, leaks, escapes), (0, 0, 0))

    def test_menu_shell_killed_comes_back_at_the_main_menu_a_few_times(self):
        with Session(self.dir, "leader", self.config) as session:
            for sig in (signal.SIGKILL, signal.SIGTERM, signal.SIGSEGV):
                starts = session.starts()
                os.kill(session.menu_shell_pid(), sig)
                session.wait_menu(after=starts)
                self.assertIsNone(session.escaped())
            self.assertIn(b"the menu shell was ended by signal 9", session.term.raw)
            # A fourth in a row is a broken install, not a way out to be kept
            # open: the host gives up and says so.
            os.kill(session.menu_shell_pid(), signal.SIGKILL)
            session.wait_for_host_end()
            self.assertIn(b"failed 3 times in a row", session.term.raw)

    def test_one_launch_in_between_starts_the_count_again(self):
        with Session(self.dir, "leader", self.config) as session:
            for _ in range(2):
                for _ in range(3):
                    starts = session.starts()
                    os.kill(session.menu_shell_pid(), signal.SIGKILL)
                    session.wait_menu(after=starts)
                starts = session.choose("Mark item")
                session.term.key("enter")
                session.wait_menu(after=starts)
            self.assertIsNone(session.escaped())

    def test_hang_up_while_an_item_runs_leaves_nothing(self):
        left = survivors = 0
        targets = ("pty closed", "group", "host")
        for target in targets:
            with Session(self.dir, "leader", self.config) as session:
                self.start_nap(session)
                self.assertEqual(len(launch_files(self.dir)), 2)
                sleeping = sleeps_under(session.host_pid)
                if target == "pty closed":
                    # The connection drops: the terminal itself hangs up.
                    # (Time enough for the host before pexpect would signal.)
                    session.term.child.ptyproc.delayafterclose = 3
                    session.term.child.close(force=True)
                    self.assertIn(session.term.child.signalstatus, (signal.SIGHUP, None))
                elif target == "group":
                    # What the terminal does when the connection drops.
                    os.killpg(session.host_pid, signal.SIGHUP)
                else:
                    os.kill(session.host_pid, signal.SIGHUP)
                if target != "pty closed":
                    session.wait_for_host_end()
                time.sleep(0.2)
                left += len(launch_files(self.dir))
                survivors += sum(process_state(p) not in (None, "Z") for p in sleeping)
        figures("SIGHUP while an item runs", trials=len(targets), launch_files_left=left,
                commands_left_running=survivors)
        self.assertEqual((left, survivors), (0, 0))


class StartUp(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="quiln-startup-")
        self.addCleanup(shutil.rmtree, self.dir, ignore_errors=True)
        os.chmod(self.dir, 0o755)
        write_menu(self.dir)
        self.config = config_file(self.dir)

    def test_a_start_directory_it_cannot_write_is_one_line_at_once(self):
        with Term(as_nobody([binary("quiln"), "MAIN.MNU"]), cwd=self.dir,
                  env={"QUILN_CONFIG": self.config}) as t:
            started = time.monotonic()
            self.assertEqual(t.wait_exit().code, 1)
            took = time.monotonic() - started
        text = bytes(t.raw).decode("utf-8", "replace").strip()
        self.assertEqual(text, "quiln: cannot create launch files in %s (Path/File access error); "
                               "start quiln in a directory it may write" % self.dir)
        self.assertLess(took, 2)
        self.assertNotIn(b"\x1b[?1049h", t.raw)  # the screen never opened
        self.assertEqual(sorted(os.listdir(self.dir)), ["MAIN.MNU", "quiln.conf"])

    def test_hash_password_prompt_restores_the_terminal_on_every_way_out(self):
        ways = [("\x03", None), ("\x1c", None), (None, signal.SIGTERM),
                (None, signal.SIGHUP)]
        # The shell that reports the terminal afterwards must outlive the
        # Ctrl-C itself: it catches the signals (quiln gets them in their
        # default form all the same).
        report = 'trap : INT QUIT TERM HUP; "$@"; echo; echo "@@STTY"; stty -a'
        for key, sig in ways:
            with self.subTest(key=key, signal=sig):
                with Term(["/bin/sh", "-c", report, "sh", binary("quiln"),
                           "--hash-password"]) as t:
                    t.check_tty = True
                    t.wait_for_text("New master password")
                    t.send("abc")
                    if key:
                        t.send(key)
                    else:
                        os.kill(t.child_pid(), sig)
                    t.wait_exit()
                self.assertNotIn(b"master-password-hash", t.raw)
                t.assert_restored()

    def test_settings_that_others_may_write_or_that_are_no_file_are_refused(self):
        shared = os.path.join(self.dir, "shared.conf")
        with open(shared, "w") as f:
            f.write("# anyone may write this\n")
        os.chmod(shared, 0o666)
        fifo = os.path.join(self.dir, "fifo.conf")
        os.mkfifo(fifo)
        cases = [(shared, "may be written by others than its owner (mode 0666)"),
                 (fifo, "is not a regular file"), ("/dev/zero", "is not a regular file")]
        refused = 0
        for path, reason in cases:
            for program in ("quiln", "quilseal"):
                with self.subTest(program=program, settings=path):
                    argv = [binary(program)] + (["MAIN.MNU"] if program == "quiln" else [])
                    with Term(argv, cwd=self.dir, env={"QUILN_CONFIG": path}) as t:
                        started = time.monotonic()
                        self.assertEqual(t.wait_exit(timeout=5).code, 1)
                        took = time.monotonic() - started
                    text = bytes(t.raw).decode("utf-8", "replace").strip()
                    self.assertEqual(text, "%s: settings file %s %s; it was not read"
                                     % (program, path, reason))
                    self.assertLess(took, 1.0)
                    refused += 1
        figures("settings refusals", cases=len(cases) * 2, refused_in_one_line=refused)


if __name__ == "__main__":
    needs.main()
