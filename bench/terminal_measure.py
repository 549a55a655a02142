"""Measures the terminal backend through termprobe in a pty: bytes written
for the first full frame and for one highlight move, and the processor time
an idle probe uses. Prints the figures; checks nothing.

    /usr/bin/python3 bench/terminal_measure.py [TERMPROBE] [--idle SECONDS]
"""

import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from harness import Term, binary  # noqa: E402


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def main():
    args = sys.argv[1:]
    idle = 10.0
    if "--idle" in args:
        i = args.index("--idle")
        idle = float(args[i + 1])
        del args[i:i + 2]
    probe = args[0] if args else binary("termprobe")

    with Term([probe, "keys", "--quiet", "--full"]) as full:
        full.wait_for_text("TERMPROBE")
        full.wait_stable(quiet=0.3)
        print("first full frame, shaded desktop: %d bytes" % len(full.raw))
        full.send("q")
        full.wait_exit()

    with Term([probe, "keys", "--quiet"]) as t:
        t.wait_for_text("TERMPROBE")
        t.wait_stable(quiet=0.3)
        print("first full frame, mostly blank: %d bytes" % len(t.raw))
        moves = []
        for _ in range(5):
            mark = t.mark()
            t.key("down")
            t.wait_stable(quiet=0.2)
            moves.append(len(t.bytes_since(mark)))
        print("one highlight move: %s bytes" % ", ".join(map(str, moves)))

        before = cpu_seconds(t.child.pid)
        time.sleep(idle)
        used = cpu_seconds(t.child.pid) - before
        print("idle for %.0f s: %.3f s of processor time (%.3f%% of a core)"
              % (idle, used, 100.0 * used / idle))
        t.send("q")
        t.wait_exit()


if __name__ == "__main__":
    main()
