"""The package's results against the C++ side on the demo's data, for both
master cameras and both calibration models: the calibration bytes against
`zelt calibrate` and the demo, the decoded results and the pairs located
back against the tool's JSON, locations of points and rectangles against
the C++ wrapper (wrapper_driver.cpp), and whole tracking runs against
`zelt track`."""

import csv
import dataclasses
import json

import numpy as np
import pytest

import zeltracking as zt
from conftest import need, read_frames, read_pairs, run

CASES = [("pinhole", "colocated"), ("fisheye", "colocated"), ("pinhole", "ground-plane"),
         ("fisheye", "ground-plane")]
# The demo's setups as `zelt calibrate` options (besides --model).
TOOL_SETUP = {"pinhole": [], "fisheye": ["--size", "2048x2048", "--lens", "1024,1024,1000",
                                         "--tracking-size", "1024x1024"]}
# The tool's words for the ground-plane record's flags.
FLAG_WORDS = {zt.GroundFlags.LEVEL: "plane-taken-level",
              zt.GroundFlags.FOCAL_ASSUMED: "focal-length-assumed"}


def demo_name(model, cali_model):
    """The demo's name of a camera and model: pinhole, pinhole-ground-plane..."""
    return model if cali_model == "colocated" else model + "-" + cali_model


@pytest.fixture(scope="module", params=CASES, ids=lambda c: demo_name(*c))
def case(request, demo, tmp_path_factory):
    """One camera and calibration model: the camera (from the tool's JSON),
    the package's calibration and the tool's."""
    model, cali_model = request.param
    name = demo_name(model, cali_model)
    out = tmp_path_factory.mktemp(name)
    pairs_csv = demo / ("pairs-%s.csv" % model)
    run([need("ZELT_TOOL"), "calibrate", pairs_csv, "-o", out / "cal.bin",
         "--model", model + "," + cali_model] + TOOL_SETUP[model])
    camera = zt.Camera.from_json(out / "cal.json")
    with zt.Instance(camera) as inst:
        cal = inst.calibrate(read_pairs(pairs_csv))
    return {"model": model, "cali_model": cali_model, "name": name, "camera": camera,
            "cal": cal, "tool_bin": out / "cal.bin",
            "tool_json": json.loads((out / "cal.json").read_text()), "demo": demo}


def test_calibration_bytes_equal_zelt_calibrate(case):
    assert case["cal"].data == case["tool_bin"].read_bytes()
    assert case["cal"].data == (case["demo"] / ("calibration-%s.bin" % case["name"])).read_bytes()
    assert case["camera"].calibration_model.value == case["cali_model"]
    assert case["cal"].model.value == case["model"]
    assert case["cal"].calibration_model.value == case["cali_model"]
    stored = zt.Calibration.from_bytes(case["tool_bin"].read_bytes())
    assert (stored.model, stored.calibration_model) == (case["cal"].model,
                                                        case["cal"].calibration_model)


def ground_json(g):
    """A GroundPlane as the zelt tool writes the record into its JSON."""
    j = {"camera": g.camera.value, "pairs": g.pairs, "rms_deg": g.rms_deg, "max_deg": g.max_deg,
         "flags": [w for f, w in FLAG_WORDS.items() if f in g.flags],
         "h": g.homography.tolist(), "normal": g.normal.tolist(),
         "dome_to_master": g.dome_to_master.tolist()}
    if g.camera == zt.Model.PINHOLE:
        j.update(fx=g.fx, fy=g.fy, u0=g.u0, v0=g.v0)
    else:
        assert (g.fx, g.fy, g.u0, g.v0) == (None,) * 4
    return j


def test_decoded_result_equals_the_tools(case):
    cal, j = case["cal"], case["tool_json"]
    assert j["calibration_model"] == case["cali_model"]
    if case["cali_model"] == "ground-plane":
        assert cal.pinhole is None and cal.matrix is None
        assert ground_json(cal.ground_plane) == j["ground_plane"]
        assert cal.ground_plane.homography.shape == (3, 3)
    elif case["model"] == "pinhole":
        assert cal.pinhole._asdict() == j["pinhole"] and cal.matrix is None
        assert cal.ground_plane is None
    else:
        assert cal.pinhole is None and cal.ground_plane is None
        assert bytes.fromhex(j["bytes"]) == cal.matrix.astype("<f8").tobytes()


@pytest.mark.parametrize("model", ["pinhole", "fisheye"])
def test_ground_plane_flags(tmp_path, model):
    """A dome at the master camera: the plane taken level (the flag as the
    tool reads it); the other flag set by hand."""
    run([need("ZELT_TOOL"), "demo", "-q", "--colocated", "--model", "ground-plane"],
        cwd=tmp_path)
    name = tmp_path / "zelt-demo" / ("calibration-%s-ground-plane" % model)
    data = bytearray(name.with_suffix(".bin").read_bytes())
    g = zt.Calibration(data).ground_plane
    assert g.flags == zt.GroundFlags.LEVEL
    assert ground_json(g) == json.loads(name.with_suffix(".json").read_text())["ground_plane"]
    data[24] = 3  # flags, the low byte
    assert zt.Calibration(data).ground_plane.flags == (zt.GroundFlags.LEVEL
                                                      | zt.GroundFlags.FOCAL_ASSUMED)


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


def test_a_result_serves_an_instance_of_the_other_model(case):
    """Locations take a result of either model, whatever the instance fits."""
    other = {"colocated": "ground-plane", "ground-plane": "colocated"}[case["cali_model"]]
    cam = dataclasses.replace(case["camera"], calibration_model=other)
    points = [q[1:] for q in requests(case["camera"]) if q[0] == "point"]
    with zt.Instance(cam, calibration=case["cal"]) as a, \
            zt.Instance(case["camera"], calibration=case["cal"]) as b:
        for x, y in zip(a.locate_many(points), b.locate_many(points)):
            np.testing.assert_array_equal(x, y)


@pytest.mark.parametrize("smoothing", [False, True])
def test_tracking_equals_zelt_track(case, smoothing, tmp_path):
    frames_csv = case["demo"] / ("frames-%s.csv" % case["name"])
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
