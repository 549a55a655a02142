#!/usr/bin/env python3
"""Install rules and the Debian package.

cmake --install into a temporary prefix must give the programs, the manual
pages and the examples; cpack -G DEB must build a package holding them that
lintian -I --pedantic passes without a word; as root with dpkg, the package
must install, run from /usr/bin, be in /etc/shells, and purge leaving the
system as it was (/etc/shells in a private mount namespace). The
build tree the test runs from is only read: the install goes to a temporary
prefix and cpack writes to a temporary directory (-B).
"""
import fcntl
import gzip
import os
import re
import pathlib
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import needs  # noqa: E402
from harness import private_accounts  # noqa: E402

QUILN_BIN = pathlib.Path(os.environ["QUILN_BIN"]).resolve()
SOURCE = pathlib.Path(os.environ["QUILN_SOURCE_DIR"]).resolve()
BUILD = QUILN_BIN.parent.parent  # <build>/app/quiln
MANPAGES = {"man1": ["quiln.1", "quilseal.1"], "man5": ["quiln.conf.5"]}
DOC = "/usr/share/doc/quiln/"
# Where the package puts files, and dpkg its records, watched around dpkg -i
# and -P. (Not /etc: the package has no file there, and other tests running
# meanwhile add users.)
LOCK_DIR = "/run/lock" if os.path.isdir("/run/lock") else tempfile.gettempdir()
WATCHED = ["/usr/bin", "/usr/share/doc", "/usr/share/man/man1", "/usr/share/man/man5",
           "/usr/share/lintian/overrides", "/var/lib/dpkg/info"]


def run(cmd, **kw):
    return subprocess.run(cmd, capture_output=True, text=True, timeout=300, **kw)


def project_version():
    for line in (BUILD / "CMakeCache.txt").read_text().splitlines():
        if line.startswith("CMAKE_PROJECT_VERSION:"):
            return line.split("=", 1)[1]
    raise AssertionError("no CMAKE_PROJECT_VERSION in CMakeCache.txt")


def cache_value(name):
    for line in (BUILD / "CMakeCache.txt").read_text().splitlines():
        if line.startswith(name + ":"):
            return line.split("=", 1)[1]
    raise AssertionError(f"no {name} in CMakeCache.txt")


def dpkg(*args):
    """dpkg ARGS, waiting (up to a minute) while another dpkg holds its lock."""
    for _ in range(60):
        r = run(["dpkg", *args])
        if r.returncode == 0 or "lock" not in r.stdout + r.stderr:
            return r
        time.sleep(1)
    return r


def snapshot():
    """Every path (with its size and mode) under the watched directories."""
    seen = {}
    for top in WATCHED:
        for dirpath, dirnames, filenames in os.walk(top):
            for name in dirnames + filenames:
                path = os.path.join(dirpath, name)
                st = os.lstat(path)
                seen[path] = (st.st_mode, st.st_size)
    return seen


def version_output(binary):
    r = run([str(binary), "--version"], stdin=subprocess.DEVNULL)
    return r.returncode, r.stdout


def source_examples():
    return sorted(p.name for p in (SOURCE / "examples").glob("*.mnu"))


def manpage_text(path):
    data = path.read_bytes()
    if path.suffix == ".gz":
        data = gzip.decompress(data)
    return data.decode()


class InstallTree(unittest.TestCase):
    def test_install_into_prefix(self):
        with tempfile.TemporaryDirectory() as tmp:
            prefix = pathlib.Path(tmp) / "prefix"
            r = run(["cmake", "--install", str(BUILD), "--prefix", str(prefix)])
            self.assertEqual(r.returncode, 0, r.stdout + r.stderr)

            for prog in ("quiln", "quilseal"):
                exe = prefix / "bin" / prog
                self.assertTrue(exe.is_file() and os.access(exe, os.X_OK), f"bin/{prog} missing")

            for section, pages in MANPAGES.items():
                for page in pages:
                    d = prefix / "share" / "man" / section
                    found = [p for p in (d / page, d / (page + ".gz")) if p.exists()]
                    self.assertEqual(len(found), 1, f"{section}/{page}: {found}")
                    self.assertEqual(manpage_text(found[0]), (SOURCE / "doc" / page).read_text(),
                                     f"installed {page} is not the one in doc/")

            doc = prefix / "share" / "doc" / "quiln"
            self.assertFalse((doc / "doc").exists(), "a second doc/ under the doc directory")
            for name in ("guide.md", "copyright", "changelog.gz"):
                self.assertTrue((doc / name).is_file(), name)
            changelog = gzip.decompress((doc / "changelog.gz").read_bytes()).decode()
            self.assertTrue(changelog.startswith(f"quiln ({project_version()}) "), changelog)
            # The README's and the guide's relative links and pictures resolve
            # where they are installed, and every picture is shown somewhere.
            linked = set()
            for page in ("README.md", "guide.md"):
                for link in re.findall(r"\]\(([^):]+)\)", (doc / page).read_text()):
                    self.assertTrue((doc / link).is_file(), f"{page} links to missing {link}")
                    linked.add(pathlib.Path(link).name)
            pictures = sorted(p.name for p in (SOURCE / "doc" / "pictures").glob("*.png"))
            self.assertEqual(sorted(p.name for p in (doc / "pictures").glob("*.png")), pictures)
            self.assertEqual(sorted(linked & set(pictures)), pictures, "pictures no page shows")
            # lintian's overrides are the package's business, not a local install's.
            self.assertFalse((prefix / "share" / "lintian").exists(), "lintian files installed")
            installed = sorted(p.name for p in (doc / "examples").glob("*.mnu"))
            self.assertIn("kiosk.mnu", installed)
            self.assertEqual(installed, source_examples())

            rc, out = version_output(prefix / "bin" / "quiln")
            self.assertEqual((rc, out), version_output(QUILN_BIN))
            self.assertEqual(rc, 0)


class CursesFromTheSystem(unittest.TestCase):
    def test_a_build_with_ncurses_linked_in_makes_no_package(self):
        # Such a package would miss the distribution's ncurses fixes and
        # ship ncurses without its notice. Configuring is enough: cpack
        # refuses before it installs anything.
        needs.tools_missing(["cpack"], package="cmake")
        with tempfile.TemporaryDirectory() as tmp:
            r = run(["cmake", "-S", str(SOURCE), "-B", tmp, "-DQUILN_TESTS=OFF",
                     "-DCMAKE_BUILD_TYPE=Release", "-DQUILN_STATIC_CURSES=ON"])
            self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
            r = run(["cpack", "-G", "DEB", "-B", os.path.join(tmp, "out")], cwd=tmp)
            self.assertNotEqual(r.returncode, 0)
            self.assertIn("QUILN_STATIC_CURSES=OFF", r.stdout + r.stderr)
            self.assertEqual(list(pathlib.Path(tmp).glob("out/*.deb")), [])


_deb = {}


def build_deb(outdir):
    """Runs cpack once per test run; returns the path of the .deb."""
    if "path" not in _deb:
        r = run(["cpack", "--config", str(BUILD / "CPackConfig.cmake"), "-G", "DEB", "-B", str(outdir)],
                cwd=outdir)
        if r.returncode != 0:
            raise AssertionError("cpack failed:\n" + r.stdout + r.stderr)
        debs = list(pathlib.Path(outdir).glob("*.deb"))
        if len(debs) != 1:
            raise AssertionError(f"cpack made {debs}")
        _deb["path"] = debs[0]
    return _deb["path"]


class DebianPackage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # The package is what an optimised, hardened build makes; a sanitizer
        # or Debug tree builds one only to be tested as that (its programs
        # need the sanitizer libraries and have no fortify).
        if (cache_value("CMAKE_BUILD_TYPE") not in ("Release", "RelWithDebInfo", "MinSizeRel")
                or cache_value("QUILN_SANITIZE") in ("ON", "1", "TRUE")):
            raise unittest.SkipTest("the package is checked in the optimised build tree")
        needs.tools_missing(["cpack"], package="cmake")
        needs.tools_missing(["dpkg-deb"], package="dpkg")
        cls.tmp = tempfile.TemporaryDirectory()
        cls.deb = build_deb(cls.tmp.name)

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def field(self, name):
        return run(["dpkg-deb", "-f", str(self.deb), name]).stdout.strip()

    def test_package_contents(self):
        self.assertEqual(self.field("Package"), "quiln")
        self.assertEqual(self.field("Version"), project_version())
        self.assertTrue(self.field("Description"))
        maintainer = cache_value("QUILN_MAINTAINER")
        self.assertEqual(self.field("Maintainer"), maintainer)
        listing = run(["dpkg-deb", "-c", str(self.deb)]).stdout
        names = {line.split()[-1].lstrip(".") for line in listing.splitlines() if line}
        for path in ("/usr/bin/quiln", "/usr/bin/quilseal", "/usr/share/man/man1/quiln.1.gz",
                     "/usr/share/man/man1/quilseal.1.gz", "/usr/share/man/man5/quiln.conf.5.gz",
                     DOC + "guide.md", DOC + "README.md", DOC + "copyright", DOC + "changelog.gz"):
            self.assertIn(path, names)
        self.assertFalse([n for n in names if n.startswith(DOC + "doc/")])
        with tempfile.TemporaryDirectory() as tmp:
            run(["dpkg-deb", "-x", str(self.deb), tmp])
            copyright_text = pathlib.Path(tmp, DOC.lstrip("/"), "copyright").read_text()
        self.assertNotIn("ncurses", copyright_text, "the package embeds no ncurses to credit")
        for example in source_examples():
            self.assertIn(DOC + "examples/" + example, names)

    def test_lintian_has_nothing_to_say(self):
        # Errors, warnings, information and pedantic notes alike: the
        # overrides the package ships say why a tag does not hold. GCC may
        # store a long message as overlapping 16-byte constants, and lintian's
        # scan of the binary then sees a word cut at a constant's edge
        # ("befor"): reword such a message rather than pass the note over.
        needs.tools_missing(["lintian"], package="lintian")
        r = run(["lintian", "--allow-root", "-I", "--pedantic", str(self.deb)])
        self.assertEqual((r.returncode, r.stdout, r.stderr), (0, "", ""))

    def test_programs_are_hardened(self):
        with tempfile.TemporaryDirectory() as tmp:
            r = run(["dpkg-deb", "-x", str(self.deb), tmp])
            self.assertEqual(r.returncode, 0, r.stderr)
            for prog in ("quiln", "quilseal"):
                with self.subTest(prog=prog):
                    exe = os.path.join(tmp, "usr/bin", prog)
                    header = run(["readelf", "-h", "-d", "-l", "-S", "-W", exe]).stdout
                    self.assertRegex(header, r"Type:\s+DYN")  # PIE
                    self.assertIn("GNU_RELRO", header)
                    self.assertRegex(header, r"\(FLAGS\).*BIND_NOW")
                    self.assertNotIn(" .comment ", header)
                    symbols = run(["nm", "-D", exe]).stdout
                    self.assertIn("__stack_chk_fail", symbols)

    def test_libcrypt_is_depended_on_and_loaded_when_needed(self):
        # libcrypt is opened at the first password check, so the loader's
        # list does not name it; the package must, or --hash-password and
        # the default master password would fail on a machine without it.
        depends = run(["dpkg-deb", "-f", str(self.deb), "Depends"]).stdout
        self.assertRegex(depends, r"(^|, )libcrypt1\b")
        with tempfile.TemporaryDirectory() as tmp:
            run(["dpkg-deb", "-x", str(self.deb), tmp])
            dynamic = run(["readelf", "-d", os.path.join(tmp, "usr/bin/quiln")]).stdout
        needed = re.findall(r"\(NEEDED\).*\[(.*)\]", dynamic)
        self.assertIn("libc.so.6", needed)
        self.assertFalse([n for n in needed if n.startswith(("libcrypt", "libm."))], needed)

    @unittest.skipUnless(os.geteuid() == 0, "needs root to install the package")
    @needs.tool("dpkg", "dpkg-query", package="dpkg")
    def test_dpkg_install_run_purge(self):
        # One package test at a time may own the system's quiln (test runs of
        # other trees on the machine take the same lock); a dpkg busy with
        # something else is waited for, not failed on.
        os.makedirs(LOCK_DIR, exist_ok=True)
        with open(os.path.join(LOCK_DIR, "quiln-package-test.lock"), "w") as lock:
            fcntl.flock(lock, fcntl.LOCK_EX)
            self.install_run_purge()

    def install_run_purge(self):
        status = run(["dpkg-query", "-W", "-f=${Status}", "quiln"]).stdout
        if "installed" in status.split() or os.path.lexists("/usr/bin/quiln"):
            self.skipTest("quiln is already installed on this machine; not touching it")
        # The package registers quiln in /etc/shells: here, not on the machine.
        private_accounts()
        shells_before = pathlib.Path("/etc/shells").read_text()
        self.assertNotIn("/usr/bin/quiln\n", shells_before)
        before = snapshot()
        r = dpkg("-i", str(self.deb))
        try:
            self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
            shells = pathlib.Path("/etc/shells").read_text().splitlines()
            self.assertEqual(shells.count("/usr/bin/quiln"), 1, shells)
            rc, out = version_output("/usr/bin/quiln")
            self.assertEqual((rc, out), version_output(QUILN_BIN))
            self.assertEqual(rc, 0)
            self.assertTrue(os.access("/usr/bin/quilseal", os.X_OK))
            # Terminfo comes from the system, for its security fixes; quiln
            # draws on terminfo alone, and any other ncurses library it may
            # link is the system's too. What it calls of them it imports by
            # their version tags instead of carrying a copy.
            libs = run(["ldd", "/usr/bin/quiln"]).stdout
            self.assertRegex(libs, r"libtinfo\.so\.\d+ => /(usr/)?lib/")
            self.assertNotRegex(libs, r"libncursesw?\.so\.\d+ => /(?!(usr/)?lib/)")
            imports = run(["nm", "-D", "--undefined-only", "/usr/bin/quiln"]).stdout
            self.assertRegex(imports, r"@NCURSES\w*_TINFO")
        finally:
            purged = dpkg("-P", "quiln")
        self.assertEqual(purged.returncode, 0, purged.stdout + purged.stderr)
        after = snapshot()
        self.assertEqual(sorted(set(after) - set(before)), [], "left behind")
        self.assertEqual(sorted(set(before) - set(after)), [], "taken away")
        status = run(["dpkg-query", "-W", "-f=${Status}", "quiln"]).stdout
        self.assertNotIn("installed", status.split())
        self.assertEqual(pathlib.Path("/etc/shells").read_text(), shells_before)

if __name__ == "__main__":
    needs.main()
