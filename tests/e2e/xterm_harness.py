"""A real xterm under Xvfb, driven with xdotool: for the end-to-end tests that
need what a pseudo-terminal emulator cannot show (how a real terminal times
mouse reports and mode changes) and for the README pictures.

    from xterm_harness import XTerm

    with XTerm(["quiln", "main.mnu"], cwd=tmpdir) as x:
        screen = x.wait_for_text("Main Menu")   # a PcScreen read back from xterm
        x.click(8, 5, hold=0.05)                # cell (row, col), 1-based
        x.double_click(8, 5, hold=0.1, between=0.25)
        x.press(8, 5); x.move(10, 5); x.release(10, 5)
        x.key("Escape")                         # an X key name, as xdotool takes it
        x.screenshot("main.png")                # needs xwd (x11-apps) and netpbm
        x.status()                              # the program's exit status, once it ended

Each XTerm starts its own Xvfb on a display number the server picks for
itself (-displayfd) and its own xterm on it; leaving `with` (or close())
ends both, whatever happened. The screen is read back with xterm's
print-immediate action, bound to Ctrl+Shift+F12, which writes the screen's
characters and colours to a file: that file is fed to a PcScreen
(harness.py), so cells are compared as in the pty tests. After the program
ends, the xterm stays open (its shell sleeps) so that the screen it left can
be read.
"""

import glob
import os
import select
import shlex
import signal
import subprocess
import tempfile
import time

from harness import COLS, ROWS, PcScreen, PcStream

BORDER = 2  # xterm's internal border, in pixels, set explicitly below
DUMP_KEY = "ctrl+shift+F12"


class XTerm:
    def __init__(self, argv, cwd, env=None, font=None, resources=(), rows=ROWS, cols=COLS):
        self.rows, self.cols = rows, cols
        self.work = tempfile.mkdtemp(prefix="quiln_xterm_")
        self.dump_prefix = os.path.join(self.work, "screen")
        self.status_file = os.path.join(self.work, "status")
        self.xvfb = self.xterm = None
        try:
            self._start_xvfb()
            self._start_xterm(argv, cwd, env or {}, font, list(resources))
        except BaseException:
            self.close()
            raise

    # --- processes ---
    def _start_xvfb(self):
        read_end, write_end = os.pipe()
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24",
             "-nolisten", "tcp", "-noreset"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        number = b""
        end = time.monotonic() + 10
        try:
            while not number.endswith(b"\n"):
                left = end - time.monotonic()
                ready = select.select([read_end], [], [], max(left, 0))[0] if left > 0 else []
                chunk = os.read(read_end, 16) if ready else b""
                if not chunk:
                    raise AssertionError("Xvfb did not start (is the xvfb package installed?)")
                number += chunk
        finally:
            os.close(read_end)
        self.display = ":" + number.decode().strip()
        self.env = dict(os.environ, DISPLAY=self.display)
        self.env.pop("XAUTHORITY", None)

    def _start_xterm(self, argv, cwd, env, font, extra_resources):
        program = " ".join(shlex.quote(a) for a in argv)
        exports = " ".join("%s=%s" % (k, shlex.quote(v)) for k, v in env.items())
        script = ('echo "$WINDOWID" > %s/window; %s %s; echo $? > %s; exec sleep 600'
                  % (shlex.quote(self.work), "export " + exports + ";" if exports else "",
                     program, shlex.quote(self.status_file)))
        resources = [
            "XTerm*printFileImmediate: " + self.dump_prefix,
            "XTerm*printModeImmediate: 2",  # characters with their colours
            "XTerm*printOptsImmediate: 1",  # the screen in use, no scrolled-off lines
            "XTerm*VT100.translations: #override Ctrl Shift <Key>F12: print-immediate()",
            "XTerm*scrollBar: false",
            "XTerm*bellIsUrgent: false",
            "XTerm*visualBell: false",
        ] + extra_resources
        args = ["xterm", "-display", self.display, "-u8", "-tn", "xterm-256color",
                "-geometry", "%dx%d+0+0" % (self.cols, self.rows), "-b", str(BORDER)]
        if font:
            args += ["-fa", font[0], "-fs", str(font[1])]
        for r in resources:
            args += ["-xrm", r]
        args += ["-e", "/bin/sh", "-c", script]
        env_x = dict(self.env, LANG="C.UTF-8", LC_ALL="C.UTF-8")
        self.xterm = subprocess.Popen(args, cwd=cwd, env=env_x, stdin=subprocess.DEVNULL,
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                      start_new_session=True)
        window_file = os.path.join(self.work, "window")
        end = time.monotonic() + 10
        while not (os.path.exists(window_file) and open(window_file).read().strip()):
            if time.monotonic() > end or self.xterm.poll() is not None:
                raise AssertionError("xterm did not start")
            time.sleep(0.02)
        self.window = open(window_file).read().strip()
        info = self.xdo_output(["getwindowgeometry", self.window])
        width, height = [int(n) for n in info.split("Geometry:")[1].split()[0].split("x")]
        self.cell_w = (width - 2 * BORDER) / self.cols
        self.cell_h = (height - 2 * BORDER) / self.rows
        # Keyboard focus follows the pointer without a window manager: keep
        # the pointer over the terminal.
        self.xdo(["mousemove", str(width // 2), str(height // 2)])

    def close(self):
        """Ends xterm (and what runs in it) and the X server."""
        for proc, group in ((self.xterm, True), (self.xvfb, False)):
            if proc is None or proc.poll() is not None:
                continue
            try:
                if group:
                    os.killpg(proc.pid, signal.SIGTERM)
                else:
                    proc.terminate()
                proc.wait(timeout=5)
            except (ProcessLookupError, subprocess.TimeoutExpired):
                try:
                    os.killpg(proc.pid, signal.SIGKILL) if group else proc.kill()
                except ProcessLookupError:
                    pass
                proc.wait(timeout=5)
        subprocess.run(["rm", "-rf", self.work])

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    # --- input ---
    def xdo(self, args):
        subprocess.run(["xdotool"] + args, env=self.env, check=True, timeout=20,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def xdo_output(self, args):
        return subprocess.run(["xdotool"] + args, env=self.env, check=True, timeout=20,
                              capture_output=True, text=True).stdout

    def pixel(self, row, col):
        """The centre of cell (row, col), 1-based, in screen pixels."""
        return (str(int(BORDER + (col - 0.5) * self.cell_w)),
                str(int(BORDER + (row - 0.5) * self.cell_h)))

    def key(self, *names):
        self.xdo(["key"] + list(names))

    def type(self, text):
        self.xdo(["type", "--delay", "30", text])

    def press(self, row, col, button=1):
        self.xdo(["mousemove", *self.pixel(row, col), "mousedown", str(button)])

    def move(self, row, col):
        self.xdo(["mousemove", *self.pixel(row, col)])

    def release(self, row, col, button=1):
        self.xdo(["mousemove", *self.pixel(row, col), "mouseup", str(button)])

    def click(self, row, col, hold=0.0, button=1):
        """Press and release; hold=0 releases within a millisecond, as a tap."""
        steps = ["mousemove", *self.pixel(row, col), "mousedown", str(button)]
        if hold > 0:
            steps += ["sleep", "%.3f" % hold]
        self.xdo(steps + ["mouseup", str(button)])

    def double_click(self, row, col, hold=0.0, between=0.1, button=1):
        """Two clicks whose presses are `between` seconds apart, each held `hold`."""
        steps = ["mousemove", *self.pixel(row, col)]
        for n in range(2):
            steps += ["mousedown", str(button)]
            if hold > 0:
                steps += ["sleep", "%.3f" % hold]
            steps += ["mouseup", str(button)]
            if n == 0 and between > hold:
                steps += ["sleep", "%.3f" % (between - hold)]
        self.xdo(steps)

    # --- the screen ---
    def read_screen(self, timeout=5.0):
        """The screen as xterm shows it now, as a PcScreen."""
        for old in glob.glob(self.dump_prefix + "*"):
            os.unlink(old)
        self.key(DUMP_KEY)
        end = time.monotonic() + timeout
        while True:
            found = glob.glob(self.dump_prefix + "*")
            if found:
                with open(found[0], "rb") as f:
                    data = f.read()
                lines = data.split(b"\n")
                if len(lines) > self.rows:
                    os.unlink(found[0])
                    return self._parse(lines[:self.rows])
            if time.monotonic() > end:
                raise AssertionError("xterm wrote no screen dump")
            time.sleep(0.01)

    def _parse(self, lines):
        screen = PcScreen(self.cols, self.rows)
        stream = PcStream(screen)
        for n, line in enumerate(lines, 1):
            line = line.rstrip(b"\r").replace(b"\x1b#5", b"")  # single-width line marks
            stream.feed(b"\x1b[0m\x1b[%d;1H" % n + line)
        return screen

    def wait_until(self, predicate, timeout=10.0, what="condition"):
        """Reads the screen until predicate(screen) holds; returns that screen."""
        end = time.monotonic() + timeout
        while True:
            screen = self.read_screen()
            if predicate(screen):
                return screen
            if time.monotonic() > end:
                raise AssertionError("%s never held in xterm:\n%s" % (what, dump(screen)))
            time.sleep(0.05)

    def wait_for_text(self, text, timeout=10.0):
        return self.wait_until(lambda s: text in "\n".join(s.display), timeout, repr(text))

    def screenshot(self, path):
        """The window as a PNG picture (xwd and netpbm)."""
        xwd = subprocess.run(["xwd", "-silent", "-id", self.window], env=self.env, check=True,
                             capture_output=True, timeout=20).stdout
        pnm = subprocess.run(["xwdtopnm"], input=xwd, check=True, capture_output=True,
                             timeout=20).stdout
        png = subprocess.run(["pnmtopng"], input=pnm, check=True, capture_output=True,
                             timeout=20).stdout
        with open(path, "wb") as f:
            f.write(png)

    def status(self):
        """The program's exit status once it has ended, else None."""
        try:
            with open(self.status_file) as f:
                text = f.read().strip()
        except FileNotFoundError:
            return None
        return int(text) if text else None


def dump(screen):
    return "\n".join("%2d|%s|" % (i + 1, line) for i, line in enumerate(screen.display))
