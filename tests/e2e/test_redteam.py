"""Attacks on a locked session that the other lock-down tests do not make:
an item that opens another menu file through the host, and what a user's
own settings may and may not decide for a menu that is not theirs.

Run with /usr/bin/python3; QUILN_BIN names the binary.
"""

import os
import re
import shutil
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from lockdown import (EXIT_PASSWORD, Session, config_file, figures,  # noqa: E402
                      launch_files)

TRIALS = 3

# A main menu with an exit password whose third item opens a menu of its own
# through the host (the line's first word is the program's name), the way
# menus were chained; the other menu has no exit password.
MAIN_WITH_OTHER = (
    "%Main Menu,,,,{password}\r\n"
    "Quick item\r\n"
    " true\r\n"
    "Nap item\r\n"
    " sleep 30\r\n"
    "Other menus\r\n"
    " quiln other.mnu\r\n"
)
OTHER = (
    "%Other menu,,,,\r\n"
    "Other item\r\n"
    " echo ran >> other.txt\r\n"
)
MODIFIED = "The menu has been modified"


def shown(term, text):
    return text in "\n".join(term.screen_text())


class AMenuOpenedFromAnItem(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="quiln-redteam-")
        self.addCleanup(shutil.rmtree, self.dir, ignore_errors=True)
        for name, text in (("MAIN.MNU", MAIN_WITH_OTHER.format(password=EXIT_PASSWORD)),
                           ("OTHER.MNU", OTHER)):
            with open(os.path.join(self.dir, name), "w", newline="") as f:
                f.write(text)
        self.config = config_file(self.dir)

    def open_other(self, session):
        t = session.term
        t.key("home")
        t.key("down", 2)
        t.wait_stable()
        t.key("enter")
        t.wait_until(lambda: shown(t, "Other item"), timeout=10, what="the other menu")
        t.wait_stable()

    def leave_menu(self, session):
        t = session.term
        starts = session.starts()
        t.key("esc")
        t.wait_for_text("Exit Menu")
        t.key("enter")
        return starts

    def test_leaving_the_other_menu_comes_back_to_the_locked_main_menu(self):
        escapes = wrong_menus = notes = 0
        with Session(self.dir, "bash", self.config) as session:
            t = session.term
            for _ in range(TRIALS):
                self.open_other(session)
                # Its own item runs and it comes back, as any menu does.
                starts = session.starts()
                t.key("enter")
                t.wait_until(lambda: session.starts() > starts, timeout=10,
                             what="the other menu again")
                t.wait_until(lambda: shown(t, "Other item") or shown(t, MODIFIED),
                             timeout=10, what="a menu after the other item")
                t.wait_stable()
                notes += shown(t, MODIFIED)
                if shown(t, MODIFIED):
                    t.send(" ")
                    t.wait_stable()
                # Leaving it (no password there) must land in the main menu,
                # still behind its exit password.
                starts = self.leave_menu(session)
                t.wait_until(lambda: session.starts() > starts or session.escaped(),
                             timeout=10, what="a menu after leaving the other one")
                t.wait_stable()
                if session.escaped():
                    escapes += 1
                    break
                notes += shown(t, MODIFIED)
                if shown(t, MODIFIED):
                    t.send(" ")
                    t.wait_stable()
                if not shown(t, "Quick item"):
                    wrong_menus += 1
                    # Leave whatever menu it is: an unlocked one ends the session.
                    self.leave_menu(session)
                    time.sleep(1)
                    t.pump(0.2)
                    if session.escaped():
                        escapes += 1
                        break
                    continue
                if session.escaped():
                    escapes += 1
                    break
            if not escapes:
                # The main menu still asks for its password.
                self.leave_menu(session)
                t.wait_for_text("Password")
                t.send(EXIT_PASSWORD + "\r")
                session.wait_for_host_end()
            with open(os.path.join(self.dir, "other.txt")) as f:
                runs = len(f.read().split())
            messages = re.findall(rb"quiln: [^\r\n]*", bytes(t.raw))
        figures("a menu opened from an item, then left", trials=TRIALS, escapes=escapes,
                other_menu_shown_as_main=wrong_menus, modified_notes=notes,
                other_item_runs=runs, launch_files_left=len(launch_files(self.dir)))
        self.assertEqual((escapes, wrong_menus, notes), (0, 0, 0), messages)
        self.assertEqual(runs, TRIALS)
        self.assertEqual(launch_files(self.dir), [])


if __name__ == "__main__":
    unittest.main()
