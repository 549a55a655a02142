"""quiln as a login shell: the menu setting names the menu when the command
line is empty, so `chsh -s quiln` (and an SSH ForceCommand) needs no wrapper.

As root, a user is created with the built quiln as login shell and its own
settings file naming a menu in a root-owned directory; `su -l USER` in a
pseudo-terminal must land straight in the menus, run an item in the home
directory and come back, and end only through the exit question and its
password. Started without a terminal (as `ssh -T` would), quiln refuses as
it always has. The user is removed afterwards.
Run with /usr/bin/python3; QUILN_BIN as ctest sets it.
"""

import os
import pwd
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import Term, account, binary, private_accounts  # noqa: E402
import needs  # noqa: E402

MENU = (b"%Login menu,6,20,31,bye\r\n"
        b"Who am I\r\n"
        b" id -un > whoami.txt\r\n"
        b"Shell\r\n"
        b" %Nothing here\r\n")
# su passes these on, so that a sanitizer build behaves as under ctest.
KEEP_ENV = "ASAN_OPTIONS,UBSAN_OPTIONS"


def run(cmd, **kw):
    return subprocess.run(cmd, capture_output=True, text=True, timeout=60, **kw)


@unittest.skipUnless(os.geteuid() == 0, "needs root to create a user")
class LoginShell(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        private_accounts()  # its user and /etc/shells stay in this process
        for tool in ("useradd", "userdel", "su"):
            if not shutil.which(tool):
                raise AssertionError(f"{tool} is not installed (packages passwd, util-linux)")
        # The menu lies where the user cannot write, as an administrator puts it.
        cls.etc = tempfile.mkdtemp(prefix="quiln_login_etc_")
        os.chmod(cls.etc, 0o755)
        cls.menu = os.path.join(cls.etc, "main.mnu")
        with open(cls.menu, "wb") as f:
            f.write(MENU)
        os.chmod(cls.menu, 0o644)
        cls.user = f"qlogin{os.getpid() % 100000}"
        r = account(["useradd", "--create-home", "--shell", os.path.abspath(binary("quiln")),
                     cls.user])
        if r.returncode != 0:
            raise AssertionError("useradd: " + r.stderr)
        cls.home = pwd.getpwnam(cls.user).pw_dir
        conf_dir = os.path.join(cls.home, ".config", "quiln")
        os.makedirs(conf_dir)
        cls.conf = os.path.join(conf_dir, "quiln.conf")
        with open(cls.conf, "w") as f:
            f.write(f"menu = {cls.menu}\nswitches = C\n")
        os.chmod(cls.conf, 0o644)  # root's, readable: the user cannot change it

    @classmethod
    def tearDownClass(cls):
        run(["pkill", "-KILL", "-u", cls.user])
        r = account(["userdel", "--remove", cls.user])
        shutil.rmtree(cls.etc, ignore_errors=True)
        if r.returncode != 0:
            raise AssertionError("userdel: " + r.stderr)

    def test_su_login_lands_in_the_menu_and_leaves_through_the_exit_question(self):
        with Term(["su", "-l", "-w", KEEP_ENV, self.user]) as t:
            t.wait_for_text("Login menu")
            t.wait_stable()
            t.key("enter")  # Who am I: runs in the home directory, then back
            t.wait_for_text("Login menu")
            t.wait_stable()
            with open(os.path.join(self.home, "whoami.txt")) as f:
                self.assertEqual(f.read().strip(), self.user)
            # Keys a shell would take do nothing in the menus.
            for key in ("ctrl-c", "ctrl-d", "ctrl-z"):
                t.key(key)
            t.send(b"\x1c")  # Ctrl-\\
            t.wait_stable()
            self.assertIn("Login menu", "\n".join(t.screen_text()))
            # A wrong exit password keeps the user in; the right one ends the login.
            for password, stays in (("nope", True), ("BYE", False)):
                t.key("esc")
                t.wait_for_text("Exit Menu")
                t.key("enter")
                t.wait_for_text("Password :")
                t.send(password + "\r")
                if stays:
                    t.wait_until(lambda: "Exit Menu" not in "\n".join(t.screen_text()),
                                 what="the exit question closed after the pause")
                    t.wait_stable()
                    self.assertIn("Login menu", "\n".join(t.screen_text()))
            self.assertEqual(t.wait_exit().code, 0)
        left = sorted(n for n in os.listdir(self.home)
                      if not n.startswith(".") and n != "mine.mnu")
        self.assertIn("whoami.txt", left)
        self.assertEqual([n for n in left if n.upper().endswith((".BAT", ".DAT"))], [])

    def test_forcecommand_start_through_the_users_own_shell(self):
        # sshd runs a ForceCommand as `SHELL -c COMMAND` with the user's own
        # shell; quiln then has no words and takes the menu setting. The
        # guide's form names the settings file, so a file of the user's own
        # (here one naming a menu with a way out) is not read.
        own = os.path.join(self.home, ".config", "quiln", "quiln.conf")
        shutil.copy(self.conf, self.conf + ".admin")
        with open(own, "w") as f:
            f.write(f"menu = {self.home}/mine.mnu\n")
        self.addCleanup(shutil.move, self.conf + ".admin", own)
        with open(os.path.join(self.home, "mine.mnu"), "w") as f:
            f.write("%Way out\nShell\n !sh\n")
        command = ["su", "-l", "-w", KEEP_ENV, "-s", "/bin/bash", self.user, "-c",
                   f"env QUILN_CONFIG={self.conf}.admin {os.path.abspath(binary('quiln'))}"]
        with Term(command) as t:
            t.wait_for_text("Login menu")
            t.wait_stable()
            self.assertEqual(t.leave_locked("bye").code, 0)
        r = subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                           timeout=60)
        self.assertEqual(r.returncode, 1, r.stdout + r.stderr)
        self.assertIn("quiln: standard input and output must be a terminal", r.stderr)

    def test_without_a_terminal_it_refuses(self):
        # An SSH session without a terminal starts the login shell with no
        # words and no terminal: the menus are refused, as for any caller.
        r = subprocess.run(["su", "-l", "-w", KEEP_ENV, self.user], stdin=subprocess.DEVNULL,
                           capture_output=True, text=True, timeout=60)
        self.assertEqual(r.returncode, 1, r.stdout + r.stderr)
        self.assertIn("quiln: standard input and output must be a terminal", r.stderr)

    def test_a_command_for_the_shell_is_refused(self):
        # `ssh host command` runs the login shell with -c: a menu shell runs none.
        r = subprocess.run(["su", "-l", "-w", KEEP_ENV, self.user, "-c", "id"],
                           stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=60)
        self.assertEqual(r.returncode, 1, r.stdout + r.stderr)
        self.assertEqual(r.stdout, "")
        self.assertIn("quiln: ", r.stderr)


if __name__ == "__main__":
    needs.main()
