"""End-to-end harness: run a full-screen program in a real pseudo-terminal.

The program runs in an 80 x 25 pty (pexpect) with TERM=xterm-256color and a
UTF-8 locale; everything it writes is kept byte for byte and fed to a pyte
screen, which the tests read back. Run it with Debian's /usr/bin/python3,
which has python3-pexpect and python3-pyte.

    from harness import Term, binary

    with Term([binary("quiln"), "DEMO.MNU"], cwd=tmpdir) as t:
        t.wait_for_text("Main Menu")          # AssertionError + screen dump on timeout
        t.key("down")                         # application-mode cursor keys
        t.keys("down", "enter")
        t.send("q")                           # raw text or bytes
        t.wait_stable()                       # until no output for a moment
        t.row_text(5)                         # row 5 (1-based) as a str of 80 chars
        t.cell(5, 10)                         # Cell(char, fg, bg, bold, reverse, blink)
        t.attr(5, 10)                         # the PC attribute byte the cell shows
                                              # (screen_attr(screen, row, col) for
                                              # any PcScreen, e.g. a tmux capture)
        t.click(7, 30); t.double_click(7, 30); t.click(7, 30, "right")
        t.click(7, 30, pause=0)               # press and release in one read
        t.drag((7, 30), (9, 30))
        t.resize(20, 70)
        t.screen.cursor.hidden                # the terminal's cursor (DECTCEM)
        status = t.wait_exit()                # Exit(code, signal)
    t.assert_restored()                       # alternate screen left, cursor shown,
                                              # mouse modes off, keypad mode off

Key names for key()/keys(): up down left right home end pgup pgdn ins del
f1..f12 esc enter tab backspace space, "ctrl-a".."ctrl-z", or any single
character. Cursor, Home and End are sent in application mode (ESC O A,
ESC O H, ...), as a terminal does once the program has asked for it.

Mouse reports are SGR (mode 1006): ESC [ < b ; col ; row M for a press, m for
a release, b + 32 for motion with a button held. Rows and columns given to
the mouse helpers are 1-based cells.

Colours: cell().fg/bg are pyte names ("black", "blue", "brown", "white", ...,
"default"); bright colours are "brightblue" and so on. pyte 0.8 would turn
SGR 90-97 into the base colour plus a bold that sticks; PcScreen records them
as bright colours without bold. attr(row, col) maps the colours back to a PC
attribute byte (foreground bits 0-3, background 4-6, blink bit 7); on an
8-colour terminal (TERM=xterm) pass bold_is_bright=True to count bold as the
bright bit. It returns None while the cell has the terminal's default colours.

With alternate_screen=True the alternate screen is a screen of its own, as
in xterm, and leaving it shows the normal screen as it was (pyte has one).

Bytes: t.raw holds all output; n = t.mark() ... t.bytes_since(n) measures
what one action wrote. t.final_modes() gives the last h/l of each DEC private
mode the program set. With check_tty=True the program runs under /bin/sh,
which prints `stty -a` after it ends, so assert_restored() also checks that
the terminal is back in cooked mode (t.child_pid() is then the program's pid,
for sending it signals).

Accounts: a test that adds users or edits /etc/shells calls
private_accounts() first (account(["useradd", ...]) does it): from then on
the test process and all it starts see /etc and /home as overlays of their
own, so the machine's account files and /etc/shells are never written.

Environment: QUILN_BIN, QUILSEAL_BIN and QUILN_SOURCE_DIR as ctest sets them;
binary("termprobe") finds the probe in the build tree (or TERMPROBE_BIN).
Every Term is closed (the process killed if still alive) on leaving `with`.
"""

import atexit
import ctypes
import grp
import os
import pwd
import random
import re
import shutil
import signal
import subprocess
import tempfile
import time
from collections import namedtuple

import pexpect
import pyte
from pyte import graphics

ROWS = 25
COLS = 80

Cell = namedtuple("Cell", "char fg bg bold reverse blink")
Exit = namedtuple("Exit", "code signal")

KEYS = {
    "up": "\x1bOA", "down": "\x1bOB", "right": "\x1bOC", "left": "\x1bOD",
    "home": "\x1bOH", "end": "\x1bOF",
    "pgup": "\x1b[5~", "pgdn": "\x1b[6~", "ins": "\x1b[2~", "del": "\x1b[3~",
    "f1": "\x1bOP", "f2": "\x1bOQ", "f3": "\x1bOR", "f4": "\x1bOS",
    "f5": "\x1b[15~", "f6": "\x1b[17~", "f7": "\x1b[18~", "f8": "\x1b[19~",
    "f9": "\x1b[20~", "f10": "\x1b[21~", "f11": "\x1b[23~", "f12": "\x1b[24~",
    "esc": "\x1b", "enter": "\r", "tab": "\t", "backspace": "\x7f", "space": " ",
}
for _i in range(26):
    KEYS["ctrl-" + chr(ord("a") + _i)] = chr(_i + 1)

BUTTON_CODES = {"left": 0, "middle": 1, "right": 2}

PC_COLOURS = {"black": 0, "blue": 1, "green": 2, "cyan": 3,
              "red": 4, "magenta": 5, "brown": 6, "white": 7}
_ANSI_NAMES = ["black", "red", "green", "brown", "blue", "magenta", "cyan", "white"]

# DEC private modes that must be off (or, for 25, on) once the program is gone.
_MODES_OFF = {1: "application cursor keys", 47: "alternate screen",
              1047: "alternate screen", 1049: "alternate screen",
              1000: "mouse clicks", 1002: "mouse drags", 1003: "mouse motion",
              1006: "SGR mouse", 1015: "urxvt mouse"}


def menu_signature(data):
    """The menu signature of a menu file's bytes: CRC-16/ARC over the lines'
    bytes without their CR LF ends, as two unsigned decimal bytes run
    together."""
    crc = 0
    for byte in b"".join(data.split(b"\r\n")):
        crc ^= byte
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return b"%d%d" % (crc >> 8, crc & 0xFF)


# The overlays of private_accounts(), once it has run in this process.
_private = {}
_CLONE_NEWNS = 0x00020000


def private_accounts():
    """Moves this test process (and every process it starts from now on) into
    a mount namespace of its own in which /etc and /home are overlays, so the
    users it makes, its /etc/shells and the users' homes are seen only here and
    vanish with it. The machine's passwd, group, shadow, gshadow and shells
    are never written. Every test that adds users or edits /etc/shells calls
    this first (account() does); needs root. Idempotent."""
    if _private:
        return
    if os.geteuid() != 0:
        raise AssertionError("private_accounts() needs root (a mount namespace)")
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.unshare(_CLONE_NEWNS) != 0:
        raise AssertionError("unshare(CLONE_NEWNS): " + os.strerror(ctypes.get_errno()))
    # Nothing mounted here may reach the machine's namespace.
    subprocess.run(["mount", "--make-rprivate", "/"], check=True)
    top = tempfile.mkdtemp(prefix="quiln_accounts_")
    _private["top"] = top
    atexit.register(_drop_private_accounts)
    for target in ("/etc", "/home"):
        name = target.strip("/")
        upper, work = os.path.join(top, name), os.path.join(top, name + ".work")
        os.mkdir(upper)
        os.mkdir(work)
        subprocess.run(["mount", "-t", "overlay", "overlay", "-o",
                        "lowerdir=%s,upperdir=%s,workdir=%s" % (target, upper, work), target],
                       check=True)
        _private.setdefault("mounts", []).append(target)


def _drop_private_accounts():
    for target in reversed(_private.get("mounts", [])):
        subprocess.run(["umount", "-l", target], capture_output=True)
    shutil.rmtree(_private["top"], ignore_errors=True)


def _free_uid():
    """A uid no account here has and no process on the machine runs as, so
    that a test's pkill -u or kill of its user's processes can hit nothing
    of another test run's (each has accounts of its own)."""
    taken = {p.pw_uid for p in pwd.getpwall()} | {g.gr_gid for g in grp.getgrall()}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                taken.add(os.stat("/proc/" + entry).st_uid)
            except OSError:
                pass
    while True:
        uid = random.randrange(20000, 59000)
        if uid not in taken:
            return uid


def account(argv):
    """useradd/userdel/groupadd... in the private namespace (entered here if
    need be); a useradd without --uid gets a free one."""
    private_accounts()
    argv = list(argv)
    if argv[0] == "useradd" and "--uid" not in argv and "-u" not in argv:
        argv[1:1] = ["--uid", str(_free_uid())]
    return subprocess.run(argv, capture_output=True, text=True, timeout=60)


def binary(name):
    """Path of a program under test: quiln, quilseal or termprobe."""
    if name == "quiln":
        return os.environ["QUILN_BIN"]
    if name == "quilseal":
        return os.environ["QUILSEAL_BIN"]
    if name == "termprobe":
        if os.environ.get("TERMPROBE_BIN"):
            return os.environ["TERMPROBE_BIN"]
        seal = os.environ.get("QUILSEAL_BIN")
        if seal:  # <build>/tool/quilseal -> <build>/tests/e2e/termprobe
            return os.path.join(os.path.dirname(os.path.dirname(seal)), "tests", "e2e", "termprobe")
        return os.path.abspath(os.path.join("e2e", "termprobe"))
    raise ValueError(name)


class PcScreen(pyte.Screen):
    """A pyte screen that keeps SGR 90-97 / 100-107 as bright colours.

    pyte has no blink attribute: SGR 5 / 25 are kept in the cell's
    strikethrough field (which the programs under test never use).
    """

    def select_graphic_rendition(self, *attrs, **kwargs):
        if kwargs.get("private"):
            return
        attrs = list(attrs) or [0]
        run = []

        def flush():
            if run:
                super(PcScreen, self).select_graphic_rendition(*run)
                run.clear()

        def set_colour(key, name):
            flush()
            self.cursor.attrs = self.cursor.attrs._replace(**{key: name})

        i = 0
        while i < len(attrs):
            a = attrs[i]
            if a in (38, 48) and i + 2 < len(attrs) and attrs[i + 1] == 5:
                n = attrs[i + 2]
                key = "fg" if a == 38 else "bg"
                if n < 8:
                    set_colour(key, _ANSI_NAMES[n])
                elif n < 16:
                    set_colour(key, "bright" + _ANSI_NAMES[n - 8])
                else:
                    run.extend(attrs[i:i + 3])
                i += 3
                continue
            if a in (38, 48):
                run.extend(attrs[i:i + 5])
                i += 5
                continue
            if a in graphics.FG_AIXTERM:
                set_colour("fg", "bright" + graphics.FG_AIXTERM[a])
            elif a in graphics.BG_AIXTERM:
                set_colour("bg", "bright" + graphics.BG_AIXTERM[a])
            elif a in (5, 25):
                flush()
                self.cursor.attrs = self.cursor.attrs._replace(strikethrough=a == 5)
            else:
                run.append(a)
            i += 1
        flush()


    # pyte 0.8 lacks REP (CSI n b), which ncurses uses for runs of one
    # single-byte character.
    def draw(self, data):
        if data:
            self._last_drawn = data[-1]
        super().draw(data)

    def repeat_character(self, count=1, **kwargs):
        last = getattr(self, "_last_drawn", None)
        if last is not None and count > 0:
            self.draw(last * count)


    # pyte 0.8 has one screen. With `alternate` set, the alternate screen
    # (modes 47, 1047, 1049) is a screen of its own as in xterm: leaving it
    # shows the normal screen again as it was left.
    alternate = False
    _normal = None

    def set_mode(self, *modes, **kwargs):
        if self.alternate and kwargs.get("private") and {47, 1047, 1049} & set(modes):
            if self._normal is None:
                rows = {y: dict(line) for y, line in self.buffer.items()}
                self._normal = (rows, self.cursor.x, self.cursor.y)
                self.erase_in_display(2)
        super().set_mode(*modes, **kwargs)

    def reset_mode(self, *modes, **kwargs):
        if self.alternate and kwargs.get("private") and {47, 1047, 1049} & set(modes):
            if self._normal is not None:
                rows, x, y = self._normal
                self._normal = None
                self.buffer.clear()
                for row, line in rows.items():
                    self.buffer[row].update(line)
                self.cursor.x, self.cursor.y = x, y
                self.dirty.update(range(self.lines))
        super().reset_mode(*modes, **kwargs)

    # pyte 0.8 also lacks SU and SD (CSI n S, CSI n T), which ncurses uses to
    # scroll a region when a window opens over a longer one.
    def scroll_up(self, count=1, **kwargs):
        top, bottom = self.margins or pyte.screens.Margins(0, self.lines - 1)
        y = self.cursor.y
        self.cursor.y = bottom
        for _ in range(max(count, 1)):
            self.index()
        self.cursor.y = y

    def scroll_down(self, count=1, **kwargs):
        top, bottom = self.margins or pyte.screens.Margins(0, self.lines - 1)
        y = self.cursor.y
        self.cursor.y = top
        for _ in range(max(count, 1)):
            self.reverse_index()
        self.cursor.y = y


class PcStream(pyte.ByteStream):
    """A byte stream that decodes UTF-8 itself (`utf8` says whether). In
    UTF-8 it reads the output as the Linux console, PuTTY and screen readers
    do: charset designations (ESC ( 0) and shifts (SO, SI) change nothing,
    so a program that draws with the line-drawing set in a UTF-8 locale
    shows "a" and "q" and fails its test. Outside UTF-8 the line-drawing set
    works as on a VT100."""

    csi = dict(pyte.ByteStream.csi, b="repeat_character", S="scroll_up", T="scroll_down")

    def __init__(self, *args, utf8=True, **kwargs):
        super().__init__(*args, **kwargs)
        self.utf8 = utf8
        self.use_utf8 = utf8  # what pyte's parser reads as "ignore charsets"

    def feed(self, data):
        text = self.utf8_decoder.decode(data) if self.utf8 else "".join(map(chr, data))
        pyte.Stream.feed(self, text)


CLOCK_TICKS = os.sysconf("SC_CLK_TCK")


def stat_fields(pid):
    """The fields of /proc/PID/stat after the command's name (state first)."""
    with open("/proc/%d/stat" % pid) as f:
        return f.read().rsplit(")", 1)[1].split()


def fields_cpu_seconds(fields):
    return (int(fields[11]) + int(fields[12])) / CLOCK_TICKS


def cpu_seconds(pid):
    """The processor time process `pid` has used, user and system."""
    return fields_cpu_seconds(stat_fields(pid))


def session_processes(sid):
    """{pid: (state, cpu seconds)} of every process in session `sid`."""
    found = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            fields = stat_fields(int(entry))
        except (FileNotFoundError, ProcessLookupError):
            continue
        if int(fields[3]) == sid:
            found[int(entry)] = (fields[0], fields_cpu_seconds(fields))
    return found


def first_child(pid, failure):
    """The first child of process `pid`, waiting up to 5 s for one."""
    end = time.monotonic() + 5
    path = "/proc/%d/task/%d/children" % (pid, pid)
    while time.monotonic() < end:
        with open(path) as f:
            kids = f.read().split()
        if kids:
            return int(kids[0])
        time.sleep(0.02)
    raise AssertionError(failure)


class Term:
    """One program in a pty, read back through a pyte screen."""

    def __init__(self, argv, rows=ROWS, cols=COLS, term="xterm-256color", env=None,
                 cwd=None, locale="C.UTF-8", check_tty=False, alternate_screen=False):
        full_env = dict(os.environ)
        full_env.update({"TERM": term, "LC_ALL": locale, "LANG": locale})
        full_env.pop("NO_COLOR", None)
        full_env.pop("ESCDELAY", None)
        if env:
            full_env.update(env)
        self.check_tty = check_tty
        if check_tty:
            argv = ["/bin/sh", "-c", '"$@"; s=$?; echo; echo "@@STTY"; stty -a; exit $s',
                    "sh"] + list(argv)
        self.raw = bytearray()
        self.screen = PcScreen(cols, rows)
        self.screen.alternate = alternate_screen
        self.stream = PcStream(self.screen,
                               utf8="UTF-8" in locale.upper() or "UTF8" in locale.upper())
        self.child = pexpect.spawn(argv[0], list(argv[1:]), dimensions=(rows, cols),
                                   env=full_env, cwd=cwd, encoding=None)
        self.child.delaybeforesend = None
        self._exit = None

    # --- context management ---
    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def hang_up(self):
        """Closes the pty's master side, as a closed terminal window or a
        dropped connection does, and signals nothing (pexpect's close would)."""
        self.child.ptyproc.fileobj.close()
        self.child.closed = True

    def close(self):
        """Ends the program if it still runs and releases the pty."""
        if self.child.closed:
            return
        if self.child.isalive():
            self.child.kill(signal.SIGKILL)
        self.pump(0.05)
        self.child.close(force=True)

    # --- output ---
    def pump(self, timeout=0.05):
        """Reads what the program wrote within `timeout`; True if anything came."""
        got = False
        deadline = time.monotonic() + timeout
        while True:
            left = max(0.0, deadline - time.monotonic())
            try:
                data = self.child.read_nonblocking(65536, timeout=left)
            except (pexpect.TIMEOUT, pexpect.EOF, ValueError):  # ValueError: pty closed
                return got
            self.raw += data
            self.stream.feed(data)
            got = True
            deadline = time.monotonic() + 0.01  # take the rest of a burst

    def wait_stable(self, quiet=0.15, timeout=5.0):
        """Waits until the program has written nothing for `quiet` seconds."""
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            if not self.pump(quiet):
                return
        raise AssertionError("output never settled\n" + self.dump())

    def wait_for_text(self, text, timeout=5.0, row=None):
        """Waits until `text` shows on the screen (or on `row`)."""
        end = time.monotonic() + timeout
        while True:
            shown = self.row_text(row) if row else "\n".join(self.screen.display)
            if text in shown:
                return
            if time.monotonic() > end:
                raise AssertionError("%r never appeared\n%s" % (text, self.dump()))
            self.pump(0.05)

    def wait_until(self, predicate, timeout=5.0, what="condition"):
        """Waits until predicate() is true, reading output meanwhile."""
        end = time.monotonic() + timeout
        while not predicate():
            if time.monotonic() > end:
                raise AssertionError("%s never held\n%s" % (what, self.dump()))
            self.pump(0.05)

    def mark(self):
        return len(self.raw)

    def bytes_since(self, mark):
        return bytes(self.raw[mark:])

    # --- reading the screen ---
    def row_text(self, row):
        return self.screen.display[row - 1]

    def screen_text(self):
        return list(self.screen.display)

    def cell(self, row, col):
        c = self.screen.buffer[row - 1][col - 1]
        return Cell(c.data, c.fg, c.bg, c.bold, c.reverse, c.strikethrough)

    def attr(self, row, col, bold_is_bright=False):
        return screen_attr(self.screen, row, col, bold_is_bright)

    def dump(self):
        return "\n".join("%2d|%s|" % (i + 1, line) for i, line in enumerate(self.screen.display))

    # --- input ---
    def send(self, data):
        if isinstance(data, str):
            data = data.encode("utf-8")
        self.child.send(data)

    def key(self, name, count=1):
        seq = KEYS.get(name, name if len(name) == 1 else None)
        if seq is None:
            raise ValueError("unknown key %r" % name)
        for _ in range(count):
            self.send(seq)

    def keys(self, *names, pause=0.0):
        for n in names:
            self.key(n)
            if pause:
                time.sleep(pause)

    @staticmethod
    def mouse_report(kind, row, col, button="left"):
        """The SGR report: kind is press, release or move (with `button` held)."""
        b = BUTTON_CODES[button] + (32 if kind == "move" else 0)
        final = "m" if kind == "release" else "M"
        return "\x1b[<%d;%d;%d%s" % (b, col, row, final)

    def mouse(self, kind, row, col, button="left"):
        self.send(self.mouse_report(kind, row, col, button))

    def click(self, row, col, button="left", pause=0.05):
        """Press, wait `pause` seconds, release; pause=0 sends both in one write."""
        if pause <= 0:
            self.send(self.mouse_report("press", row, col, button) +
                      self.mouse_report("release", row, col, button))
            return
        self.mouse("press", row, col, button)
        time.sleep(pause)
        self.mouse("release", row, col, button)

    def double_click(self, row, col, button="left", pause=0.05):
        self.click(row, col, button, pause)
        time.sleep(pause)
        self.click(row, col, button, pause)

    def drag(self, start, end, button="left", pause=0.05):
        """Press at start, move cell by cell (rows, then columns) to end, release."""
        (r, c), (r2, c2) = start, end
        self.mouse("press", r, c, button)
        while (r, c) != (r2, c2):
            time.sleep(pause)
            if r != r2:
                r += 1 if r2 > r else -1
            else:
                c += 1 if c2 > c else -1
            self.mouse("move", r, c, button)
        time.sleep(pause)
        self.mouse("release", r2, c2, button)

    def resize(self, rows, cols):
        self.screen.resize(rows, cols)
        self.child.setwinsize(rows, cols)

    # --- the process ---
    def child_pid(self):
        """The program's pid (with check_tty, the shell's child)."""
        if not self.check_tty:
            return self.child.pid
        return first_child(self.child.pid, "the program never started")

    def menu_shell_pid(self):
        """The menu shell that quiln, as the command host, runs as its child."""
        return first_child(self.child_pid(), "the command host has no menu shell child")

    def kill(self, sig):
        os.kill(self.child_pid(), sig)

    def wait_exit(self, timeout=10.0):
        """Waits for the program to end; Exit(code, signal) of the program."""
        end = time.monotonic() + timeout
        while self.child.isalive():
            if time.monotonic() > end:
                raise AssertionError("program did not end\n" + self.dump())
            self.pump(0.05)
        self.pump(0.1)
        self.child.close()
        code, sig = self.child.exitstatus, self.child.signalstatus
        if self.check_tty and code is not None and code > 128:
            code, sig = None, code - 128
        self._exit = Exit(code, sig)
        return self._exit

    def leave_locked(self, password):
        """From a main menu of a session with an exit password: Esc, Enter at
        the exit question, the password; the Exit of the program."""
        self.key("esc")
        self.wait_for_text("Exit Menu")
        self.key("enter")
        self.wait_for_text("Password :")
        self.send(password + "\r")
        return self.wait_exit()

    # --- the terminal left behind ---
    def final_modes(self):
        """{mode number: 'h' or 'l'}: the last setting of each DEC private mode."""
        modes = {}
        for m in re.finditer(rb"\x1b\[\?([0-9;]+)([hl])", bytes(self.raw)):
            for n in m.group(1).split(b";"):
                if n:
                    modes[int(n)] = m.group(2).decode()
        return modes

    def stty_after(self):
        """`stty -a` as printed after the program ended (check_tty only)."""
        text = bytes(self.raw).decode("utf-8", "replace")
        at = text.rfind("@@STTY")
        return text[at:] if at >= 0 else None

    def assert_restored(self):
        """The terminal is as the program found it: raises AssertionError if not."""
        modes = self.final_modes()
        problems = ["%s (mode %d) left on" % (what, n)
                    for n, what in _MODES_OFF.items() if modes.get(n) == "h"]
        if modes.get(25) == "l":
            problems.append("cursor left hidden")
        keypad = re.findall(rb"\x1b([=>])", bytes(self.raw))
        if keypad and keypad[-1] == b"=":
            problems.append("keypad application mode left on")
        if self.check_tty:
            stty = self.stty_after()
            if stty is None:
                problems.append("no stty report after the program")
            else:
                for flag in ("icanon", "echo", "isig", "icrnl", "opost"):
                    if re.search(r"(?<![\w-])-%s\b" % flag, stty):
                        problems.append("terminal left with -%s" % flag)
        if problems:
            raise AssertionError("terminal not restored: " + "; ".join(problems))


def screen_attr(screen, row, col, bold_is_bright=False):
    """Term.attr for any PcScreen (a tmux capture-pane fed to one, say)."""
    c = screen.buffer[row - 1][col - 1]
    fg, bg = _pc_colour(c.fg), _pc_colour(c.bg)
    if fg is None or bg is None:
        return None
    if bold_is_bright and c.bold and fg < 8:
        fg += 8
    return fg | (bg & 7) << 4 | (0x80 if c.strikethrough else 0)


def _pc_colour(name):
    if name in PC_COLOURS:
        return PC_COLOURS[name]
    if name.startswith("bright") and name[6:] in PC_COLOURS:
        return PC_COLOURS[name[6:]] + 8
    return None
