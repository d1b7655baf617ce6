"""The README's first Python example, run as printed in a folder where
`zelt demo` has just written zelt-demo/, with PYTHONPATH=python; and the
example script python/examples/pointing_error.py."""

import re
from pathlib import Path

import pytest

from conftest import PYTHON, need, run


def readme_example():
    """The first ```python block of the README and the ```text block after it."""
    text = (Path(need("ZELT_SOURCE_DIR")) / "README.md").read_text(encoding="utf-8")
    m = re.search(r"^```python\n(.*?)^```\n(.*?)^```text\n(.*?)^```\n", text, re.S | re.M)
    assert m, "the README has no ```python block followed by its ```text output"
    return m.group(1), m.group(3)


def test_readme_example_runs_as_printed(tmp_path, python_env):
    code, printed = readme_example()
    (tmp_path / "python").symlink_to(Path(need("ZELT_SOURCE_DIR")) / "python")
    run([need("ZELT_TOOL"), "demo"], cwd=tmp_path)
    (tmp_path / "example.py").write_text(code)
    python_env["PYTHONPATH"] = "python"
    out = run([PYTHON, "example.py"], cwd=tmp_path, env=python_env)
    assert out == printed


@pytest.mark.parametrize("model, back, left_out", [
    ("pinhole", "0.126   0.222", "0.129   0.279"),
    ("fisheye", "0.370   1.600", "0.402   1.800"),
])
def test_pointing_error_example(demo, tmp_path, python_env, model, back, left_out):
    script = Path(need("ZELT_SOURCE_DIR")) / "python" / "examples" / "pointing_error.py"
    out = run([PYTHON, script, demo, model], cwd=tmp_path, env=python_env)
    assert re.search(r"pairs located back +%s\n" % back, out), out
    assert re.search(r"each pair left out +%s\n" % left_out, out), out
    plot = tmp_path / ("pointing-error-%s.png" % model)
    if "matplotlib is not installed" in out:
        assert not plot.exists()
    else:
        assert "wrote pointing-error-%s.png" % model in out
        assert plot.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
