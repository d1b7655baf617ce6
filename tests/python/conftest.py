"""Fixtures of the Python package's tests.

CTest (tests/python/CMakeLists.txt) names what the tests run through
environment variables: ZELTRACKING_LIBRARY (the library), ZELT_TOOL (the
zelt tool), ZELT_WRAPPER_DRIVER (locations through the C++ wrapper),
ZELT_LAYOUT_PROBE, ZELT_SOURCE_DIR and ZELT_BUILD_DIR. A test whose
variable is missing fails and says which.
"""

import csv
import os
import subprocess
import sys

import numpy as np
import pytest


def need(name):
    value = os.environ.get(name)
    if not value:
        pytest.fail("%s is not set (ctest sets it; see tests/python/CMakeLists.txt)" % name)
    return value


def run(args, **kw):
    """Runs a command, failing the test with its output when it fails."""
    p = subprocess.run([str(a) for a in args], capture_output=True, text=True, **kw)
    if p.returncode != 0:
        pytest.fail("%s exited with %d\nstdout:\n%s\nstderr:\n%s"
                    % (" ".join(map(str, args)), p.returncode, p.stdout, p.stderr))
    return p.stdout


@pytest.fixture(scope="session")
def demo(tmp_path_factory):
    """The folder zelt-demo/ that `zelt demo --model both` writes (seed 1):
    what `zelt demo` writes (the colocated model's files), and beside it
    the ground-plane model's calibration-*-ground-plane.bin/.json and
    frames-*-ground-plane.csv, from the same pairs-*.csv."""
    where = tmp_path_factory.mktemp("demo")
    run([need("ZELT_TOOL"), "demo", "--model", "both"], cwd=where)
    return where / "zelt-demo"


def read_pairs(path):
    """A pairs CSV of the tool (x, y pixels; pan, tilt tenths) as the
    package takes it: x, y pixels, pan, tilt degrees."""
    a = np.loadtxt(path, delimiter=",", skiprows=2)
    a[:, 2:] /= 10
    return a


def read_frames(path, tracking_picture):
    """A frames CSV of the tool (1/1024 units, dome readings in tenths) as
    the package takes it: per frame the boxes (id, left, top, right, bottom
    in tracking pixels) and the dome's reading in degrees."""
    tw, th = tracking_picture
    frames = {}
    with open(path, newline="") as f:
        rows = [r for r in csv.reader(f) if r and not r[0].startswith("#")]
    head = rows[0]
    for r in rows[1:]:
        row = dict(zip(head, r))
        fr = frames.setdefault(int(row["frame"]), {"boxes": [], "dome": None})
        fr["dome"] = (int(row["dome_pan"]) / 10, int(row["dome_tilt"]) / 10,
                      int(row["dome_zoom"]) / 10)
        if row["id"]:
            l, t, rr, b = (int(row[k]) for k in ("left", "top", "right", "bottom"))
            fr["boxes"].append([int(row["id"]), l * tw / 1024, t * th / 1024,
                                rr * tw / 1024, b * th / 1024])
    return [frames[k] for k in sorted(frames)]


@pytest.fixture
def python_env():
    """The environment for a child Python that imports the package."""
    env = dict(os.environ)
    env["PYTHONPATH"] = os.path.join(need("ZELT_SOURCE_DIR"), "python")
    env["ZELTRACKING_LIBRARY"] = need("ZELTRACKING_LIBRARY")
    return env


PYTHON = sys.executable
