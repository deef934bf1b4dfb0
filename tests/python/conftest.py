"""Shared set-up of the Python client's tests.

ctest runs them with PYTHONPATH at the build's python folder, FRAMEWRIGHT_COMMAND naming the
framewright command of the same build and FRAMEWRIGHT_FIXTURES the fixtures folder. Registration
goes to a private folder of the run: the extension and the command both find nothing registered
and take the module beside them, as on a fresh machine.
"""
import gc
import os
import re
import shutil
import subprocess
import tempfile

import pytest

_home = tempfile.mkdtemp(prefix="framewright-python-test-")
os.environ["XDG_CACHE_HOME"] = os.path.join(_home, "cache")
os.environ["FRAMEWRIGHT_REGISTRY"] = os.path.join(_home, "registry")

import framewright  # noqa: E402  (after the registry is set aside)

COMMAND = os.environ["FRAMEWRIGHT_COMMAND"]
FIXTURES = os.environ["FRAMEWRIGHT_FIXTURES"]


def fixture(*parts):
    return os.path.join(FIXTURES, *parts)


def pytest_sessionfinish(session, exitstatus):
    # After the whole suite, once pytest let go of the last test's arguments, no object of the
    # module may be alive: every wrapper, bound method and result released what it held.
    gc.collect()
    if not framewright._can_unload_now():
        print("\nFAILED: objects of the module outlive the suite (DllCanUnloadNow says S_FALSE)")
        session.exitstatus = pytest.ExitCode.TESTS_FAILED
    shutil.rmtree(_home, ignore_errors=True)


# The source never holds ": "; a description may run over several lines.
_FAILURE = re.compile(r"^framewright: (.*?): (.*?) \(0x([0-9A-F]{8})\)$", re.M | re.S)


def run_statements(*statements, obj=None):
    """Runs `framewright run` and returns (status, stdout, stderr)."""
    arguments = [COMMAND] + (["--object", obj] if obj else []) + ["run", *statements]
    done = subprocess.run(arguments, capture_output=True, text=True, timeout=120)
    return done.returncode, done.stdout, done.stderr


def command_failure(*statements, obj=None):
    """The (hresult, source, description) the command prints for the first failing statement."""
    status, _, stderr = run_statements(*statements, obj=obj)
    assert status == 1, stderr
    found = _FAILURE.search(stderr)
    assert found, stderr
    return int(found.group(3), 16), found.group(1), found.group(2)


def quoted(text):
    return '"' + text.replace('"', '""') + '"'


@pytest.fixture
def picture():
    return framewright.Dispatch("Tessarine.Framewright")
