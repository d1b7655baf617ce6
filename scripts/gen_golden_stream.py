#!/usr/bin/env python3
"""Writes tests/golden/stream.txt: the calls that the golden-output check
replays on every target (tests/golden/golden_driver.cpp). Deterministic: the
same file every run. scripts/update_golden.sh regenerates it together with
the expected output."""
import math
import os
import random

rng = random.Random(14)
out = []


def emit(*words):
    out.append(" ".join(str(w) for w in words))


def lst(v):
    return ",".join(str(x) for x in v) if v else "-"


def rect_list(rs):
    return ";".join("%d,%d,%d,%d" % r for r in rs) if rs else "-"


ZOOM = [10, 20, 30, 40, 50, 60, 80, 100, 120, 150, 200]


def start():
    emit("init", 1920, 1080, 1920, 1080, 352, 288, lst(ZOOM))
    # The example host's configuration.
    emit("set", "cx=4096", "cy=4096", "cr=4096", "dw_manual=0", "dw_type=2", "mcam_type=1")
    emit("getconfig")


def locations(n, w, h, inside=None):
    """n locations: points and rectangles, every zoom rule."""
    for k in range(n):
        if k % 250 == 0:
            emit("set", "zoom_mode=%d" % (1, 2, 4, 1)[(k // 250) % 4])
        if inside and rng.random() < 0.9:
            x, y = inside()
        else:
            x, y = rng.randint(0, 8191), rng.randint(0, 8191)
        if rng.random() < 0.5:
            l, t, r, b = x, y, x, y
        else:
            dx, dy = rng.randint(1, 900), rng.randint(1, 900)
            l, t, r, b = x, y, min(8191, x + dx), min(8191, y + dy)
        emit("locate", l, t, r, b, w, h, rng.randint(1, 20), rng.choice((1, 2)))


# ------------------------------------------------------------ pinhole model
emit("# pinhole master camera: the example host's calibration and locations")
start()
emit("set", "dw_manual=1", "mcam_type=1", "CW=1280", "CH=960", "mimg_width=1920",
     "mimg_height=1080", "himg_width=1920", "himg_height=1080")
PIN = ([1903, 6294, 2326, 5871, 4096, 3072, 5018, 2748],
       [2777, 2777, 5871, 5871, 4096, 3399, 4908, 5447],
       [2600, 2200, 2600, 2200, 2400, 2500, 2300, 2550],
       [200, 200, 400, 400, 300, 250, 350, 380])
emit("cali", 1920, 1080, *map(lst, PIN))
for l, t, r, b in ((4096, 4096, 4096, 4096), (1903, 2777, 1903, 2777), (3000, 3000, 5000, 5000)):
    emit("locate", l, t, r, b, 1920, 1080, 1, 1)
emit("# pinhole: 1200 locations")
locations(1200, 1920, 1080)
emit("# pinhole: calibrations of noisy pairs, some rejected (locations then interpolate)")
for c in range(6):
    n = rng.randint(3, 10)
    px = [rng.randint(500, 7700) for _ in range(n)]
    py = [rng.randint(500, 7700) for _ in range(n)]
    ax = [2400 - (x - 4096) * 600 // 8192 + rng.randint(-40 * c, 40 * c) for x in px]
    ay = [300 + (y - 4096) * 300 // 8192 + rng.randint(-20 * c, 20 * c) for y in py]
    emit("cali", 1920, 1080, lst(px), lst(py), lst(ax), lst(ay))
    locations(60, 1920, 1080)

# ------------------------------------------------------------ fisheye model
emit("# fisheye master camera: the example host's calibration and locations")
start()
emit("set", "mcam_type=4", "mimg_width=2048", "mimg_height=2048", "cx=4096", "cy=4096",
     "cr=4000", "f1=0", "f2=-90000", "f3=90000", "zoom_mode=1")
FISH = ([4096, 6096, 2096, 4096, 5200, 3200, 4800, 3600],
        [6096, 4096, 4096, 2096, 5200, 5000, 2800, 3600],
        [0, 900, 2700, 1800, 450, 3153, 1515, 2250],
        [450, 450, 450, 450, 548, 613, 568, 742])
emit("cali", 2048, 2048, *map(lst, FISH))
# The first of these came out at tilt 450 with one platform's math library
# and 449 with another's: a value next to a rounding boundary.
for l, t, r, b in ((4096, 6096, 4096, 6096), (5600, 4000, 6000, 4400), (4096, 8190, 4096, 8190)):
    emit("locate", l, t, r, b, 1920, 1080, 1, 1)


def in_circle():
    while True:
        x, y = rng.randint(0, 8191), rng.randint(0, 8191)
        if (x - 4096) ** 2 + (y - 4096) ** 2 <= 4000 ** 2:
            return x, y


emit("# fisheye: the lens circle again, now in the 2048 x 2048 picture")
emit("set", "cx=4096", "cy=4096", "cr=4000")
emit("# fisheye: 1200 locations, most inside the lens circle")
locations(1200, 2048, 2048, in_circle)
emit("# fisheye: calibrations of noisy pairs")
for c in range(4):
    px, py, ax, ay = (list(v) for v in FISH)
    ax = [(a + rng.randint(-30, 30)) % 3600 for a in ax]
    ay = [a + rng.randint(-30, 30) for a in ay]
    emit("cali", 2048, 2048, lst(px), lst(py), lst(ax), lst(ay))
    locations(60, 2048, 2048, in_circle)
emit("# fisheye: a lens with a curved radius law")
emit("set", "f1=-4453", "f2=-88750", "f3=90000")
emit("cali", 2048, 2048, *map(lst, FISH))
locations(100, 2048, 2048, in_circle)

# ------------------------------------------------------------ tracking
emit("# tracking with the pinhole calibration: one object, history, smoothing off and on")
start()
emit("set", "dw_manual=1", "mcam_type=1", "CW=1280", "CH=960", "mimg_width=1920",
     "mimg_height=1080", "himg_width=1920", "himg_height=1080")
emit("cali", 1920, 1080, *map(lst, PIN))


def track_run(frames, smooth, speed, objects=1, size=(1920, 1080, 352, 288)):
    cur_ax, cur_ay, cur_mul = 2400, 300, 10
    hist = []
    for f in range(frames):
        x = 150 + speed[0] * f
        y = 400 + speed[1] * f + (f % 5)
        r = (x, y, x + 60, y + 110)
        hist.insert(0, r)
        hist = hist[:30]
        ids = [7]
        rs = [r]
        for o in range(1, objects):
            ids.append(7 + 5 * o)
            ox = 900 - 9 * f + 40 * o
            rs.append((ox, 200 + 30 * o, ox + 50, 280 + 30 * o))
        # The dome as the host reads it: lagging behind, a scripted path.
        cur_ax = (cur_ax - speed[0] // 2 + 3600) % 3600
        cur_ay = max(0, min(900, cur_ay + (speed[1] + 1) // 2))
        cur_mul = ZOOM[(f // 10) % 4]
        emit("track", *size, cur_ax, cur_ay, cur_mul, smooth,
             0 if objects == 1 else 1, lst(ids), rect_list(rs),
             rect_list(hist if objects == 1 else []))


track_run(80, 0, (8, 2))
track_run(80, 1, (8, 2))
track_run(80, 1, (-11, 3))
emit("# tracking: several objects, the second followed; a frame without objects")
track_run(40, 0, (6, 1), objects=3)
emit("track", 1920, 1080, 352, 288, 2400, 300, 10, 0, 0, "-", "-", "-")
track_run(40, 1, (6, 1), objects=3)

emit("# tracking with the fisheye calibration: one object, smoothing off and on, several objects")
start()
emit("set", "mcam_type=4", "mimg_width=2048", "mimg_height=2048", "cx=4096", "cy=4096",
     "cr=4000", "f1=0", "f2=-90000", "f3=90000", "zoom_mode=2")
emit("cali", 2048, 2048, *map(lst, FISH))
FS = (2048, 2048, 352, 288)
track_run(80, 0, (8, 2), size=FS)
track_run(80, 1, (8, 2), size=FS)
track_run(80, 1, (-11, 3), size=FS)
track_run(40, 0, (6, 1), objects=3, size=FS)
track_run(40, 1, (6, 1), objects=3, size=FS)

# ------------------------------------------------------------ ground plane
# Pairs of a scene with the dome beside the master camera (x east, y north,
# z up, metres; the dome's pan counterclockwise from its heading): whole
# master pixels, the dome angles toward their ground points in tenths.


def dome_angles(dome, heading, g):
    v = [g[k] - dome[k] for k in range(3)]
    pan = (math.degrees(math.atan2(v[1], v[0])) - heading) % 360.0
    tilt = math.degrees(math.atan2(-v[2], math.hypot(v[0], v[1])))
    return int(round(pan * 10)) % 3600, int(round(tilt * 10))


def on_ground(cam, ray):
    k = -cam[2] / ray[2]
    return [cam[k2] + k * ray[k2] for k2 in range(3)]


def q8192(px, size):
    return (px * 8192 + size - 1) // size


def pinhole_pairs(offset, cols=6, rows=4):
    cam, f, p = (0.0, 0.0, 6.0), 960 / math.tan(math.radians(30)), math.radians(30)
    dome = [cam[k] + offset[k] for k in range(3)]
    pairs = ([], [], [], [])
    for r in range(rows):
        for c in range(cols):
            px = int(1920 * (0.08 + 0.84 * c / (cols - 1))) // 3 * 3
            py = int(1080 * (0.35 + 0.6 * r / (rows - 1))) // 9 * 9
            x, y = (px - 960) / f, (py - 540) / f
            ray = (x, math.cos(p) - y * math.sin(p), -math.sin(p) - y * math.cos(p))
            pan, tilt = dome_angles(dome, 85, on_ground(cam, ray))
            for v, w in zip(pairs, (q8192(px, 1920), q8192(py, 1080), pan, tilt)):
                v.append(w)
    return pairs


def fisheye_pairs(offset):
    cam = (0.0, 0.0, 4.0)
    dome = [cam[k] + offset[k] for k in range(3)]
    pairs = ([], [], [], [])
    for ring, t in enumerate((0.3, 0.55, 0.8)):
        for j in range(8):
            a = 2 * math.pi * (j + 0.5 * ring) / 8
            px, py = round(1024 + 1000 * t * math.sin(a)), round(1024 + 1000 * t * math.cos(a))
            dx, dy = px - 1024, py - 1024
            # The linear lens: 90 degrees down at the centre, level at the rim.
            dep = math.radians(90 * (1 - math.hypot(dx, dy) / 1000))
            b = math.atan2(dx, dy)
            ray = (math.cos(dep) * math.sin(b), -math.cos(dep) * math.cos(b), -math.sin(dep))
            pan, tilt = dome_angles(dome, 30, on_ground(cam, ray))
            for v, w in zip(pairs, (q8192(px, 2048), q8192(py, 2048), pan, tilt)):
                v.append(w)
    return pairs


emit("# ground plane, pinhole master camera: the dome 2 m away; the model's choice, refusals")
start()
emit("set", "dw_manual=1", "mcam_type=1", "CW=1280", "CH=960", "mimg_width=1920",
     "mimg_height=1080", "himg_width=1920", "himg_height=1080")
emit("model", 2)
emit("model", 1)
GP_PIN = pinhole_pairs((2.0, 1.0, -0.5))
emit("cali", 1920, 1080, *(lst(v[:3]) for v in GP_PIN))
emit("cali", 1920, 1080, *(lst(v[:12]) for v in (GP_PIN[0], GP_PIN[1], GP_PIN[3], GP_PIN[2])))
emit("cali", 1920, 1080, *map(lst, GP_PIN))
emit("# ground plane, pinhole: 300 locations, then tracking with smoothing off and on")
locations(300, 1920, 1080)
track_run(80, 0, (8, 2))
track_run(80, 1, (-11, 3))
track_run(40, 1, (6, 1), objects=3)
emit("# ground plane, pinhole: back to the colocated model, then the dome 5 m away")
emit("model", 0)
emit("cali", 1920, 1080, *map(lst, PIN))
emit("model", 1)
emit("cali", 1920, 1080, *map(lst, pinhole_pairs((5.0, 0.0, 0.0))))
locations(100, 1920, 1080)

emit("# ground plane, fisheye master camera: the pinhole's record refused, then the dome 2 m away")
start()
emit("set", "mcam_type=4", "mimg_width=2048", "mimg_height=2048", "cx=4096", "cy=4096",
     "cr=4000", "f1=0", "f2=-90000", "f3=90000", "zoom_mode=1")
emit("locate", 4096, 6096, 4096, 6096, 2048, 2048, 1, 1)
emit("model", 1)
GP_FISH = fisheye_pairs((2.0, 1.0, -0.5))
emit("cali", 2048, 2048, *map(lst, GP_FISH))
emit("# ground plane, fisheye: 300 locations, then tracking")
locations(300, 2048, 2048, in_circle)
emit("set", "zoom_mode=2")
track_run(80, 0, (8, 2), size=FS)
track_run(80, 1, (-11, 3), size=FS)
track_run(40, 1, (6, 1), objects=3, size=FS)
emit("# ground plane, fisheye: the dome 5 m away, and a curved radius law")
emit("cali", 2048, 2048, *map(lst, fisheye_pairs((5.0, 0.0, 0.0))))
locations(100, 2048, 2048, in_circle)
emit("set", "f1=-4453", "f2=-88750", "f3=90000")
emit("cali", 2048, 2048, *map(lst, fisheye_pairs((5.0, 0.0, 0.0))))
locations(60, 2048, 2048, in_circle)

emit("# fisheye tracking with the dome's own field of view (54.1 degrees), both models")
start()
emit("set", "mcam_type=4", "mimg_width=2048", "mimg_height=2048", "cx=4096", "cy=4096",
     "cr=4000", "f1=0", "f2=-90000", "f3=90000", "zoom_mode=2", "hfov=541")
emit("cali", 2048, 2048, *map(lst, FISH))
track_run(80, 0, (8, 2), size=FS)
track_run(40, 1, (6, 1), objects=3, size=FS)
emit("model", 1)
emit("cali", 2048, 2048, *map(lst, GP_FISH))
track_run(80, 1, (8, 2), size=FS)

here = os.path.dirname(os.path.abspath(__file__))
path = os.path.join(here, "..", "tests", "golden", "stream.txt")
with open(path, "w") as f:
    f.write("\n".join(out) + "\n")
print("wrote %s: %d lines" % (os.path.normpath(path), len(out)))
