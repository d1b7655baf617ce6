"""The package's results against the C++ side on the demo's data: the
calibration bytes against `zelt calibrate`, the pairs located back against
its JSON, locations of points and rectangles against the C++ wrapper
(wrapper_driver.cpp), and whole tracking runs against `zelt track`."""

import csv
import json

import numpy as np
import pytest

import zeltracking as zt
from conftest import need, read_frames, read_pairs, run

MODELS = ["pinhole", "fisheye"]
# The demo's setups as `zelt calibrate` options.
TOOL_SETUP = {"pinhole": [], "fisheye": ["--model", "fisheye", "--size", "2048x2048",
                                         "--lens", "1024,1024,1000",
                                         "--tracking-size", "1024x1024"]}


@pytest.fixture(scope="module", params=MODELS)
def case(request, demo, tmp_path_factory):
    """One model: the camera, the package's calibration and the tool's."""
    model = request.param
    out = tmp_path_factory.mktemp(model)
    pairs_csv = demo / ("pairs-%s.csv" % model)
    run([need("ZELT_TOOL"), "calibrate", pairs_csv, "-o", out / "cal.bin"] + TOOL_SETUP[model])
    camera = zt.Camera.from_json(out / "cal.json")
    with zt.Instance(camera) as inst:
        cal = inst.calibrate(read_pairs(pairs_csv))
    return {"model": model, "camera": camera, "cal": cal, "tool_bin": out / "cal.bin",
            "tool_json": json.loads((out / "cal.json").read_text()), "demo": demo}


def test_calibration_bytes_equal_zelt_calibrate(case):
    assert case["cal"].data == case["tool_bin"].read_bytes()
    assert case["cal"].data == (case["demo"] / ("calibration-%s.bin" % case["model"])).read_bytes()
    assert case["cal"].model.value == case["model"]


def test_decoded_result_equals_the_tools(case):
    cal, j = case["cal"], case["tool_json"]
    if case["model"] == "pinhole":
        assert cal.pinhole._asdict() == j["pinhole"] and cal.matrix is None
    else:
        assert cal.pinhole is None
        assert bytes.fromhex(j["bytes"]) == cal.matrix.astype("<f8").tobytes()


def test_pairs_located_back_equal_the_tools(case):
    d, j = case["cal"].diagnostics, case["tool_json"]
    back = j["located_back"]
    assert [[b["pan"] / 10, b["tilt"] / 10] for b in back] == d.located.tolist()
    assert [b["error_deg"] for b in back] == [round(e, 3) for e in d.error_deg]
    assert round(d.median_deg, 3) == j["diagnostics"]["median_error_deg"]
    assert round(d.max_deg, 3) == j["diagnostics"]["max_error_deg"]


def requests(camera):
    """Points over the whole picture (edges included) and rectangles with
    both zoom rules and several dome zooms."""
    w, h = camera.picture
    out = [("point", x, y) for x in np.linspace(0, w - 1, 23).astype(int)
           for y in np.linspace(0, h - 1, 17).astype(int)]
    rng = np.random.default_rng(7)
    for _ in range(150):
        l, r = sorted(rng.integers(0, w, 2))
        t, b = sorted(rng.integers(0, h, 2))
        out.append(("rect", l, t, r, b, int(rng.choice([1, 2, 5])),
                    str(rng.choice(["forward", "reverse"]))))
    return out


def test_locations_equal_the_wrappers(case):
    inst = zt.Instance(case["camera"], calibration=case["cal"])
    reqs = requests(case["camera"])
    lines = [" ".join(str({"forward": 1, "reverse": 2}.get(v, v)) for v in q) for q in reqs]
    answers = run([need("ZELT_WRAPPER_DRIVER"), case["tool_bin"]],
                  input="\n".join(lines) + "\n").splitlines()
    assert len(answers) == len(reqs)
    got = []
    for q in reqs:
        try:
            if q[0] == "point":
                d = inst.locate(q[1:])
            else:
                d = inst.locate(q[1:5], dome_zoom=q[5], direction=q[6])
            got.append("1 %d %d %d" % d.raw)
        except zt.OutsideLensCircle as e:
            got.append("%d 0 0 0" % e.status)
    assert got == answers
    statuses = {a.split()[0] for a in answers}
    assert statuses == ({"1"} if case["model"] == "pinhole" else {"1", "-6201"})


def test_locate_many_equals_locate(case):
    inst = zt.Instance(case["camera"], calibration=case["cal"])
    pts = [q[1:] for q in requests(case["camera"]) if q[0] == "point"]
    many = inst.locate_many(pts)
    for i, p in enumerate(pts):
        try:
            d = inst.locate(p)
        except zt.OutsideLensCircle:
            assert not many.inside[i] and np.isnan(many.pan_deg[i])
            continue
        zoom = np.nan if d.zoom is None else d.zoom
        assert many.inside[i]
        assert (many.pan_deg[i], many.tilt_deg[i]) == (d.pan_deg, d.tilt_deg)
        assert many.zoom[i] == zoom or (np.isnan(zoom) and np.isnan(many.zoom[i]))


@pytest.mark.parametrize("smoothing", [False, True])
def test_tracking_equals_zelt_track(case, smoothing, tmp_path):
    model = case["model"]
    frames_csv = case["demo"] / ("frames-%s.csv" % model)
    args = [need("ZELT_TOOL"), "track", case["tool_bin"], frames_csv, "-o", tmp_path / "c.csv"]
    run(args + (["--smoothing"] if smoothing else []))
    with open(tmp_path / "c.csv", newline="") as f:
        expected = [r for r in csv.DictReader(f)]
    frames = read_frames(frames_csv, case["camera"].tracking_picture)
    assert len(frames) == len(expected) >= 100
    inst = zt.Instance(case["camera"], calibration=case["cal"])
    tracker = zt.Tracker(inst, smoothing=smoothing)
    kinds = set()
    for fr, exp in zip(frames, expected):
        boxes = fr["boxes"]
        c = tracker.frame(boxes, boxes[0][0] if len(boxes) == 1 else None, fr["dome"])
        _, pan, tilt, vx, vy, zoom = c.raw
        row = {"frame": exp["frame"], "status": str(c.status), "action": c.kind.name,
               "pan": str(pan), "tilt": str(tilt), "vx": str(vx), "vy": str(vy),
               "zoom": str(zoom)}
        assert row == exp
        assert (c.pan_deg, c.tilt_deg, c.speeds) == (pan / 10, tilt / 10, (vx / 1000, vy / 1000))
        kinds.add(c.kind)
    assert {zt.Kind.POSITION, zt.Kind.KEEP, zt.Kind.FOLLOW} <= kinds


def test_the_setup_reaches_the_library(demo):
    cam = zt.Camera.from_json(demo / "calibration-fisheye.json")
    cam = zt.Camera(cam.model, cam.picture, cam.lens, tracking_picture=(1024, 1024),
                    calibration_picture=(704, 576), zoom_list=(1, 2.5, 30),
                    settings={"hfov": 80, "zoom_mode": 4, "hcam_way": 450, "hcam_wmul": 20})
    with zt.Instance(cam) as inst:
        c = inst.config
    assert (c["cx"], c["cy"], c["cr"]) == (1024, 1024, 1000)  # pixels again
    assert (c["f1"], c["f2"], c["f3"]) == (-4453, -88750, 90000)
    assert (c["mcam_type"], c["CW"], c["CH"], c["dw_manual"]) == (4, 704, 576, 1)
    assert (c["hfov"], c["zoom_mode"], c["hcam_way"], c["hcam_wmul"]) == (80, 4, 450, 20)
    assert (c["mimg_width"], c["mimg_height"]) == (2048, 2048)
    assert "reserved24" not in c
