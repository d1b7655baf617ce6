"""Refusals: wrong arrays and values refused by the package with a message
that names the argument; the library's refusals raised as their exceptions
with their reason; an instance that is closed, or called from its own trace
output; and the library not found."""

import logging
import re
import shutil
import struct
import subprocess
import threading

import numpy as np
import pytest

import zeltracking as zt
from conftest import PYTHON, need, read_pairs, run


@pytest.fixture(scope="module")
def pairs(demo):
    return read_pairs(demo / "pairs-pinhole.csv")


@pytest.fixture
def inst(pairs):
    with zt.Instance() as i:
        i.calibrate(pairs)
        yield i


GOOD_BOX = [1, 100, 100, 150, 200]


@pytest.mark.parametrize("call, arg, message", [
    # shape
    ("calibrate", np.zeros((5, 3)), r"pairs: expected shape \(N, 4\).*x, y, pan_deg, tilt_deg; "
                                    r"got shape \(5, 3\)"),
    ("calibrate", np.zeros(4), r"pairs: expected shape \(N, 4\).*got shape \(4,\)"),
    ("calibrate", np.zeros((2, 2, 4)), r"pairs: expected shape .*got shape \(2, 2, 4\)"),
    ("locate_many", np.zeros((3, 4)), r"points: expected shape \(N, 2\).*got shape \(3, 4\)"),
    ("frame", np.zeros((2, 4)), r"boxes: expected shape \(N, 5\).*id, left, top, right, bottom"),
    # dtype
    ("calibrate", np.array([["1", "2", "3", "4"]]), r"pairs: expected an integer or "
                                                    r"floating-point array.*dtype <U1"),
    ("calibrate", np.ones((2, 4), dtype=bool), r"pairs: expected an integer .*dtype bool"),
    ("calibrate", np.ones((2, 4), dtype=complex), r"dtype complex128"),
    ("locate_many", [[1, None]], r"points: expected an integer .*dtype object"),
    ("frame", np.ones((1, 5), dtype=np.float16) * np.inf, r"boxes\[0\] id: expected a finite"),
    # rows
    ("calibrate", np.zeros((0, 4)), r"pairs: expected at least 1 rows, got 0"),
    ("calibrate", np.full((101, 4), 10.0), r"pairs: expected at most 100 rows, got 101"),
    ("frame", [GOOD_BOX[:1] + [i, 0, i + 1, 1] for i in range(65)],
     r"boxes: expected at most 64 rows, got 65"),
    # values
    ("calibrate", [[1920, 5, 0, 10]], r"pairs\[0\] x: must be in 0..1919 pixels, got 1920"),
    ("calibrate", [[5, -1, 0, 10]], r"pairs\[0\] y: must be in 0..1079 pixels, got -1"),
    ("calibrate", [[5, 5, 360.5, 10]], r"pairs\[0\] pan_deg: must be in 0..360 degrees"),
    ("calibrate", [[5, 5, 10, np.nan]], r"pairs\[0\] tilt_deg: expected a finite number"),
    ("frame", [GOOD_BOX, [2.5, 0, 0, 1, 1]], r"boxes\[1\] id: expected a whole number"),
    ("frame", [GOOD_BOX, GOOD_BOX], r"boxes: id 1 appears more than once"),
    ("frame", [[1, 50, 10, 40, 20]], r"boxes\[0\]: the box is inverted"),
    ("frame", [[1, 0, 0, 1e6, 1]], r"boxes\[0\] right: 1000000 pixels lies beyond"),
])
def test_bad_arrays_are_refused_with_a_message(inst, call, arg, message):
    fn = zt.Tracker(inst).frame if call == "frame" else getattr(inst, call)
    with pytest.raises(zt.InvalidInput, match=message) as e:
        fn(arg)
    assert e.value.status is None  # the package's own check, before the library


@pytest.mark.parametrize("where, kw, message", [
    ((1, 2, 3), {}, r"where: expected a point \(x, y\) or a rectangle"),
    (5, {}, r"where: expected a point"),
    ((1920, 5), {}, r"where\[0\] \(x\): must be in 0..1919 pixels, got 1920"),
    ((5.0, float("inf")), {}, r"where\[1\] \(y\): expected a finite number"),
    (("5", 5), {}, r"where\[0\] \(x\): expected a number, got str"),
    ((True, 5), {}, r"expected a number, got a boolean"),
    ((10, 10, 5, 20), {}, r"where: the rectangle is inverted"),
    ((1, 1, 5, 5), {"dome_zoom": 0}, r"dome_zoom: must be in 1..1000"),
    ((1, 1, 5, 5), {"direction": "up"}, r"direction: expected \"forward\" or \"reverse\""),
])
def test_bad_locations_are_refused(inst, where, kw, message):
    with pytest.raises(zt.InvalidInput, match=message):
        inst.locate(where, **kw)


@pytest.mark.parametrize("kw, message", [
    ({"model": "wide"}, r"model: expected one of 'pinhole', 'fisheye'"),
    ({"model": "fisheye"}, r"lens: a fisheye camera needs its lens circle"),
    ({"lens": zt.Lens(10, 10, 5)}, r"lens: only a fisheye camera has a lens circle"),
    ({"picture": (0, 1080)}, r"picture\[0\]: must be in 1..8192 pixels, got 0"),
    ({"picture": 1920}, r"picture: expected \(width, height\)"),
    ({"zoom_list": ()}, r"zoom_list: expected at least one"),
    ({"zoom_list": (1, 0)}, r"zoom_list\[1\]: must be in 0.1..1000"),
    ({"settings": {"cx": 3}}, r"settings: 'cx' is not one of zoom_mode, hcam_way"),
    ({"calibration_model": "plane"}, r"calibration_model: expected one of 'colocated', "
                                     r"'ground-plane', got 'plane'"),
])
def test_bad_cameras_are_refused(kw, message):
    with pytest.raises(zt.InvalidInput, match=message):
        zt.Camera(**kw)


@pytest.mark.parametrize("setup, message", [
    ([1], r"setup: expected a JSON object"),
    ({"setup": {"model": "fisheye", "lens": {"cx": 1}}}, r"setup: 'cy' is missing"),
    ({"setup": {"master_picture": 5}}, r"setup: a member of the wrong type"),
    ({"model": "pinhole", "master_picture": [0, 480]}, r"picture\[0\]: must be in 1..8192"),
    ({"setup": {"calibration_model": "ground"}}, r"calibration_model: expected one of"),
])
def test_bad_setups_are_refused(setup, message):
    with pytest.raises(zt.InvalidInput, match=message):
        zt.Camera.from_json(setup)


def test_rejected_fit_and_the_fallback_interpolation(inst, pairs):
    good = inst.calibration
    crossed = pairs.copy()
    crossed[:, 2] = crossed[::-1, 2]  # pans no longer fall toward +x
    with pytest.raises(zt.CalibrationRejected, match=r"rejected the calibration fit "
                       r"\(status -6101\)") as e:
        inst.calibrate(crossed)
    assert e.value.status == -6101 and inst.calibration is good
    # The instance now interpolates between the rejected pairs, which span no
    # usable box: the library refuses, and the message says why.
    with pytest.raises(zt.LibraryRefused, match=r"status -1\): Locate: the interpolation "
                       r"after a rejected calibration needs pans falling toward \+x") as e:
        inst.locate((960, 540))
    assert e.value.status == -1 and e.value.reason in str(e.value)
    # Pairs that do span a box (tilts skewed so that no camera fits them)
    # are interpolated; an accepted fit switches the instance back.
    skewed = pairs.copy()
    skewed[:, 3] += np.linspace(0, 30, len(pairs))
    with pytest.raises(zt.CalibrationRejected):
        inst.calibrate(skewed)
    assert inst.locate((960, 540)).raw == (183, 404, 10)
    inst.calibrate(pairs)
    assert inst.locate((960, 540)).raw == (50, 286, 10)


def test_fisheye_point_outside_the_lens_circle(demo):
    cam = zt.Camera.from_json(demo / "calibration-fisheye.json")
    cal = zt.Calibration.load(demo / "calibration-fisheye.bin")
    with zt.Instance(cam, calibration=cal) as inst:
        with pytest.raises(zt.OutsideLensCircle, match=r"outside the fisheye lens circle "
                           r"\(status -6201\)") as e:
            inst.locate((0, 0))
        assert e.value.status == -6201
        assert re.match(r"Locate: the centre \(0, 0\) lies outside the lens circle \(\d+, \d+\) "
                        r"of radius \d+, pixels$", e.value.reason)
        assert inst.locate((1024, 1024)).tilt_deg > 80


def test_calibrations_that_cannot_serve_are_refused(demo, inst):
    fisheye = zt.Calibration.load(demo / "calibration-fisheye.bin")
    assert fisheye.model is zt.Model.FISHEYE
    with pytest.raises(zt.InvalidInput, match=r"belongs to a fisheye master camera, the "
                       r"instance's camera is pinhole"):
        inst.calibration = fisheye
    with pytest.raises(zt.InvalidInput, match=r"a result holds 24 \(pinhole\), 72 "
                       r"\(fisheye\) or 200 \(ground plane\) bytes, got 23"):
        zt.Calibration(bytes(23))
    with pytest.raises(zt.InvalidInput, match=r"a fisheye result holds 72 bytes \(or 200, "
                       r"ground plane\), got 24"):
        zt.Calibration(bytes(24), "fisheye")
    with pytest.raises(zt.InvalidInput, match=r"the ground-plane result was made for a pinhole "
                       r"master camera, not a fisheye one"):
        zt.Calibration.load(demo / "calibration-pinhole-ground-plane.bin", "fisheye")
    with pytest.raises(zt.InvalidInput, match=r"focal length of 0"):
        inst.calibration = zt.Calibration(bytes(24))
    nan = zt.Calibration(np.full(9, np.nan).tobytes())
    with zt.Instance(zt.Camera.from_json(demo / "calibration-fisheye.json")) as fe:
        with pytest.raises(zt.InvalidInput, match=r"matrix has an entry that is not finite"):
            fe.calibration = nan
        with pytest.raises(zt.InvalidInput, match=r"cannot be a direction matrix: the "
                           r"root-sum-square of its entries is 0, outside 1/256 .. 2\^60"):
            fe.calibration = zt.Calibration(bytes(72))
        with pytest.raises(zt.InvalidInput, match=r"no calibration: calibrate\(\) first"):
            fe.locate((1000, 1000))
        with pytest.raises(zt.InvalidInput, match=r"no calibration"):
            zt.Tracker(fe).frame([GOOD_BOX], 1)


def three_pairs(p, camera):
    return p[:3]


def one_row(p, camera):
    """Every point moved onto the picture's middle row (through a fisheye's
    lens centre): points on one line of the ground."""
    p[:, 1] = camera.picture[1] // 2
    return p


def tilted(p, camera):
    """Every fourth pair's tilt 3 degrees off."""
    p[::4, 3] += 3
    return p


@pytest.mark.parametrize("model", ["pinhole", "fisheye"])
@pytest.mark.parametrize("edit, error, status, message", [
    (three_pairs, zt.PlaneNotDetermined, -6102,
     r"the pairs determine no ground plane \(status -6102\): the ground-plane fit needs at "
     r"least 4 pairs at different points, not all on one line"),
    (one_row, zt.PlaneNotDetermined, -6102, r"determine no ground plane \(status -6102\)"),
    (tilted, zt.ResidualsTooLarge, -6103,
     r"the library rejected the ground-plane fit \(status -6103\): the pairs' pointing "
     r"errors exceed 0.75 degrees root mean square or 2 degrees for one pair"),
], ids=["3 pairs", "one line", "3 degrees off"])
def test_ground_plane_refusals(demo, model, edit, error, status, message):
    camera = zt.Camera.from_json(demo / ("calibration-%s-ground-plane.json" % model))
    pairs = read_pairs(demo / ("pairs-%s.csv" % model))
    with zt.Instance(camera) as inst:
        good = inst.calibrate(pairs)
        with pytest.raises(error, match=message) as e:
            inst.calibrate(edit(pairs.copy(), camera))
        assert isinstance(e.value, zt.CalibrationRejected) and e.value.status == status
        assert re.match(r"Cali: the (pairs determine no ground plane: |ground-plane fit's .*"
                        r"pointing error)", e.value.reason), e.value.reason
        assert inst.calibration is good  # the refusal leaves the instance's result
        with zt.Instance(camera, calibration=good) as fresh:
            assert inst.locate((700, 700)) == fresh.locate((700, 700))


def poke(data, offset, fmt, value):
    out = bytearray(data)
    struct.pack_into(fmt, out, offset, value)
    return bytes(out)


# Ground-plane records the library refuses at every location (-1), each
# edited from the demo's pinhole record: (edit, the package's message, when
# the package refuses it: on reading the bytes, or on setting it).
BAD_GROUND_RECORDS = [
    (lambda d: poke(d, 8, "4s", b"ZGPX"), r"200 bytes that are not a ground-plane result: "
     r"its marker, tag 'ZGPL' or version 1 is not this library's", "read"),
    (lambda d: poke(d, 4, "<I", 0), r"not a ground-plane result", "read"),  # marker
    (lambda d: poke(d, 12, "<i", 2), r"not a ground-plane result", "read"),  # version
    (lambda d: poke(d, 16, "<i", 7), r"the ground-plane result names camera 7 \(0 for an "
     r"ordinary lens, 4 for a fisheye\)", "read"),
    (lambda d: poke(d, 128, "<d", float("nan")), r"the ground-plane result has an entry that "
     r"is not finite", "set"),  # normal[1]
    (lambda d: poke(d, 168, "<d", 0.0), r"the ground-plane result's focal length is not "
     r"positive \(fx 0.0, fy 1476.9", "set"),
    (lambda d: poke(d, 16, "<i", 4), r"the result belongs to a fisheye master camera, the "
     r"instance's camera is pinhole", "set"),  # made for a fisheye
]


@pytest.mark.parametrize("edit, message, when", BAD_GROUND_RECORDS,
                         ids=["tag", "marker", "version", "camera 7", "NaN", "fx 0", "fisheye"])
def test_ground_plane_results_that_cannot_serve_are_refused(demo, tmp_path, edit, message,
                                                            when):
    stem = demo / "calibration-pinhole-ground-plane"
    data = edit(stem.with_suffix(".bin").read_bytes())
    # The library refuses the record (through the C++ wrapper) ...
    (tmp_path / "bad.bin").write_bytes(data)
    shutil.copy(stem.with_suffix(".json"), tmp_path / "bad.json")
    assert run([need("ZELT_WRAPPER_DRIVER"), tmp_path / "bad.bin"],
               input="point 960 540\n") == "-1 0 0 0\n"
    # ... and the package refuses it first, saying why.
    if when == "read":
        with pytest.raises(zt.InvalidInput, match=message):
            zt.Calibration(data)
    else:
        cal = zt.Calibration(data)
        with pytest.raises(zt.InvalidInput, match=message):
            zt.Instance(zt.Camera.from_json(stem.with_suffix(".json")), calibration=cal)


def test_closed_instance(pairs):
    inst = zt.Instance()
    with inst:
        inst.calibrate(pairs)
    assert inst.closed
    for call in (lambda: inst.locate((1, 1)), lambda: inst.calibrate(pairs),
                 lambda: zt.Tracker(inst).frame([GOOD_BOX], 1), lambda: inst.config):
        with pytest.raises(zt.InstanceClosed, match="the instance is closed"):
            call()


def test_a_call_from_the_instances_own_trace_output_is_refused(pairs):
    caught, holder = [], []

    class CallsBack(logging.Handler):
        def emit(self, record):
            if holder:  # from the first call after Init on
                try:
                    holder[0].config  # a GetConfig call
                except zt.ZeltError as e:
                    caught.append(str(e))

    log = logging.getLogger("test.reentry")
    log.setLevel(logging.DEBUG)
    log.propagate = False
    handler = CallsBack()
    log.addHandler(handler)
    try:
        holder.append(zt.Instance(trace=log))
        holder[0].calibrate(pairs)
    finally:
        log.removeHandler(handler)
    assert caught and all("called from its own trace output" in c for c in caught)


def test_threads_share_an_instance_safely(inst):
    points = [(x, y) for x in range(0, 1920, 97) for y in range(0, 1080, 71)]
    expected = [inst.locate(p) for p in points]
    results = {}

    def worker(k):
        results[k] = [inst.locate(p) for p in points for _ in range(3)][::3]

    threads = [threading.Thread(target=worker, args=(k,)) for k in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert all(results[k] == expected for k in range(4))


@pytest.mark.parametrize("library, message", [
    ("/nonexistent/libzeltracking.so", r"ZELTRACKING_LIBRARY names '/nonexistent/"
                                       r"libzeltracking.so', which cannot be loaded"),
    ("libm.so.6", r"libm.so.6 is not the ZELTracking library"),
])
def test_library_not_found(python_env, library, message):
    python_env["ZELTRACKING_LIBRARY"] = library
    code = ("import zeltracking as zt\n"
            "try:\n    zt.Instance()\n"
            "except zt.LibraryNotFound as e:\n    print(e)\n")
    out = subprocess.run([PYTHON, "-c", code], env=python_env, capture_output=True,
                         text=True, check=True).stdout
    assert re.search(message, out), out


def test_library_reason_of_a_call_naming_no_instance():
    """The thread's reason, for a call that names no instance."""
    from zeltracking import _library, errors
    lib = _library.library()
    assert lib.KORAM_TRACK_FS_CalMemSize(None) == -1
    assert errors.library_reason(lib, None) == "CalMemSize: param is null"
