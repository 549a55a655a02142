#!/usr/bin/env python3
"""The manual pages and the examples.

The manual pages must format without a single groff warning; the texts they
quote must be what the programs really print; the example menus must pass
quiln --check, and the scrambled kiosk example must be kiosk.mnu scrambled.
"""
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

import pexpect

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import needs  # noqa: E402

QUILN_BIN = os.environ["QUILN_BIN"]
QUILSEAL_BIN = os.environ["QUILSEAL_BIN"]
SOURCE = pathlib.Path(os.environ["QUILN_SOURCE_DIR"])
DOC = SOURCE / "doc"
EXAMPLES = SOURCE / "examples"
PAGES = ["quiln.1", "quilseal.1", "quiln.conf.5"]
ENV = dict(os.environ, LC_ALL="C.UTF-8", MANWIDTH="80", TERM="xterm-256color")
ANSI = re.compile(r"\x1b(\[[0-9;?]*[ -/]*[@-~]|[()][0-9A-Za-z]|[=>78])")


def roff_text(s):
    """The characters a roff source line stands for (the escapes used here)."""
    for esc, ch in (("\\(aq", "'"), ("\\(lq", "\u201c"), ("\\(rq", "\u201d"),
                    ("\\ ", " "), ("\\-", "-"), ("\\e", "\\")):
        s = s.replace(esc, ch)
    return s


def page_source(name):
    return (DOC / name).read_text()


class ManualPagesRender(unittest.TestCase):
    def test_pages_are_all_there(self):
        for page in PAGES:
            self.assertTrue((DOC / page).is_file(), page)

    @needs.tool("groff", package="groff-base")
    def test_groff_gives_no_warnings(self):
        for page in PAGES:
            with self.subTest(page=page):
                r = subprocess.run(["groff", "-ww", "-z", "-man", str(DOC / page)],
                                   capture_output=True, text=True, env=ENV, timeout=60)
                self.assertEqual((r.returncode, r.stderr), (0, ""))

    @needs.tool("man", package="man-db")
    def test_man_gives_no_warnings(self):
        for page in PAGES:
            with self.subTest(page=page):
                r = subprocess.run(["man", "--warnings", "-l", str(DOC / page)],
                                   capture_output=True, text=True, env=ENV, timeout=60)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(r.stderr, "")
                self.assertIn("SYNOPSIS", r.stdout)


class ManualsQuoteThePrograms(unittest.TestCase):
    def test_usage_text_and_status(self):
        # The ten lines quoted in quiln(1), between .nf and .fi after "prints these ten lines".
        src = page_source("quiln.1")
        block = src[src.index("prints these ten lines"):]
        block = block[block.index(".nf\n") + 4:block.index(".fi\n")]
        documented = [roff_text(line) for line in block.rstrip("\n").split("\n")]
        self.assertEqual(len(documented), 10)

        child = pexpect.spawn(QUILN_BIN, [], env=ENV, dimensions=(25, 80), encoding="utf-8",
                              timeout=20)
        child.delaybeforesend = None
        child.expect(pexpect.EOF)
        child.close()
        out = ANSI.sub("", child.before).replace("\r", "")
        printed = [line.rstrip() for line in out.split("\n")]
        while printed and printed[-1] == "":
            printed.pop()
        self.assertEqual(printed, documented)
        self.assertEqual(child.exitstatus, 2)

    def test_quilseal_prompt_and_error_line(self):
        needs.need_file(QUILSEAL_BIN, "quilseal is not built in this tree")
        src = page_source("quilseal.1")
        prompt = roff_text(re.search(r"\\\(lq(File to encrypt.*?)\\\(rq", src).group(1))
        error = roff_text(re.search(r"as in \\\(lq(Error 64.*?)\\\(rq", src).group(1))
        with tempfile.TemporaryDirectory() as tmp:
            r = subprocess.run([QUILSEAL_BIN], input="\n", capture_output=True, text=True,
                               cwd=tmp, env=ENV, timeout=30)
        out = ANSI.sub("", r.stdout)
        self.assertIn(prompt, out)
        self.assertIn(error + "\n", out)
        self.assertEqual(r.returncode, 0)


class Examples(unittest.TestCase):
    def test_examples_pass_check(self):
        examples = sorted(EXAMPLES.glob("*.mnu"))
        self.assertIn(EXAMPLES / "kiosk.mnu", examples)
        for menu in examples:
            with self.subTest(menu=menu.name):
                args = [QUILN_BIN, "--check", menu.name]
                if "scrambled" in menu.name:
                    args.append("/E")
                r = subprocess.run(args, capture_output=True, text=True, cwd=EXAMPLES,
                                   env=ENV, stdin=subprocess.DEVNULL, timeout=30)
                self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
                self.assertNotIn(": error:", r.stdout)

    def test_scrambled_kiosk_is_kiosk(self):
        scrambled = EXAMPLES / "kiosk-scrambled.mnu"
        needs.need_file(scrambled, "examples/kiosk-scrambled.mnu has not been made yet")
        needs.need_file(QUILSEAL_BIN, "quilseal is not built in this tree")
        plain = (EXAMPLES / "kiosk.mnu").read_bytes()
        self.assertNotEqual(scrambled.read_bytes(), plain)
        with tempfile.TemporaryDirectory() as tmp:
            shutil.copy(scrambled, pathlib.Path(tmp) / "k.mnu")
            r = subprocess.run([QUILSEAL_BIN], input="k.mnu\n", capture_output=True, text=True,
                               cwd=tmp, env=ENV, timeout=30)
            self.assertIn("k.mnu successfully encrypted/decrypted", r.stdout)
            self.assertEqual((pathlib.Path(tmp) / "k.mnu").read_bytes(), plain,
                             "kiosk-scrambled.mnu is not kiosk.mnu scrambled: make it again")


if __name__ == "__main__":
    unittest.main(verbosity=2)
