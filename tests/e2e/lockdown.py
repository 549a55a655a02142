"""What the lock-down tests share: a menu with an exit password, a session
started the two ways a user meets it (quiln as the terminal's own session
leader, and typed at an interactive bash), and looks at the processes and
files the tests count.

Figures (trials, escapes, files left) are printed as lines beginning
"FIGURES" so that a run's log holds them.
"""

import os
import pwd
import subprocess
import time

from harness import Term, binary, first_child

EXIT_PASSWORD = "secret"

# Main menu at rows 5-11, columns 1-13: items on rows 8-10.
MENU = (
    "%Main Menu,,,,{password}\r\n"
    "Quick item\r\n"
    " true\r\n"
    "Nap item\r\n"
    " sleep 30\r\n"
    "Mark item\r\n"
    " echo ran >> marks.txt\r\n"
)
ROWS = {"Quick item": 8, "Nap item": 9, "Mark item": 10}
HIGHLIGHT = 0x70
ALTERNATE_SCREEN = b"\x1b[?1049h"  # once per start of a menu shell
PROMPT = "@@PROMPT@@"


def figures(what, **counts):
    print("FIGURES %s: %s" % (what, ", ".join("%s=%s" % kv for kv in counts.items())),
          flush=True)


def write_menu(directory, name="MAIN.MNU", password=EXIT_PASSWORD):
    path = os.path.join(directory, name)
    with open(path, "w", newline="") as f:
        f.write(MENU.format(password=password))
    return path


def launch_files(directory):
    return sorted(n for n in os.listdir(directory) if n.upper().endswith((".BAT", ".DAT")))


def process_state(pid):
    """The state letter of /proc/PID/stat (R, S, T, Z...), None when gone."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0]
    except (FileNotFoundError, ProcessLookupError, IndexError):
        return None


def children(pid):
    try:
        with open("/proc/%d/task/%d/children" % (pid, pid)) as f:
            return [int(p) for p in f.read().split()]
    except FileNotFoundError:
        return []


def descendants(pid):
    found, todo = [], [pid]
    while todo:
        kids = children(todo.pop())
        found += kids
        todo += kids
    return found


def command_of(pid):
    try:
        with open("/proc/%d/cmdline" % pid, "rb") as f:
            return f.read().replace(b"\0", b" ").decode("utf-8", "replace").strip()
    except FileNotFoundError:
        return ""


def nobody():
    return pwd.getpwnam("nobody")


def as_nobody(argv):
    """argv run as the unprivileged user every test machine has."""
    return ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"] + list(argv)


class Session:
    """A locked session in a pty: `form` "leader" runs quiln as the pty's
    session leader, "bash" types it at `bash -i` (a job-control shell)."""

    def __init__(self, directory, form, config, menu="MAIN.MNU", extra_env=None):
        self.form = form
        self.directory = directory
        env = {"QUILN_CONFIG": config}
        env.update(extra_env or {})
        if form == "leader":
            self.term = Term([binary("quiln"), menu], cwd=directory, env=env)
            self.host_pid = self.term.child.pid
        else:
            env.update({"PS1": PROMPT + " ", "HISTFILE": "/dev/null"})
            self.term = Term(["/bin/bash", "--norc", "--noprofile", "-i"], cwd=directory,
                             env=env)
            self.term.wait_until(lambda: PROMPT.encode() in self.term.raw, what="bash's prompt")
            self.prompts = self.prompt_count()
            self.term.send("%s %s\r" % (binary("quiln"), menu))
            self.host_pid = first_child(self.term.child.pid, "bash started no quiln")
        self.wait_menu()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def close(self):
        for pid in [self.host_pid] + descendants(self.host_pid):
            try:
                os.kill(pid, 9)
            except ProcessLookupError:
                pass
        self.term.close()

    def prompt_count(self):
        return bytes(self.term.raw).count(PROMPT.encode())

    def starts(self):
        return bytes(self.term.raw).count(ALTERNATE_SCREEN)

    def wait_menu(self, after=None, timeout=10):
        """The main menu shown by a menu shell started after `after` starts."""
        t = self.term
        if after is not None:
            t.wait_until(lambda: self.starts() > after, timeout=timeout, what="a new menu shell")
        t.wait_until(lambda: "Quick item" in t.row_text(ROWS["Quick item"]), timeout=timeout,
                     what="the main menu")
        t.wait_stable()

    def choose(self, name):
        """Highlights `name` (Home, then Down) and returns the start count."""
        t = self.term
        t.key("home")
        t.key("down", ROWS[name] - ROWS["Quick item"])
        t.wait_until(lambda: t.attr(ROWS[name], 2) == HIGHLIGHT, what=name + " highlighted")
        return self.starts()

    def menu_shell_pid(self):
        return first_child(self.host_pid, "the host has no child")

    def escaped(self):
        """How the session was got out of, or None: the host gone, stopped, or
        the caller's shell printing its prompt again."""
        state = process_state(self.host_pid)
        if state is None or state == "Z":
            return "the host ended"
        if state == "T":
            return "the host was stopped"
        if self.form == "bash" and self.prompt_count() > self.prompts:
            return "bash printed its prompt"
        return None

    def wait_for_host_end(self, timeout=10):
        end = time.monotonic() + timeout
        while process_state(self.host_pid) not in (None, "Z"):
            if time.monotonic() > end:
                raise AssertionError("the host did not end\n" + self.term.dump())
            self.term.pump(0.05)


def config_file(directory):
    path = os.path.join(directory, "quiln.conf")
    with open(path, "w") as f:
        f.write("# no settings\n")
    os.chmod(path, 0o644)
    return path


def run_quick(argv, **kwargs):
    return subprocess.run(argv, capture_output=True, timeout=10, **kwargs)
