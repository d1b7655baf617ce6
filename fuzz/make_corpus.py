#!/usr/bin/env python3
"""Writes the seed corpus of the call fuzzer (fuzz/corpus/) in the input
format that fuzz_calls.cpp decodes: meaningful sessions (pinhole and fisheye
calibration, location, tracking frames) and a few refusals, each a small
file the fuzzer mutates from.

Usage: fuzz/make_corpus.py [output folder]   (default: fuzz/corpus)
"""
import math
import os
import struct
import sys

OP_SET, OP_PATCH, OP_CALI, OP_LOCATE, OP_TRACK, OP_GET, OP_REINIT = range(7)
ZOOM = [10, 20, 30, 40, 50, 60, 80, 100, 120, 150, 200]


def u8(v):
    return struct.pack("<B", v & 0xFF)


def i16(v):
    return struct.pack("<h", v)


def i32(v):
    return struct.pack("<i", v)


def count(v):
    return u8(v) if 0 <= v < 0x80 else u8(0xFF) + i32(v)


def header(misalign=0, zoom=ZOOM, mw=1920, mh=1080, hw=1920, hh=1080, tw=352, th=288):
    b = u8(misalign) + u8(len(zoom) - 1)
    b += b"".join(i32(z) for z in zoom)
    return b + b"".join(i32(v) for v in (mw, mh, hw, hh, tw, th))


def patch(words):
    """GetConfig, change {index: value}, SetConfig."""
    b = u8(OP_PATCH) + u8(len(words))
    for at, v in words.items():
        b += u8(at) + count(v)
    return b


FISHEYE = {22: 4, 15: 4096, 16: 4096, 17: 4096}  # mcam_type 4, lens circle


def cali(pairs, nulls=0, mw=1920, mh=1080, n=None):
    n = len(pairs) if n is None else n
    b = u8(OP_CALI) + count(n) + u8(nulls) + i32(mw) + i32(mh) + i32(7)
    for k in range(4):
        b += b"".join(i32(p[k]) for p in pairs)
    return b


def pinhole_pairs(n):
    out = []
    for i in range(n):
        x = 1000 + (i * 2357) % 6200
        y = 1200 + (i * 1631) % 5800
        ax = 1800 + (x - 4096) * 600 // 8192
        ay = 300 + (y - 4096) * 340 // 8192
        out.append((x, y, ax, ay))
    return out


def fisheye_pairs(n):
    out = []
    for i in range(n):
        a = 2 * math.pi * i / n
        r = 0.2 + 0.6 * ((i * 7) % n) / max(n - 1, 1)
        x = int(4096 + r * 4096 * math.cos(a) * 1080 / 1920)
        y = int(4096 + r * 4096 * math.sin(a))
        ax = int(math.degrees(a) * 10) % 3600
        ay = int(900 - r * 900)
        out.append((x, y, ax, ay))
    return out


def mat_last():
    return u8(0)


def mat_doubles(vals):
    """vals: list of 9 (kind, v): kind 7 is an ordinary entry v/256."""
    b = u8(2)
    for kind, v in vals:
        b += u8(kind)
        if kind == 7:
            b += i16(v)
        elif kind >= 8:
            b += struct.pack("<d", v)
    return b


def mat_pinhole(rec):
    return u8(3) + b"".join(i32(v) for v in rec)


def locate(mat, rect=(4096, 4096, 4096, 4096), pairs=(), nulls=0, mw=1920, mh=1080,
           ptz=1, direc=1, n=None):
    n = len(pairs) if n is None else n
    b = u8(OP_LOCATE) + mat + count(n) + u8(nulls)
    b += b"".join(i16(v) for v in rect) + i32(mw) + i32(mh) + count(ptz) + count(direc) + i32(3)
    for k in range(4):
        b += b"".join(i32(p[k]) for p in pairs)
    return b


def track(mat, rects, ids=None, index=0, history=(), nulls=0, cur=(1800, 300, 10),
          smooth=0, tw=352, th=288, num=None, trk_len=None):
    num = len(rects) if num is None else num
    trk_len = len(history) if trk_len is None else trk_len
    ids = ids if ids is not None else list(range(1, len(rects) + 1))
    b = u8(OP_TRACK) + mat + count(num) + count(trk_len) + u8(nulls)
    b += i32(1920) + i32(1080) + i32(tw) + i32(th) + i32(5) + i32(0) + count(index)
    b += i32(cur[0]) + i32(cur[1]) + count(cur[2]) + u8(smooth)
    b += b"".join(i32(v) for v in ids)
    for r in rects:
        b += b"".join(i16(v) for v in r)
    for r in history:
        b += b"".join(i16(v) for v in r)
    return b


def moving(n, x0=400, y0=500, dx=6, dy=3, w=60, h=120):
    return [(x0 + i * dx, y0 + i * dy, x0 + i * dx + w, y0 + i * dy + h) for i in range(n)]


CIO = (12000, 12000, 640, 480, 1800, 300)
IDENT = [(7, 256), (5, 0), (5, 0), (5, 0), (7, 256), (5, 0), (5, 0), (5, 0), (7, 256)]


def seeds():
    s = {}
    ph = pinhole_pairs(6)
    fe = fisheye_pairs(8)
    s["pinhole_cali_locate"] = header() + cali(ph) + locate(mat_last(), pairs=ph)
    s["pinhole_cali_rect"] = header() + cali(ph) + locate(mat_last(), (3000, 3000, 5000, 5200),
                                                          pairs=ph, ptz=2, direc=2)
    s["pinhole_cali_10"] = header(3) + cali(pinhole_pairs(10)) + locate(mat_last())
    s["pinhole_cali_100"] = header() + cali(pinhole_pairs(100))
    s["pinhole_cali_1"] = header() + cali(pinhole_pairs(1)) + locate(mat_last(), pairs=ph[:1])
    s["pinhole_degenerate"] = header() + cali([ph[0]] * 5) + locate(mat_last(), pairs=[ph[0]] * 5)
    s["locate_record"] = header() + locate(mat_pinhole(CIO), pairs=ph)
    s["locate_record_zero_focal"] = header() + locate(mat_pinhole((0, 0, 640, 480, 1800, 300)))
    # A rejected pinhole fit (angles of two pairs exchanged) switches the
    # locations to interpolation between the pairs they bring.
    bad = list(ph)
    bad[0], bad[3] = (bad[0][0], bad[0][1], bad[3][2], bad[3][3]), (bad[3][0], bad[3][1],
                                                                     bad[0][2], bad[0][3])
    s["locate_fallback_pairs"] = header() + cali(bad) + locate(mat_pinhole(CIO), pairs=ph)
    # Pans falling from left to right, tilts growing downward: what the
    # interpolation takes.
    mirrored = [(p[0], p[1], 3600 - p[2], p[3]) for p in ph]
    s["locate_fallback_rect"] = header() + cali(bad) + locate(
        mat_pinhole(CIO), (1000, 1500, 7000, 6500), pairs=mirrored, ptz=2, direc=2)
    s["locate_fallback_points"] = header() + cali(bad) + locate(
        mat_pinhole(CIO), (3000, 3000, 3000, 3000), pairs=mirrored) + locate(
        mat_pinhole(CIO), (100, 8000, 100, 8000), pairs=mirrored)
    s["locate_fallback_inline"] = header() + cali(bad) + locate(
        mat_pinhole(CIO), pairs=[(p[0], 4096, p[2], 300) for p in ph])
    s["fisheye_cali_locate"] = header(5) + patch(FISHEYE) + cali(fe) + locate(mat_last())
    s["fisheye_cali_rect"] = header() + patch(FISHEYE) + cali(fe) + locate(
        mat_last(), (2000, 2000, 5000, 6000), ptz=3, direc=2)
    s["fisheye_identity"] = header() + patch(FISHEYE) + locate(mat_doubles(IDENT))
    s["fisheye_nan"] = header() + patch(FISHEYE) + locate(mat_doubles([(0, 0)] + IDENT[1:]))
    s["fisheye_inf"] = header() + patch(FISHEYE) + locate(mat_doubles([(1, 0)] + IDENT[1:]))
    s["fisheye_huge"] = header() + patch(FISHEYE) + locate(mat_doubles([(3, 0)] * 9))
    s["fisheye_cr0"] = header() + patch({22: 4, 15: 4096, 16: 4096, 17: 0}) + cali(fe) + locate(
        mat_doubles(IDENT))
    s["fisheye_outside"] = header() + patch(FISHEYE) + cali(fe) + locate(mat_last(),
                                                                         (8000, 100, 8100, 200))
    s["fisheye_dewarp_presets"] = header() + patch({22: 4, 8: 0, 21: 2}) + cali(fe)
    s["track_one_object"] = header() + track(mat_pinhole(CIO), moving(1)[:1],
                                             history=moving(12)) * 1
    frames = b""
    for f in range(8):
        r = moving(1, x0=300 + 8 * f)[0]
        frames += track(mat_pinhole(CIO), [r], ids=[42], history=moving(f + 1, x0=300),
                        smooth=f % 2)
    s["track_frames"] = header() + frames
    s["track_after_cali"] = header() + cali(ph) + track(mat_last(), [moving(1)[0]],
                                                        history=moving(5)) * 3
    s["track_many_objects"] = header() + track(mat_pinhole(CIO), moving(64, dx=5, dy=4), index=63)
    s["track_change_object"] = header() + track(mat_pinhole(CIO), moving(3), index=0) + track(
        mat_pinhole(CIO), moving(3), index=2) * 6
    s["track_long_history"] = header() + track(mat_pinhole(CIO), moving(1), history=moving(40))
    s["track_zoomed"] = header() + track(mat_pinhole(CIO), [(100, 100, 900, 900)],
                                         cur=(900, 100, 200), smooth=1) * 4
    s["track_no_objects"] = header() + track(mat_pinhole(CIO), [], num=0)
    s["track_fisheye_instance"] = header() + patch(FISHEYE) + track(mat_pinhole(CIO), moving(1))
    s["refusals"] = (header() + cali(ph, nulls=1) + cali(ph, n=101) + cali(ph, mw=0) +
                     locate(mat_last(), (-1, 0, 0, 0)) + track(mat_pinhole(CIO), moving(1),
                                                              nulls=2))
    s["config_then_calls"] = (header(9) + u8(OP_SET) + b"".join(
        i32(v) for v in (1920, 1080, 1280, 720, 4, 0, 300, 10, 1, 720, 1331, 0, 0, 1280, 960,
                         4096, 4096, 4096, -4453, -88750, 90000, 0, 0, 102, 0, 0, 0, 0, 130,
                         1920, 1080, 1900, 60, 0, 60)) + u8(OP_GET) + cali(ph) +
                          locate(mat_last(), pairs=ph) + u8(OP_REINIT) + locate(mat_last()))
    s["dome_width_zero"] = header(hw=0, hh=0) + cali(ph) + locate(mat_last(), pairs=ph)
    s["zoom_list_one"] = header(zoom=[10]) + cali(ph) + locate(mat_last(), ptz=0, direc=0)
    return s


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "corpus")
    os.makedirs(out, exist_ok=True)
    for name, data in seeds().items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
