"""Side-by-side benchmark: quiln against whiptail and dialog menu loops on the
same menu, each in an 80 x 25 pseudo-terminal, programs interleaved round by
round. Prints medians and min-max of the rounds and the ratios to the peers:
first full frame after exec, Enter on an item running `true` until the menu
is back at that item (quiln through its whole restart cycle: launch files,
command host, restarted shell, state file, signature), bytes of the first
frame; then the scale runs (50,000 files in the directory, menus of 5,000
and 32,000 items and of 16 MiB, quilseal on 100 MB against cp). Measures
only; checks nothing.

    /usr/bin/python3 bench/peers.py [--quiln BIN] [--quiln-b BIN] [--quilseal BIN]
                                    [--rounds N] [--quick] [--only peers|scale]

--quiln-b adds a second quiln build to the peers' turns ("quiln-b"), so that
two builds are compared in one run, under the same load.

A frame counts as complete at the last byte of the burst of output that
drew it (the program then waits for a key and writes nothing more).
whiptail and dialog: apt-get install whiptail dialog (scripts/bench-packages.txt).
"""

import argparse
import os
import pty
import select
import shutil
import signal
import statistics
import struct
import subprocess
import sys
import tempfile
import termios
import fcntl
import time

ROWS, COLS = 25, 80
QUIET = 0.15  # seconds of silence that end a burst of output
ITEMS = 10
PICK = 4  # the item Enter is pressed on (from 1)
DOWN = b"\x1bOB"  # application cursor mode, as xterm sends it under ncurses


def here(*parts):
    return os.path.join(os.path.dirname(os.path.abspath(__file__)), *parts)


def default_binary(name):
    for build in ("release-check", "release", "dev", "asan"):
        for sub in ("shell", "tool", "app"):
            path = here("..", "build", build, sub, name)
            if os.access(path, os.X_OK):
                return os.path.abspath(path)
    found = shutil.which(name)
    return found or name


class Pty:
    """One program in a pseudo-terminal; output timestamped as it arrives."""

    def __init__(self, argv, cwd, env):
        self.t0 = time.perf_counter()
        pid, fd = pty.fork()
        if pid == 0:
            try:
                os.chdir(cwd)
                os.execve(argv[0], argv, env)
            finally:
                os._exit(127)
        self.pid, self.fd = pid, fd
        fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", ROWS, COLS, 0, 0))
        self.total = 0
        self.seen = bytearray()  # what the first burst drew, to check it

    def shown_menu(self):
        return b"Item number 1" in self.seen

    def burst(self, timeout=10.0):
        """Reads until QUIET seconds pass without output; returns (bytes, time
        of the last byte), None for the time when nothing came."""
        got, last = 0, None
        end = time.perf_counter() + timeout
        while time.perf_counter() < end:
            r, _, _ = select.select([self.fd], [], [], QUIET)
            if not r:
                if last is not None:
                    break
                continue
            try:
                data = os.read(self.fd, 65536)
            except OSError:
                break
            if not data:
                break
            last = time.perf_counter()
            got += len(data)
            if len(self.seen) < 1 << 20:
                self.seen += data
        self.total += got
        return got, last

    def send(self, data):
        self.sent = time.perf_counter()
        self.seen = bytearray()
        os.write(self.fd, data)

    def back_after(self, data):
        """Sends `data` and reads until the menu is drawn again and the
        output has gone quiet (a slow return may pause on the way); the
        milliseconds from the send to its last byte."""
        self.send(data)
        _, last = self.burst()
        end = time.perf_counter() + 20
        while not self.shown_menu() and time.perf_counter() < end:
            _, later = self.burst()
            last = later or last
        if not self.shown_menu():
            raise SystemExit("the menu did not come back: %r" % bytes(self.seen[-400:]))
        return (last - self.sent) * 1000.0 if last else float("nan")

    def close(self):
        # The whole session: the menu shell child or the peer under its loop too.
        try:
            os.killpg(self.pid, signal.SIGKILL)
        except (ProcessLookupError, PermissionError):
            pass
        try:
            os.waitpid(self.pid, 0)
        except ChildProcessError:
            pass
        os.close(self.fd)


def environment():
    env = {k: v for k, v in os.environ.items() if k not in ("NO_COLOR", "ESCDELAY")}
    env.update({"TERM": "xterm-256color", "LC_ALL": "C.UTF-8", "LANG": "C.UTF-8"})
    return env


def write_menus(work, items=ITEMS):
    """The same menu for all three: a title and ITEMS items running `true`."""
    lines = ["%Peers,6,20,31"]
    for i in range(1, items + 1):
        lines += ["Item number %d" % i, "  true"]
    with open(os.path.join(work, "peers.mnu"), "wb") as f:
        f.write(("\r\n".join(lines) + "\r\n").encode())
    pairs = " ".join('%d "Item number %d"' % (i, i) for i in range(1, items + 1))
    for peer in ("whiptail", "dialog"):
        script = os.path.join(work, peer + "-loop.sh")
        with open(script, "w") as f:
            f.write(
                "#!/bin/sh\n"
                "# The peer's way to a menu that comes back: a loop with --default-item.\n"
                "choice=1\n"
                "while :; do\n"
                "  choice=$(%s --title Peers --default-item \"$choice\" --menu Choose 20 60 %d "
                "%s 3>&1 1>&2 2>&3) || exit 0\n"
                "  case \"$choice\" in *) true ;; esac\n"
                "done\n" % (peer, min(items, 12), pairs))
        os.chmod(script, 0o755)


def programs(work, quiln, quiln_b=None, floors=False):
    progs = [("quiln", [quiln, "peers.mnu"])]
    if quiln_b:
        progs.append(("quiln-b", [quiln_b, "peers.mnu"]))
    for peer in ("whiptail", "dialog"):
        if shutil.which(peer):
            progs.append((peer, [os.path.join(work, peer + "-loop.sh")]))
    if floors:
        floor = os.path.join(work, "floor")
        subprocess.run(["cc", "-O2", "-o", floor, here("floor.c")], check=True)
        progs += [("resident", [floor, "resident"]), ("floor", [floor, "design"])]
    return progs


def first_frame(argv, cwd, env):
    p = Pty(argv, cwd, env)
    try:
        # A slow start may pause between its set-up and its frame: read on
        # until the menu is there and the output has gone quiet.
        got, last = p.burst()
        end = time.perf_counter() + 20
        while not p.shown_menu() and time.perf_counter() < end:
            more, later = p.burst()
            got += more
            last = later or last
        if not p.shown_menu():
            raise SystemExit("%s did not show its menu: %r" % (argv, bytes(p.seen[-400:])))
        return (last - p.t0) * 1000.0 if last else float("nan"), got, p
    except Exception:
        p.close()
        raise


def fmt(values):
    values = [v for v in values if v == v]
    if not values:
        return "n/a"
    return "%8.2f  (%.2f-%.2f)" % (statistics.median(values), min(values), max(values))


def median(values):
    values = [v for v in values if v == v]
    return statistics.median(values) if values else float("nan")


def run_peers(work, quiln, rounds, env, quiln_b=None, floors=False):
    write_menus(work)
    progs = programs(work, quiln, quiln_b, floors)
    frames = {name: [] for name, _ in progs}
    sizes = {name: [] for name, _ in progs}
    for _ in range(rounds):
        for name, argv in progs:
            ms, got, p = first_frame(argv, work, env)
            p.close()
            frames[name].append(ms)
            sizes[name].append(got)

    # Round trips: one session per program, Enter on item PICK again and again.
    sessions = {}
    for name, argv in progs:
        _, _, p = first_frame(argv, work, env)
        for _ in range(PICK - 1):
            p.send(DOWN)
            p.burst()
        sessions[name] = p
    trips = {name: [] for name, _ in progs}
    for _ in range(rounds):
        for name, _ in progs:
            trips[name].append(sessions[name].back_after(b"\r"))
    for p in sessions.values():
        p.close()

    print("Peers: %d items, %d rounds interleaved, %dx%d pty, TERM=xterm-256color, UTF-8"
          % (ITEMS, rounds, COLS, ROWS))
    print("%-10s %-30s %-30s %s" % ("", "first frame ms median (min-max)",
                                    "item -> back ms median (min-max)", "first-frame bytes"))
    for name, _ in progs:
        print("%-10s %-30s %-30s %d" % (name, fmt(frames[name]), fmt(trips[name]),
                                        median(sizes[name])))
    ours = [name for name, _ in progs if name.startswith("quiln")]
    for own in ours:
        for name, _ in progs:
            if name in ours:
                continue
            print("%-7s / %-9s first frame %.2f   item -> back %.2f   bytes %.2f" % (
                own, name, median(frames[own]) / median(frames[name]),
                median(trips[own]) / median(trips[name]),
                median(sizes[own]) / median(sizes[name])))
    for floor in ("resident", "floor"):
        if floor in frames and "whiptail" in frames:
            print("%-7s / whiptail  first frame %.2f   item -> back %.2f" % (
                floor, median(frames[floor]) / median(frames["whiptail"]),
                median(trips[floor]) / median(trips["whiptail"])))
    if quiln_b:
        print("quiln-b / quiln     first frame %.2f   item -> back %.2f" % (
            median(frames["quiln-b"]) / median(frames["quiln"]),
            median(trips["quiln-b"]) / median(trips["quiln"])))
    return median(frames["quiln"]), median(trips["quiln"])


def status_kb(pid, field):
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith(field + ":"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def children(pid):
    try:
        with open("/proc/%d/task/%d/children" % (pid, pid)) as f:
            return [int(x) for x in f.read().split()]
    except OSError:
        return []


def paired_frames(work, quiln, rounds, env, menu):
    """First frames of the 10-item menu and of `menu`, taking turns; and the
    menu shell's resident memory (now and at its peak) on `menu`."""
    small, big, rss_kb, hwm_kb = [], [], [], []
    for _ in range(rounds):
        ms, _, p = first_frame([quiln, "peers.mnu"], work, env)
        p.close()
        small.append(ms)
        ms, _, p = first_frame([quiln, menu], work, env)
        big.append(ms)
        kids = children(p.pid)
        shell = kids[0] if kids else p.pid
        rss_kb.append(status_kb(shell, "VmRSS"))
        hwm_kb.append(status_kb(shell, "VmHWM"))
        p.close()
    return small, big, rss_kb, hwm_kb


def big_menu(path, items=None, size=None):
    """A main menu of `items` items (item lines alone past 16,000 items, as
    32,767 lines is the most a menu file holds), or a file of exactly `size`
    bytes: a main menu of 20 submenus, each with items whose command lines
    are 1.5 KB long."""
    out = ["%Big,6,20,31"]
    if items:
        bare = items > 16000
        for i in range(1, items + 1):
            out += ["Item number %d" % i] + ([] if bare else ["  true"])
    else:
        for m in range(1, 21):
            out += ["Item number %d" % m, "  %%Menu %d" % m]
        per = size // 1500 // 20 + 2
        for m in range(1, 21):
            out.append("%%Menu %d,6,20,31" % m)
            for i in range(per):
                out += ["Entry %d" % i, "  true " + "x" * 1500]
    data = ("\r\n".join(out) + "\r\n").encode()
    if size:
        data = data[:size - 2] + b"\r\n"
    with open(path, "wb") as f:
        f.write(data)
    return len(data)


def run_scale(work, quiln, quilseal, rounds, env):
    print()
    print("Scale runs (quiln alone; medians of %d rounds, min-max)" % rounds)
    write_menus(work)
    crowd = os.path.join(work, "crowd")
    os.mkdir(crowd)
    shutil.copy(os.path.join(work, "peers.mnu"), crowd)
    for i in range(50000):
        open(os.path.join(crowd, "f%05d.txt" % i), "wb").close()
    # The new files' write-back would otherwise fall on the crowded rounds
    # alone; and quiet and crowded rounds take turns, as the peers do.
    os.sync()
    time.sleep(1)
    dirs = (work, crowd)
    frames = {d: [] for d in dirs}
    trips = {d: [] for d in dirs}
    for _ in range(rounds):
        for d in dirs:
            ms, _, p = first_frame([quiln, "peers.mnu"], d, env)
            p.close()
            frames[d].append(ms)
    sessions = {}
    for d in dirs:
        _, _, p = first_frame([quiln, "peers.mnu"], d, env)
        for _ in range(PICK - 1):
            p.send(DOWN)
            p.burst()
        sessions[d] = p
    for _ in range(rounds):
        for d in dirs:
            trips[d].append(sessions[d].back_after(b"\r"))
    for p in sessions.values():
        p.close()
    base_f, base_t = frames[work], trips[work]
    print("%-34s first frame %-24s item -> back %s" % ("10 items, quiet directory", fmt(base_f),
                                                         fmt(base_t)))
    f, t = frames[crowd], trips[crowd]
    print("%-34s first frame %-24s item -> back %s" % ("50,000 files in the directory", fmt(f),
                                                         fmt(t)))
    print("%-34s first frame %.2f   item -> back %.2f" % ("  ratio to the quiet directory",
                                                         median(f) / median(base_f),
                                                         median(t) / median(base_t)))
    shutil.rmtree(crowd)

    for items in (5000, 32000):
        big_menu(os.path.join(work, "items.mnu"), items=items)
        small, f, _, _ = paired_frames(work, quiln, rounds, env, "items.mnu")
        print("%-34s first frame %-24s ratio to 10 items %.2f" % (
            "menu of %d items" % items, fmt(f), median(f) / median(small)))
    os.unlink(os.path.join(work, "items.mnu"))

    size = big_menu(os.path.join(work, "huge.mnu"), size=16 * 1024 * 1024)
    small, f, rss, hwm = paired_frames(work, quiln, max(5, rounds // 2), env, "huge.mnu")
    print("%-34s first frame %-24s ratio to 10 items %.2f" % (
        "16 MiB menu (%d bytes)" % size, fmt(f), median(f) / median(small)))
    print("%-34s menu shell RSS at the first frame %.1f MiB = %.2fx the file "
          "(peak %.1f MiB = %.2fx)" % ("", median(rss) / 1024, median(rss) * 1024 / size,
                                       median(hwm) / 1024, median(hwm) * 1024 / size))
    os.unlink(os.path.join(work, "huge.mnu"))

    if quilseal and os.access(quilseal, os.X_OK):
        blob = os.path.join(work, "blob.bin")
        with open(blob, "wb") as f:
            f.write(os.urandom(100 * 1000 * 1000))
        seal, copy = [], []
        for _ in range(max(3, rounds // 4)):
            t0 = time.perf_counter()
            subprocess.run([quilseal], input=b"blob.bin\n", cwd=work, stdout=subprocess.DEVNULL,
                           check=True)
            seal.append((time.perf_counter() - t0) * 1000.0)
            t0 = time.perf_counter()
            subprocess.run(["cp", blob, blob + ".copy"], check=True)
            copy.append((time.perf_counter() - t0) * 1000.0)
            os.unlink(blob + ".copy")
        print("%-34s quilseal %-24s cp %s" % ("100 MB file", fmt(seal), fmt(copy)))
        print("%-34s quilseal speed / cp speed %.2f" % ("", median(copy) / median(seal)))
        os.unlink(blob)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--quiln", default=default_binary("quiln"))
    ap.add_argument("--quiln-b", help="a second quiln build, taking turns with the first")
    ap.add_argument("--quilseal", default=default_binary("quilseal"))
    ap.add_argument("--rounds", type=int, default=40)
    ap.add_argument("--quick", action="store_true", help="10 rounds")
    ap.add_argument("--only", choices=("peers", "scale"))
    ap.add_argument("--floors", action="store_true",
                    help="also the floors of bench/floor.c (built with cc)")
    args = ap.parse_args()
    rounds = 10 if args.quick else args.rounds
    quiln = os.path.abspath(args.quiln)
    quilseal = os.path.abspath(args.quilseal) if args.quilseal else None
    env = environment()
    quiln_b = os.path.abspath(args.quiln_b) if args.quiln_b else None
    print("quiln: %s" % quiln)
    if quiln_b:
        print("quiln-b: %s" % quiln_b)
    for peer in ("whiptail", "dialog"):
        if not shutil.which(peer):
            print("%s is not installed (apt-get install %s): left out" % (peer, peer))
    with tempfile.TemporaryDirectory(prefix="quiln-bench-") as work:
        if args.only in (None, "peers"):
            run_peers(work, quiln, rounds, env, quiln_b, args.floors)
        if args.only in (None, "scale"):
            run_scale(work, quiln, quilseal, rounds, env)


if __name__ == "__main__":
    sys.exit(main())
