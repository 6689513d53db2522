"""What a script test is given: CTest sets TVX_FIXTURES (the folder the set-up step "fixtures" fills)
and, natively, TVX_WIN32_BIN (the Windows build's binaries) in each test's environment
(tests/CMakeLists.txt). Whatever is missing, a variable, a folder, a file or a program, ends the test
at once with a failure saying what: a test never skips for want of it."""
import os
import shutil
import sys


def missing(what):
    sys.exit("missing: %s" % what)


def given_dir(variable, *below):
    """The folder named by the environment variable (with the parts below it)."""
    value = os.environ.get(variable)
    if not value:
        missing("%s is not set (ctest sets it: tests/CMakeLists.txt)" % variable)
    path = os.path.join(value, *below)
    if not os.path.isdir(path):
        missing("the folder %s (%s)" % (path, variable))
    return path


def given_file(variable, *below):
    """A file in the folder named by the environment variable."""
    path = os.path.join(given_dir(variable), *below)
    if not os.path.isfile(path):
        missing("the file %s (%s)" % (path, variable))
    return path


def require_programs(*names):
    """The test oracles and helpers a test runs (./build.sh deps installs them)."""
    absent = [n for n in names if not shutil.which(n)]
    if absent:
        missing("the programs %s (./build.sh deps installs them)" % ", ".join(absent))


def only(condition, why):
    """Declares the test only where the behaviour exists (why says where it does not); elsewhere the
    test is not there at all, rather than reported as skipped."""
    del why  # for the reader
    return (lambda test: test) if condition else (lambda test: None)
