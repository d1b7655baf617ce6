"""The README's Python examples, run as printed with PYTHONPATH=python in a
folder where `zelt demo` (the first) or `zelt demo --model both` (the
ground-plane one) has just written zelt-demo/; and the example script
python/examples/pointing_error.py."""

import re
from pathlib import Path

import pytest

from conftest import PYTHON, need, run


def readme_examples():
    """Every ```python block of the README and the ```text block after it."""
    text = (Path(need("ZELT_SOURCE_DIR")) / "README.md").read_text(encoding="utf-8")
    found = re.finditer(r"^```python\n(.*?)^```\n(.*?)^```text\n(.*?)^```\n", text,
                        re.S | re.M)
    return [(m.group(1), m.group(3)) for m in found]


@pytest.mark.parametrize("index, demo_args", [(0, []), (1, ["--model", "both"])],
                         ids=["first", "ground-plane"])
def test_readme_example_runs_as_printed(tmp_path, python_env, index, demo_args):
    examples = readme_examples()
    assert len(examples) == 2, "the README's ```python blocks, each followed by its ```text"
    code, printed = examples[index]
    (tmp_path / "python").symlink_to(Path(need("ZELT_SOURCE_DIR")) / "python")
    run([need("ZELT_TOOL"), "demo"] + demo_args, cwd=tmp_path)
    (tmp_path / "example.py").write_text(code)
    python_env["PYTHONPATH"] = "python"
    out = run([PYTHON, "example.py"], cwd=tmp_path, env=python_env)
    assert out == printed


@pytest.mark.parametrize("model, back, left_out", [
    ("pinhole", "0.126   0.222", "0.129   0.279"),
    ("fisheye", "0.370   1.600", "0.402   1.800"),
    ("fisheye-ground-plane", "0.000   0.100", "0.020   0.100"),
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
