"""SET /P in an item: the prompt on a cleared line, one typed line into a
variable that reaches the next commands only as a variable (typed shell
syntax runs nothing), and Esc at the prompt giving up the rest of the item
with the menu back where it was. With an exit password set.

Run with /usr/bin/python3; QUILN_BIN names the binary.
"""

import os
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import needs  # noqa: E402
from lockdown import EXIT_PASSWORD, HIGHLIGHT, Session, config_file  # noqa: E402

MENU = (
    "%Main Menu,,,,{password}\r\n"
    "Quick item\r\n"
    " true\r\n"
    "Greet item\r\n"
    " SET /P WHO=Who are you? \r\n"
    " echo \"hi $WHO\" > out.txt\r\n"
    "Given up item\r\n"
    " SET /P WHAT=What now? \r\n"
    " touch ran.txt\r\n"
).format(password=EXIT_PASSWORD)
ROW = {"Greet item": 9, "Given up item": 10}


class SetPrompt(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="quiln-setp-")
        self.addCleanup(shutil.rmtree, self.dir, ignore_errors=True)
        with open(os.path.join(self.dir, "MAIN.MNU"), "w", newline="") as f:
            f.write(MENU)
        self.config = config_file(self.dir)

    def ask(self, session, name, prompt):
        t = session.term
        t.key("down", ROW[name] - 8)
        t.wait_until(lambda: t.attr(ROW[name], 2) == HIGHLIGHT, what=name)
        starts = session.starts()
        t.key("enter")
        t.wait_for_text(prompt)
        return starts

    def test_the_typed_line_is_a_value_never_a_command(self):
        with Session(self.dir, "leader", self.config) as session:
            t = session.term
            starts = self.ask(session, "Greet item", "Who are you?")
            t.send("x; touch pwned")
            t.wait_for_text("Who are you?x; touch pwned", row=1)
            t.send("\r")
            session.wait_menu(after=starts)
            self.assertEqual(t.attr(ROW["Greet item"], 2), HIGHLIGHT)
        with open(os.path.join(self.dir, "out.txt")) as f:
            self.assertEqual(f.read(), "hi x; touch pwned\n")
        self.assertFalse(os.path.exists(os.path.join(self.dir, "pwned")))

    def test_esc_at_the_prompt_runs_nothing_more_of_the_item(self):
        with Session(self.dir, "leader", self.config) as session:
            t = session.term
            starts = self.ask(session, "Given up item", "What now?")
            t.send("abc")
            t.key("esc")
            session.wait_menu(after=starts)
            self.assertEqual(t.attr(ROW["Given up item"], 2), HIGHLIGHT)
            self.assertIsNone(session.escaped())
        self.assertFalse(os.path.exists(os.path.join(self.dir, "ran.txt")))
        self.assertEqual(sorted(n for n in os.listdir(self.dir) if n.upper().endswith(
            (".BAT", ".DAT"))), [])


if __name__ == "__main__":
    needs.main()
