#!/usr/bin/env python3
"""The manual pages and the examples.

The manual pages must format without a single groff warning; the texts they
quote must be what the programs really print; the example menus must pass
quiln --check, and the scrambled kiosk example must be kiosk.mnu scrambled.
"""
import os
import pathlib
import pwd
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

import pexpect

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import needs  # noqa: E402
from harness import Term, account, private_accounts  # noqa: E402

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

        # An empty command line is the settings' menu when they name one.
        settings = tempfile.NamedTemporaryFile("w", suffix=".conf")
        self.addCleanup(settings.close)
        child = pexpect.spawn(QUILN_BIN, [], env=dict(ENV, QUILN_CONFIG=settings.name),
                              dimensions=(25, 80), encoding="utf-8", timeout=20)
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
        self.assertEqual(r.returncode, 1)  # any line but the success line


class GuideColours(unittest.TestCase):
    def test_monochrome_switch_colours(self):
        # The guide's words for /M against what the terminal shows.
        guide = " ".join((DOC / "guide.md").read_text().split())
        self.assertIn("bright cyan on grey (attribute 123;", guide)
        self.assertIn("highlight bar black on grey (112)", guide)
        with tempfile.TemporaryDirectory() as tmp:
            shutil.copy(EXAMPLES / "demo.mnu", tmp)
            conf = pathlib.Path(tmp) / "quiln.conf"
            conf.write_text("# defaults\n")
            with Term([QUILN_BIN, "demo.mnu", "/M"], cwd=tmp,
                      env={"QUILN_CONFIG": str(conf)}) as t:
                t.wait_for_text("Quiln demo")
                t.wait_stable()
                self.assertEqual(t.attr(9, 6), 112)  # the highlighted first item
                self.assertEqual(t.attr(10, 6), 123)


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


# --- Every command the README and the guide show, run ----------------------
#
# A fenced block marked ```sh holds commands, one a line; ```text blocks
# (menu files, output, configuration) do not. Each command must be known to
# COMMANDS below, and each block runs in a sandbox: the commands as written,
# with only the paths that would reach outside a test rewritten (REWRITES),
# and the programs quiln and quilseal those `cmake --install` put into a
# temporary prefix. The guide's kiosk section is its lock-down test's
# (test_lockdown.py runs its recipe as an unprivileged user).

SH_BLOCK = re.compile(r"^( *)```sh\n(.*?)^\1```$", re.M | re.S)
RUN_HERE = "run"          # run as written (after the rewrites)
NOT_RUN = "not run"       # the reason is in COMMANDS' comment
COMMANDS = {
    # README
    "scripts/run-demo": "demo",  # ScriptsRunDemo: in a fresh clone
    "scripts/run-tests": NOT_RUN,  # it is what runs this test
    "cmake --install build/release --prefix /usr/local": RUN_HERE,
    "cd build/release": RUN_HERE,
    "cpack -G DEB": RUN_HERE,
    "dpkg -i quiln_*.deb": RUN_HERE,
    "doc/make-pictures build/release": RUN_HERE,
    # guide
    "cp -r /usr/share/doc/quiln/examples ~/quiln-examples": RUN_HERE,
    "cd ~/quiln-examples": RUN_HERE,
    "quiln demo.mnu": "leave demo",
    "quiln --check main.mnu": RUN_HERE,
    "quiln --tree main.mnu": RUN_HERE,
    "quiln --hash-password": "hash password",
    "cp kiosk.mnu kiosk-scrambled.mnu": RUN_HERE,
    "printf 'kiosk-scrambled.mnu\\n' | quilseal": RUN_HERE,
    "quiln kiosk-scrambled.mnu /E": "leave kiosk",
    "cp kiosk.mnu a.mnu": RUN_HERE,
    "cp kiosk.mnu b.mnu": RUN_HERE,
    "quilseal a.mnu b.mnu": RUN_HERE,
    "mkdir -p /etc/quiln": RUN_HERE,
    "install -o root -g root -m 644 main.mnu /etc/quiln/main.mnu": RUN_HERE,
    "printf 'menu = /etc/quiln/main.mnu\\n' >> /etc/quiln.conf": RUN_HERE,
    "chsh -s /usr/bin/quiln alice": RUN_HERE,  # on a user the test makes
    "add-shell /usr/local/bin/quiln": RUN_HERE,
    "chsh -s /usr/local/bin/quiln alice": RUN_HERE,
    "chsh -s /bin/bash alice": RUN_HERE,
    "remove-shell /usr/local/bin/quiln": RUN_HERE,
    "sed -i '\\|^menu = /etc/quiln/main.mnu$|d' /etc/quiln.conf": RUN_HERE,
    "rm -r /etc/quiln": RUN_HERE,
}


def sh_blocks(path, skip_heading=None):
    """(heading, [command, ...]) for every ```sh block of a Markdown file."""
    text = path.read_text()
    found = []
    for m in SH_BLOCK.finditer(text):
        before = text[:m.start()]
        headings = re.findall(r"^## (.*)$", before, re.M)
        heading = headings[-1] if headings else ""
        if skip_heading and skip_heading.lower() in heading.lower():
            continue
        lines = [line.strip() for line in m.group(2).splitlines() if line.strip()]
        found.append((heading, lines))
    return found


def all_blocks():
    return ([("README.md", h, b) for h, b in sh_blocks(SOURCE / "README.md")] +
            [("guide.md", h, b) for h, b in sh_blocks(DOC / "guide.md", skip_heading="kiosk")])


def shells():
    return pathlib.Path("/etc/shells").read_text().splitlines()


def guide_menu(number):
    """The guide's `number`-th ```text block that is a menu file (1-based)."""
    menus = [b for b in re.findall(r"^```text\n(.*?)^```$", (DOC / "guide.md").read_text(),
                                   re.M | re.S) if b.startswith("%")]
    return menus[number - 1]


def copy_tracked_tree(dest):
    """The files git tracks, as a fresh clone has them."""
    names = subprocess.run(["git", "-C", str(SOURCE), "ls-files", "-z"], capture_output=True,
                           check=True).stdout.decode().split("\0")
    for name in filter(None, names):
        src = SOURCE / name
        if not src.exists():
            continue  # deleted in the work tree, not yet committed
        target = pathlib.Path(dest) / name
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copy2(src, target)


class DocumentedCommands(unittest.TestCase):
    def test_every_command_is_known(self):
        shown = [line for _, _, block in all_blocks() for line in block]
        self.assertEqual(sorted(set(shown) - set(COMMANDS)), [], "commands this test does not run")
        self.assertEqual(sorted(set(COMMANDS) - set(shown)), [], "commands no document shows")


class Sandbox:
    """Directories standing in for /etc, /usr/local, the home directory and
    the source tree, and the rewrites that point the commands at them."""

    def __init__(self, tmp, user=None):
        self.tmp = pathlib.Path(tmp)
        os.chmod(self.tmp, 0o755)
        self.home = self.tmp / "home"
        self.etc = self.tmp / "etc"
        self.prefix = self.tmp / "prefix"      # cmake --install of the build tree
        self.local = self.tmp / "usr-local"    # what the README installs to /usr/local
        self.cpack = self.tmp / "cpack"        # where cpack writes the package
        self.droot = self.tmp / "dpkg-root"    # dpkg --root for the README's dpkg -i
        self.source = self.tmp / "source"
        for d in (self.home, self.etc, self.cpack, self.droot / "var/lib/dpkg/info",
                  self.droot / "var/lib/dpkg/updates"):
            d.mkdir(parents=True)
        (self.droot / "var/lib/dpkg/status").touch()
        # The package's postinst registers quiln with add-shell, which writes
        # $DPKG_ROOT/etc/shells.
        (self.droot / "etc").mkdir()
        shutil.copy("/etc/shells", self.droot / "etc/shells")
        build = pathlib.Path(QUILN_BIN).resolve().parent.parent
        self.build = build
        r = subprocess.run(["cmake", "--install", str(build), "--prefix", str(self.prefix)],
                           capture_output=True, text=True, timeout=120)
        assert r.returncode == 0, r.stdout + r.stderr
        # cpack runs where CPackConfig.cmake is and writes the package there;
        # a copy of it builds from the real tree, which stays unwritten.
        shutil.copy(build / "CPackConfig.cmake", self.cpack)
        copy_tracked_tree(self.source)
        self.user = user
        self.env = dict(ENV, HOME=str(self.home), QUILN_CONFIG=str(self.etc / "quiln.conf"),
                        PATH=f"{self.prefix}/bin:{os.environ['PATH']}")
        (self.etc / "quiln.conf").write_text("# sandbox\n")
        self.cwd = self.home

    def rewrite(self, line):
        if line == "cd build/release":
            return f"cd {self.cpack}"
        pairs = [("/usr/share/doc/quiln", f"{self.prefix}/share/doc/quiln"),
                 ("/usr/local", str(self.local)),
                 ("/usr/bin/quiln", f"{self.prefix}/bin/quiln"),
                 ("/etc/", f"{self.etc}/"),
                 ("build/release", str(self.build)),
                 ("dpkg -i", f"dpkg --root={self.droot} --force-depends "
                             "--force-script-chrootless -i")]
        if self.user:
            pairs.append((" alice", " " + self.user))
        for old, new in pairs:
            line = line.replace(old, new)
        return line

    def run(self, line):
        line = self.rewrite(line)
        if line.startswith("cd "):
            target = os.path.expanduser(line[3:]) if not line[3:].startswith("~") else \
                str(self.home) + line[4:]
            self.cwd = pathlib.Path(self.cwd, target)
            assert self.cwd.is_dir(), line
            return None
        return subprocess.run(["/bin/bash", "-c", line], cwd=self.cwd, env=self.env,
                              capture_output=True, text=True, timeout=240,
                              stdin=subprocess.DEVNULL)


@unittest.skipUnless(os.geteuid() == 0, "the documented recipes are run as root")
class DocumentedCommandsRun(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        needs.tools_missing(["git"], package="git")
        needs.tools_missing(["rsvg-convert"], package="librsvg2-bin")
        needs.tools_missing(["dpkg", "add-shell", "remove-shell"], package="debianutils, dpkg")
        private_accounts()  # its user and /etc/shells stay in this process
        cls.tmp = tempfile.mkdtemp(prefix="quiln_docs_e2e_")
        cls.user = f"qdocs{os.getpid() % 100000}"
        r = account(["useradd", "--create-home", cls.user])
        assert r.returncode == 0, r.stderr
        cls.box = Sandbox(cls.tmp, user=cls.user)

    @classmethod
    def tearDownClass(cls):
        subprocess.run(["remove-shell", f"{cls.box.prefix}/bin/quiln"], capture_output=True)
        subprocess.run(["pkill", "-KILL", "-u", cls.user], capture_output=True)
        account(["userdel", "--remove", cls.user])
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def block(self, document, first_line):
        for doc, _, block in all_blocks():
            if doc == document and block[0] == first_line:
                return block
        raise AssertionError(f"{document} shows no block beginning {first_line!r}")

    def run_block(self, document, first_line, interact=None):
        """Runs a block line by line; the lines COMMANDS names are driven by
        `interact[line](Term)` in a pseudo-terminal."""
        box = self.box
        for line in self.block(document, first_line):
            kind = COMMANDS[line]
            if kind == RUN_HERE:
                r = box.run(line)
                if r is not None:
                    self.assertEqual(r.returncode, 0, f"{line}\n{r.stdout}{r.stderr}")
            else:
                self.assertIn(line, interact or {}, f"{line}: nothing drives it")
                term = Term(["/bin/bash", "-c", box.rewrite(line)], cwd=str(box.cwd),
                            env={k: v for k, v in box.env.items() if k not in ("TERM", "LC_ALL")})
                with term as t:
                    interact[line](t)
        return box

    def leave(self, t, title, password=None):
        t.wait_for_text(title, timeout=10)
        t.wait_stable()
        t.key("esc")
        t.wait_for_text("Exit Menu")
        t.key("enter")
        if password:
            t.wait_for_text("Password :")
            t.send(password + "\r")
        self.assertEqual(t.wait_exit().code, 0)

    def test_readme_install_and_package(self):
        box = self.run_block("README.md", "cmake --install build/release --prefix /usr/local")
        self.assertTrue(os.access(box.local / "bin" / "quiln", os.X_OK))
        self.run_block("README.md", "cd build/release")
        self.assertEqual(len(list(box.cpack.glob("quiln_*.deb"))), 1)
        self.assertTrue(os.access(box.droot / "usr/bin/quiln", os.X_OK))
        self.assertIn("/usr/bin/quiln", (box.droot / "etc/shells").read_text().splitlines())

    def test_readme_pictures(self):
        box = self.box
        saved, box.cwd = box.cwd, box.source
        try:
            self.run_block("README.md", "doc/make-pictures build/release")
        finally:
            box.cwd = saved
        made = sorted(p.name for p in (box.source / "doc/pictures").glob("*.png"))
        self.assertEqual(made, sorted(p.name for p in (DOC / "pictures").glob("*.png")))

    def test_guide_examples_and_scrambling(self):
        box = self.box
        box.cwd = box.home
        self.run_block("guide.md", "cp -r /usr/share/doc/quiln/examples ~/quiln-examples",
                       {"quiln demo.mnu": lambda t: self.leave(t, "Quiln demo")})
        kiosk_header = (EXAMPLES / "kiosk.mnu").read_text().splitlines()[0]
        title, exit_password = kiosk_header[1:].split(",")[0], kiosk_header.split(",")[4]
        self.run_block("guide.md", "cp kiosk.mnu kiosk-scrambled.mnu",
                       {"quiln kiosk-scrambled.mnu /E":
                        lambda t: self.leave(t, title, exit_password)})
        self.run_block("guide.md", "cp kiosk.mnu a.mnu")
        for name in ("a.mnu", "b.mnu"):
            self.assertNotEqual((box.cwd / name).read_bytes(),
                                (EXAMPLES / "kiosk.mnu").read_bytes())

    def test_guide_check_tree_and_hash(self):
        box = self.box
        box.cwd = box.home
        (box.home / "main.mnu").write_text(guide_menu(2))
        self.run_block("guide.md", "quiln --check main.mnu")
        self.run_block("guide.md", "quiln --tree main.mnu")

        def hash_password(t):
            for prompt in ("New master password: ", "Type it again: "):
                t.wait_for_text(prompt.strip())
                t.send("open sesame\r")
            self.assertEqual(t.wait_exit().code, 0)
            self.assertIn(b"master-password-hash = $y$", bytes(t.raw))

        self.run_block("guide.md", "quiln --hash-password", {"quiln --hash-password": hash_password})

    def test_guide_login_shell(self):
        box = self.box
        box.cwd = box.home
        (box.home / "main.mnu").write_text(guide_menu(2).replace("%Main menu,6,20,31",
                                                                  "%Main menu,6,20,31,bye"))
        self.run_block("guide.md", "mkdir -p /etc/quiln")
        self.assertEqual((box.etc / "quiln.conf").read_text().splitlines()[-1],
                         f"menu = {box.etc}/quiln/main.mnu")
        # The package lists its /usr/bin/quiln in /etc/shells (test_package
        # checks that); here the installed prefix stands for it.
        subprocess.run(["add-shell", f"{box.prefix}/bin/quiln"], check=True)
        self.run_block("guide.md", "chsh -s /usr/bin/quiln alice")
        self.assertEqual(pwd.getpwnam(self.user).pw_shell, f"{box.prefix}/bin/quiln")
        with Term(["su", "-l", "-w", "QUILN_CONFIG,ASAN_OPTIONS,UBSAN_OPTIONS", self.user],
                  env={"QUILN_CONFIG": str(box.etc / "quiln.conf")}) as t:
            self.leave(t, "Main menu", "bye")
        self.run_block("guide.md", "add-shell /usr/local/bin/quiln")
        self.assertIn(f"{box.local}/bin/quiln", shells())
        self.assertEqual(pwd.getpwnam(self.user).pw_shell, f"{box.local}/bin/quiln")
        # Undone: the user's shell, the list, the setting and the menu.
        self.run_block("guide.md", "chsh -s /bin/bash alice")
        self.assertEqual(pwd.getpwnam(self.user).pw_shell, "/bin/bash")
        self.assertNotIn(f"{box.local}/bin/quiln", shells())
        self.assertNotIn("menu =", (box.etc / "quiln.conf").read_text())
        self.assertFalse((box.etc / "quiln").exists())


class ScriptsRunDemo(unittest.TestCase):
    """scripts/run-demo on a fresh clone: it builds, shows the demo, runs an
    item in a scratch copy of the examples, and when the demo is left the
    clone's git status is clean and the scratch copy is gone."""

    def test_fresh_clone_stays_clean(self):
        needs.tools_missing(["git"], package="git")
        with tempfile.TemporaryDirectory(prefix="quiln_demo_e2e_") as tmp:
            clone, scratch_base = pathlib.Path(tmp) / "clone", pathlib.Path(tmp) / "tmp"
            scratch_base.mkdir()
            copy_tracked_tree(clone)
            git = ["git", "-C", str(clone), "-c", "user.name=t", "-c", "user.email=t@example.org"]
            for cmd in (["init", "-q"], ["add", "-A"], ["commit", "-qm", "fresh"]):
                subprocess.run(git + cmd, check=True, capture_output=True)
            env = {"TMPDIR": str(scratch_base), "XDG_RUNTIME_DIR": ""}
            with Term([str(clone / "scripts" / "run-demo")], cwd=str(clone), env=env) as t:
                t.wait_for_text("Quiln demo", timeout=280)
                t.wait_stable()
                scratch = list(scratch_base.glob("quiln-demo.*"))
                self.assertEqual(len(scratch), 1, "the demo runs in one scratch copy")
                self.assertTrue((scratch[0] / "demo.mnu").is_file())
                t.key("enter")  # Today and this month: runs, then PAUSE
                t.wait_for_text("Press any key to continue")
                self.assertTrue(list(scratch[0].glob("*.BAT")), "launch files in the scratch copy")
                t.send(" ")
                t.wait_for_text("Quiln demo")
                t.wait_stable()
                t.key("esc")
                t.wait_for_text("Exit Menu")
                t.key("enter")
                self.assertEqual(t.wait_exit(timeout=20).code, 0)
            status = subprocess.run(git + ["status", "--porcelain", "--ignored=no"],
                                    capture_output=True, text=True, check=True).stdout
            self.assertEqual(status, "")
            self.assertEqual(list(scratch_base.iterdir()), [], "the scratch copy is left")


if __name__ == "__main__":
    needs.main()
