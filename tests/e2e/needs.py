"""What a test needs from the machine: a tool on PATH or a file of the tree.

Outside CI a missing tool skips the test, so a developer without, say, groff
can still run the rest. In CI (QUILN_REQUIRE_TOOLS, which scripts/run-tests
sets, or CI) it fails the test: a skip there would hide a broken set-up step
that should have installed the tool.
"""
import functools
import os
import shutil
import unittest


def required():
    return bool(os.environ.get("QUILN_REQUIRE_TOOLS") or os.environ.get("CI"))


def missing(why):
    """Skips the test (or class, from setUpClass), or fails it when every
    tool is required."""
    if required():
        raise AssertionError(why + " (this run requires every tool the tests use)")
    raise unittest.SkipTest(why)


def tools_missing(names, package):
    absent = [n for n in names if not shutil.which(n)]
    if absent:
        missing("%s not installed (Debian package %s)" % (", ".join(absent), package))


def need_file(path, why):
    if not os.path.exists(path):
        missing(why)


def tool(*names, package):
    """Decorates a test method that runs the programs `names`."""
    def wrap(method):
        @functools.wraps(method)
        def run(self, *args, **kwargs):
            tools_missing(names, package)
            return method(self, *args, **kwargs)
        return run
    return wrap
