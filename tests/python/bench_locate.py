"""The package's cost per location over the bare C call, side by side in
one run (no test asserts a time; run it pinned to one core):

    taskset -c 14 /usr/bin/python3 tests/python/bench_locate.py [--build build/default]

It runs `zelt demo --model both` in a temporary folder and, for each demo
camera and calibration model, times
KORAM_TRACK_FS_Locate called from C on prepared records (the wrapper
driver's --time) and Instance.locate() and Instance.locate_many() for the
same point, the best of several runs each.
"""

import argparse
import os
import subprocess
import sys
import tempfile
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent


def best_ns(fn, calls, runs):
    best = float("inf")
    for _ in range(runs):
        t = time.perf_counter_ns()
        fn(calls)
        best = min(best, (time.perf_counter_ns() - t) / calls)
    return best


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--build", default="build/default", help="the CMake build folder")
    ap.add_argument("--calls", type=int, default=200000)
    ap.add_argument("--runs", type=int, default=7)
    a = ap.parse_args()
    build = Path(a.build).resolve()
    os.environ.setdefault("ZELTRACKING_LIBRARY", str(build / "libzeltracking.so"))
    sys.path.insert(0, str(HERE.parent.parent / "python"))
    import numpy as np
    import zeltracking as zt

    demo = Path(tempfile.mkdtemp(prefix="zelt-bench-"))
    subprocess.run([build / "tools" / "zelt", "demo", "--model", "both"], cwd=demo, check=True,
                   stdout=subprocess.DEVNULL)
    print("ns per location (best of %d runs of %d calls)" % (a.runs, a.calls))
    print("result                  C call   Instance.locate  overhead   locate_many/point  "
          "overhead")
    for model, point in (("pinhole", (960, 540)), ("fisheye", (1200, 900)),
                         ("pinhole-ground-plane", (960, 540)),
                         ("fisheye-ground-plane", (1200, 900))):
        cal_bin = demo / "zelt-demo" / ("calibration-%s.bin" % model)
        c_runs = [float(subprocess.run(
            [build / "tests" / "python" / "zelt_py_wrapper_driver", cal_bin, "--time",
             str(a.calls), str(point[0]), str(point[1])],
            check=True, capture_output=True, text=True).stdout) for _ in range(a.runs)]
        cam = zt.Camera.from_json(cal_bin.with_suffix(".json"))
        inst = zt.Instance(cam, calibration=zt.Calibration.load(cal_bin))

        def one(n, locate=inst.locate, p=point):
            for _ in range(n):
                locate(p)

        pts = np.tile(np.array(point, dtype=float), (a.calls, 1))
        c = min(c_runs)
        py = best_ns(one, a.calls, a.runs)
        many = best_ns(lambda n: inst.locate_many(pts[:n]), a.calls, a.runs)
        print("%-21s %8.0f %17.0f %9.0f %20.0f %9.0f" % (model, c, py, py - c, many, many - c))


if __name__ == "__main__":
    main()
