#!/usr/bin/env python3
"""Install rules and the Debian package.

cmake --install into a temporary prefix must give the programs, the manual
pages and the examples; cpack -G DEB must build a package holding them; as
root with dpkg, the package must install, run from /usr/bin and remove
cleanly. The build tree the test runs from is only read: the install goes to
a temporary prefix and cpack writes to a temporary directory (-B).
"""
import gzip
import os
import re
import pathlib
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import needs  # noqa: E402

QUILN_BIN = pathlib.Path(os.environ["QUILN_BIN"]).resolve()
SOURCE = pathlib.Path(os.environ["QUILN_SOURCE_DIR"]).resolve()
BUILD = QUILN_BIN.parent.parent  # <build>/app/quiln
MANPAGES = {"man1": ["quiln.1", "quilseal.1"], "man5": ["quiln.conf.5"]}


def run(cmd, **kw):
    return subprocess.run(cmd, capture_output=True, text=True, timeout=300, **kw)


def project_version():
    for line in (BUILD / "CMakeCache.txt").read_text().splitlines():
        if line.startswith("CMAKE_PROJECT_VERSION:"):
            return line.split("=", 1)[1]
    raise AssertionError("no CMAKE_PROJECT_VERSION in CMakeCache.txt")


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
            self.assertTrue((doc / "doc" / "guide.md").is_file())
            # The README's relative links and pictures resolve where it is installed.
            readme = (doc / "README.md").read_text()
            for link in re.findall(r"\]\((doc/[^)]+)\)", readme):
                self.assertTrue((doc / link).is_file(), f"README links to missing {link}")
            installed = sorted(p.name for p in (doc / "examples").glob("*.mnu"))
            self.assertIn("kiosk.mnu", installed)
            self.assertEqual(installed, source_examples())

            rc, out = version_output(prefix / "bin" / "quiln")
            self.assertEqual((rc, out), version_output(QUILN_BIN))
            self.assertEqual(rc, 0)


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
        listing = run(["dpkg-deb", "-c", str(self.deb)]).stdout
        names = {line.split()[-1].lstrip(".") for line in listing.splitlines() if line}
        for path in ("/usr/bin/quiln", "/usr/bin/quilseal", "/usr/share/man/man1/quiln.1.gz",
                     "/usr/share/man/man1/quilseal.1.gz", "/usr/share/man/man5/quiln.conf.5.gz",
                     "/usr/share/doc/quiln/doc/guide.md"):
            self.assertIn(path, names)
        for example in source_examples():
            self.assertIn("/usr/share/doc/quiln/examples/" + example, names)

    @unittest.skipUnless(os.geteuid() == 0, "needs root to install the package")
    @needs.tool("dpkg", "dpkg-query", package="dpkg")
    def test_dpkg_install_run_remove(self):
        status = run(["dpkg-query", "-W", "-f=${Status}", "quiln"]).stdout
        if "installed" in status.split() or os.path.lexists("/usr/bin/quiln"):
            self.skipTest("quiln is already installed on this machine; not touching it")
        r = run(["dpkg", "-i", str(self.deb)])
        try:
            self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
            rc, out = version_output("/usr/bin/quiln")
            self.assertEqual((rc, out), version_output(QUILN_BIN))
            self.assertEqual(rc, 0)
            self.assertTrue(os.access("/usr/bin/quilseal", os.X_OK))
        finally:
            removed = run(["dpkg", "-r", "quiln"])
        self.assertEqual(removed.returncode, 0, removed.stdout + removed.stderr)
        self.assertFalse(os.path.lexists("/usr/bin/quiln"))
        self.assertFalse(os.path.lexists("/usr/bin/quilseal"))
        status = run(["dpkg-query", "-W", "-f=${Status}", "quiln"]).stdout
        self.assertNotIn("installed", status.split())


if __name__ == "__main__":
    unittest.main(verbosity=2)
