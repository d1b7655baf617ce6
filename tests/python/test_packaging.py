"""Packaging: `python3 -m build` gives a wheel and an sdist of python/, and
`pip install ./python` into a virtual environment works against the library
installed from this build (found by the loader's own search, without
ZELTRACKING_LIBRARY)."""

import os
import shutil
import tarfile
import zipfile
from pathlib import Path

import pytest

from conftest import PYTHON, need, run

MODULES = {"__init__", "_library", "_records", "_trace", "_units", "calibration", "camera",
           "errors", "instance", "tracking"}


@pytest.fixture(scope="module")
def source(tmp_path_factory):
    """A copy of python/ (building writes into the source folder)."""
    src = tmp_path_factory.mktemp("src") / "python"
    shutil.copytree(Path(need("ZELT_SOURCE_DIR")) / "python", src,
                    ignore=shutil.ignore_patterns("__pycache__", "build", "*.egg-info"))
    return src


@pytest.fixture(scope="module")
def prefix(tmp_path_factory):
    where = tmp_path_factory.mktemp("prefix")
    run(["cmake", "--install", need("ZELT_BUILD_DIR"), "--prefix", where])
    return where


def test_wheel_and_sdist(source, tmp_path):
    run([PYTHON, "-m", "build", "--no-isolation", "--outdir", tmp_path / "dist", source])
    wheels = list((tmp_path / "dist").glob("zeltracking-1.0.0-py3-none-any.whl"))
    sdists = list((tmp_path / "dist").glob("zeltracking-1.0.0.tar.gz"))
    assert len(wheels) == 1 and len(sdists) == 1
    with zipfile.ZipFile(wheels[0]) as z:
        names = set(z.namelist())
        meta = z.read("zeltracking-1.0.0.dist-info/METADATA").decode()
    assert {"zeltracking/%s.py" % m for m in MODULES} <= names
    assert "Requires-Dist: numpy" in meta
    with tarfile.open(sdists[0]) as t:
        names = {n.split("/", 1)[1] for n in t.getnames() if "/" in n}
    assert {"pyproject.toml", "README.md", "examples/pointing_error.py"} <= names
    assert {"zeltracking/%s.py" % m for m in MODULES} <= names


CHECK = """
import numpy as np, zeltracking as zt
from zeltracking._library import library
pairs = np.array([[x, y, 20 - x / 96, 10 + y / 54] for x in (200, 960, 1700)
                  for y in (150, 540, 950)], dtype=float)
with zt.Instance() as inst:
    cal = inst.calibrate(pairs)
    print(zt.__file__)
    print(library().path)
    print(next(l.split()[-1] for l in open("/proc/self/maps") if "libzeltracking" in l))
    print(zt.library_version(), cal.model.value, len(bytes(cal)), inst.locate((960, 540)).raw)
"""


def test_pip_install_into_a_venv(source, prefix, tmp_path):
    venv = tmp_path / "venv"
    run([PYTHON, "-m", "venv", "--system-site-packages", venv])
    run([venv / "bin" / "pip", "install", "--no-build-isolation", "--no-index", "./python"],
        cwd=source.parent)
    env = {k: v for k, v in os.environ.items()
           if k not in ("PYTHONPATH", "ZELTRACKING_LIBRARY")}
    libdirs = [str(d) for d in prefix.glob("lib*") if d.is_dir()]
    env["LD_LIBRARY_PATH"] = os.pathsep.join(libdirs)
    out = run([venv / "bin" / "python", "-c", CHECK], cwd=tmp_path, env=env).splitlines()
    assert out[0].startswith(str(venv)), out  # the installed package, not the sources
    assert out[1] == "libzeltracking.so.1"  # found by its name, in the installed prefix
    assert out[2].startswith(str(prefix))
    assert out[3].startswith("1.0.0 pinhole 24 (")
