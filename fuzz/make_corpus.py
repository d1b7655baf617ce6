#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets, one folder per target
(fuzz/corpus/<target>/), each in the input format its fuzz_<target>.cpp
decodes: meaningful sessions (pinhole and fisheye calibration, location,
tracking frames) and refusals, each a small file the fuzzer mutates from.

Usage: fuzz/make_corpus.py [output folder]   (default: fuzz/corpus)
"""
import math
import os
import struct
import sys

OP_SET, OP_PATCH, OP_CALI, OP_LOCATE, OP_TRACK, OP_GET, OP_REINIT, OP_NULL, OP_TRACE, OP_NOT = range(10)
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


def fisheye_matrix():
    """The rotation the host tests use: 20 degrees about z after 5 about x."""
    a, b = math.radians(20.0), math.radians(5.0)
    rz = [math.cos(a), -math.sin(a), 0, math.sin(a), math.cos(a), 0, 0, 0, 1]
    rx = [1, 0, 0, 0, math.cos(b), -math.sin(b), 0, math.sin(b), math.cos(b)]
    return [sum(rz[i * 3 + k] * rx[k * 3 + j] for k in range(3)) for i in range(3)
            for j in range(3)]


FISHEYE_MAT = fisheye_matrix()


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
    s["nulls_and_exit"] = header() + b"".join(u8(OP_NULL) + u8(w) + u8(w % 3)
                                              for w in range(14)) + cali(ph) + locate(mat_last())
    # Trace settings (SetTrace's u8 how: bits 0..1 output, 2 UTF-8, 3 a
    # folder, 4 raw encoding and flags, 5 a null record), of the instance
    # and of the process default, then the calls that trace.
    s["trace_settings"] = header() + b"".join(
        u8(OP_TRACE) + u8(0) + u8(how) + (u8(1) if how & 8 else b"")
        for how in (2, 6, 3, 1, 8, 32, 0)) + cali(ph) + locate(mat_last(), pairs=ph) + track(
            mat_last(), [moving(1)[0]], history=moving(5))
    s["trace_default"] = header() + u8(OP_TRACE) + u8(1) + u8(6) + u8(OP_REINIT) + locate(
        mat_last(), pairs=ph) + u8(OP_TRACE) + u8(1) + u8(16) + u8(9) + u8(1)
    s["trace_folders"] = header() + b"".join(u8(OP_TRACE) + u8(0) + u8(8 | 1) + u8(k)
                                             for k in (0, 1, 3, 200, 201, 202, 203)) + locate(
        mat_last(), pairs=ph)
    s["not_instances"] = header() + b"".join(u8(OP_NOT) + u8(how) + u8(how % 16)
                                             for how in range(0, 28, 1) if how & 3 != 3)
    return s


# ------------------------------------------------------------ per-job targets
# The header of fuzz_track, fuzz_locate and fuzz_cali (Instance::open):
# misalign, zoom entries - 1, the entries in count form, a picture preset
# (0: 1920x1080 master and dome, 352x288 tracking; 1: 1920x1080 everywhere;
# 2: 1280x960, 1280x720, 704x576; 3: 704x576 everywhere; 4: 1280x960,
# 1920x1080, 1280x960; 5: no dome size; 6: raw sizes follow).

def job_header(misalign=0, zoom=ZOOM, preset=0, sizes=None):
    b = u8(misalign) + u8(len(zoom) - 1) + b"".join(count(z) for z in zoom)
    if sizes is None:
        return b + u8(preset)
    return b + u8(6) + b"".join(i32(v) for v in sizes)


def job_patch(words):
    b = u8(len(words))
    for at, v in words.items():
        b += u8(at) + count(v)
    return b


def pairs_count(n):
    """The pair-count form of Reader::pairs (1..100, small ones short)."""
    if n <= 8:
        return u8(n - 1)
    if n <= 20:
        return u8(192 + n - 9)
    return u8(248) + u8(n - 21)


def arrays(pairs):
    return b"".join(b"".join(i32(p[k]) for p in pairs) for k in range(4))


# Tracking: setup bits (1 patch, 2 one picture size, 4|8 fisheye), the
# calibration block, the scene, then frames.
T_MOVE, T_STILL, T_SPEED, T_NEWID, T_INDEX, T_DOME, T_ODD, T_ENTER = range(8)
H_FULL, H_NONE, H_TWO, H_RAW = (0, 8, 16, 24)


def obj(oid, x, y, w=40, h=80, dx=0, dy=0):
    return count(oid) + i16(x) + i16(y) + u8(w - 1) + u8(h - 1) + struct.pack(
        "<bb", dx * 8, dy * 8)


def track_input(frames, objs=None, setup=0, patch=None, mat=None, preset=0, trace=b"",
                sizes=None, lens=None):
    objs = objs if objs is not None else [obj(7, 300, 400, dx=3, dy=1)]
    b = job_header(preset=preset, sizes=sizes) + u8(setup) + trace
    if setup & 1:
        b += job_patch(patch or {})
    if setup & 8:
        b += job_patch(lens or {})
    b += mat if mat is not None else mat_pinhole(CIO)
    return b + u8(len(objs) - 1) + b"".join(objs) + frames


def track_seeds():
    s = {}
    s["follow"] = track_input(u8(T_MOVE) * 24)
    s["follow_smooth"] = track_input(u8(T_DOME) + i16(1800) + i16(300) + count(10) + u8(1) +
                                     u8(T_MOVE) * 20)
    s["still_then_move"] = track_input(u8(T_STILL) * 14 + u8(T_MOVE) * 10)
    # One picture everywhere and a still object: positioning equals location.
    s["still_positioning"] = track_input(
        u8(T_STILL) + u8(T_NEWID) + u8(0) + count(8) + u8(T_STILL) * 3 + u8(T_NEWID) + u8(0) +
        count(9), objs=[obj(7, 500, 300, dx=0, dy=0)], setup=2, preset=1)
    s["id_changes"] = track_input(b"".join(u8(T_MOVE) * 3 + u8(T_NEWID) + u8(0) + count(20 + k)
                                           for k in range(5)))
    s["several_objects"] = track_input(
        u8(T_MOVE) * 4 + u8(T_INDEX) + count(2) + u8(T_MOVE) * 8 + u8(T_INDEX) + count(5) +
        u8(T_MOVE) * 2 + u8(T_INDEX) + u8(0xFF) + i32(-1) + u8(T_MOVE),
        objs=[obj(1, 100, 100, dx=2), obj(2, 600, 500, dx=-4, dy=2), obj(3, 900, 50, dy=5)])
    s["history_modes"] = track_input(u8(T_MOVE | H_NONE) * 4 + u8(T_MOVE | H_TWO) * 4 +
                                     u8(T_MOVE | H_RAW) + count(35) + u8(T_MOVE) * 6)
    s["speed_change"] = track_input(u8(T_MOVE) * 8 + u8(T_SPEED) + u8(0) + struct.pack(
        "<bb", 60, -40) + u8(T_MOVE) * 8 + u8(T_SPEED) + u8(0) + struct.pack("<bb", 0, 0) +
        u8(T_MOVE) * 12)
    s["enter_leave"] = track_input(u8(T_MOVE) * 3 + u8(T_ENTER) + u8(1) + obj(5, 200, 200, dx=1) +
                                   u8(T_INDEX) + count(1) + u8(T_MOVE) * 4 + u8(T_ENTER) + u8(0) +
                                   u8(T_MOVE) * 3)
    s["odd_frames"] = track_input(u8(T_MOVE) + b"".join(
        u8(T_ODD) + u8(k) + extra for k, extra in [
            (0, b""), (1, count(70)), (2, b""), (3, b""), (4, u8(5)), (5, u8(2)),
            (6, i32(0) + i32(288)), (7, b""), (8, struct.pack("<b", 12)),
            (9, i32(0) + i32(1080)), (10, b"")]) + u8(T_MOVE) * 3)
    s["zoom_modes"] = track_input(u8(T_MOVE) * 12, setup=1, patch={4: 4, 6: 450, 7: 30})
    s["dome_zoomed"] = track_input(u8(T_DOME) + i16(900) + i16(100) + count(200) + u8(1) +
                                   u8(T_MOVE) * 12)
    # Fisheye tracking (setup 4) with a rotated direction matrix; a master
    # picture twice the 1024-pixel tracking picture keeps both roundings
    # exact, so still objects are checked against their location.
    fe = mat_doubles([(8, v) for v in FISHEYE_MAT])
    fe_sizes = (2048, 2048, 1920, 1080, 1024, 1024)
    s["fisheye_follow"] = track_input(u8(T_MOVE) * 20, setup=4, mat=fe, sizes=fe_sizes)
    s["fisheye_still"] = track_input(
        u8(T_STILL) + u8(T_NEWID) + u8(0) + count(8) + u8(T_STILL) * 3 + u8(T_NEWID) + u8(0) +
        count(9), objs=[obj(7, 500, 300, dx=0, dy=0)], setup=4, mat=fe, sizes=fe_sizes)
    s["fisheye_rim"] = track_input(u8(T_MOVE) * 12, objs=[obj(7, 20, 20, dx=-2, dy=-2)], setup=4,
                                   mat=fe, sizes=fe_sizes)
    s["fisheye_lens"] = track_input(u8(T_MOVE) * 8, setup=4 | 8, mat=fe, sizes=fe_sizes,
                                    lens={17: 3000, 18: -4000})
    s["fisheye_nan"] = track_input(u8(T_MOVE) * 3, setup=4, mat=mat_doubles([(0, 0)] + IDENT[1:]))
    s["mat_doubles"] = track_input(u8(T_MOVE) * 3, mat=mat_doubles(IDENT))
    # With trace output (setup 0x40 and a SetTrace record: standard output,
    # then a line callback in UTF-8).
    s["traced"] = track_input(u8(T_MOVE) * 6, setup=0x40, trace=u8(1))
    s["traced_callback"] = track_input(u8(T_MOVE) * 6, setup=0x40, trace=u8(6))
    return s


# Location: setup bits (1 patch, 2 fisheye, 4 patch, 8 after a rejected
# pinhole calibration, 16 a fisheye calibration first), then locations.
L_POINT, L_RAWSIZE, L_DIREC, L_REVERSE, L_TWICE, L_NULLS, L_PAIRS, L_COUNT = (
    1, 2, 4, 8, 16, 32, 64, 128)


def loc(mat, rect, shape=0, ptz=1, pairs=None, nulls=0, sizes=None, direc=None):
    pairs = pairs or []
    if pairs:
        shape |= L_PAIRS
    b = u8(0) + mat + u8(shape)
    if shape & L_COUNT:
        b += count(len(pairs))
    elif shape & L_PAIRS:
        b += pairs_count(len(pairs))
    b += i16(rect[0]) + i16(rect[1])
    if not shape & L_POINT:
        b += i16(rect[2]) + i16(rect[3])
    if shape & L_RAWSIZE:
        b += i32(sizes[0]) + i32(sizes[1])
    b += count(ptz)
    if shape & L_DIREC:
        b += count(direc)
    b += i32(11)
    if shape & L_NULLS:
        b += u8(nulls)
    return b + arrays(pairs)


def locate_input(locs, setup=0, patch=None, patch2=None, fe_pairs=None, preset=0, trace=b""):
    b = job_header(preset=preset) + u8(setup) + trace
    if setup & 1:
        b += job_patch(patch or {})
    if setup & 4:
        b += job_patch(patch2 or {})
    if setup & 16:
        b += pairs_count(len(fe_pairs)) + arrays(fe_pairs)
    return b + b"".join(locs)


def locate_seeds():
    s = {}
    ph = pinhole_pairs(6)
    mirrored = [(p[0], p[1], 3600 - p[2], p[3]) for p in ph]
    cio = mat_pinhole(CIO)
    s["pinhole_point"] = locate_input([loc(cio, (4096, 4096), L_POINT)])
    s["pinhole_rects"] = locate_input([loc(cio, (3000, 3000, 5000, 5200), ptz=2),
                                       loc(cio, (3000, 3000, 5000, 5200), L_REVERSE, ptz=3),
                                       loc(cio, (100, 100, 8000, 8000), L_TWICE)])
    s["pinhole_zoom_modes"] = locate_input([loc(cio, (4096, 4096), L_POINT),
                                            loc(cio, (2000, 2000, 2600, 2400))], setup=1,
                                           patch={4: 4, 6: 450, 7: 30})
    s["fallback"] = locate_input([loc(cio, (3000, 3000), L_POINT, pairs=mirrored),
                                  loc(cio, (1000, 1500, 7000, 6500), pairs=mirrored, ptz=2),
                                  loc(cio, (100, 8000), L_POINT, pairs=mirrored),
                                  loc(cio, (4096, 4096), L_POINT,
                                      pairs=[(p[0], 4096, p[2], 300) for p in ph])], setup=8)
    s["fallback_nulls"] = locate_input([loc(cio, (3000, 3000), L_POINT | L_NULLS, pairs=ph,
                                            nulls=2)], setup=8)
    s["fisheye_identity"] = locate_input([loc(mat_doubles(IDENT), (4096, 4096), L_POINT),
                                          loc(mat_doubles(IDENT), (2000, 2000, 5000, 6000))],
                                         setup=2)
    fe = fisheye_pairs(8)
    s["fisheye_calibrated"] = locate_input([loc(mat_last(), (4096, 4096), L_POINT),
                                            loc(mat_last(), (2000, 2000, 5000, 6000), ptz=3),
                                            loc(mat_last(), (8000, 100, 8100, 200))],
                                           setup=2 | 16, fe_pairs=fe)
    s["fisheye_tilt_mode"] = locate_input([loc(mat_doubles(IDENT), (2000, 2000, 5000, 6000))],
                                          setup=2 | 4, patch2={4: 4})
    s["fisheye_nan"] = locate_input([loc(mat_doubles([(0, 0)] + IDENT[1:]), (4096, 4096),
                                         L_POINT)], setup=2)
    s["refusals"] = locate_input([loc(cio, (-1, 0, 0, 0)),
                                  loc(cio, (10, 10), L_POINT | L_RAWSIZE, sizes=(0, 1080)),
                                  loc(u8(4) + i32(24), (10, 10), L_POINT),
                                  loc(u8(1) + u8(3) + b"abc", (10, 10), L_POINT),
                                  u8(15) + u8(10) + u8(1), u8(15) + u8(11) + u8(2)])
    s["traced"] = locate_input([loc(cio, (4096, 4096), L_POINT),
                                loc(cio, (3000, 3000, 5000, 5200), ptz=2)], setup=0x40, trace=u8(1))
    s["traced_fisheye"] = locate_input([loc(mat_doubles(IDENT), (4096, 4096), L_POINT)],
                                       setup=0x40 | 2, trace=u8(2))
    return s


# Calibration: setup bits (1 fisheye, 2 patch), then rounds of u8 how (1:
# raw pairs, 0x30: a refusal, 0x40: raw picture sizes), the count, user data,
# and the pairs.
def cali_round(n, raw=None, how=0, scene=(128, 30, 0), refusal=None, track=True):
    b = u8(how | (1 if raw else 0)) + pairs_count(n) + i32(9)
    if how & 0x30 == 0x30:
        b += refusal
    if raw:
        b += arrays(raw)
    elif refusal is None or refusal[:1] != u8(1):
        b += u8(scene[0]) + u8(scene[1]) + u8(scene[2])
        for i in range(n):
            b += u8(i * 7) + u8(i * 13)
            if scene[2]:
                b += struct.pack("<bb", (i * 5) % 9 - 4, (i * 3) % 7 - 3)
    return b + u8(1 if track else 0)


def cali_input(rounds, setup=0, patch=None, preset=0):
    b = job_header(preset=preset) + u8(setup)
    if setup & 2:
        b += job_patch(patch or {})
    return b + b"".join(rounds)


def cali_seeds():
    s = {}
    for n in (1, 3, 6, 12, 40, 100):
        s[f"pinhole_scene_{n}"] = cali_input([cali_round(n)])
        s[f"fisheye_scene_{n}"] = cali_input([cali_round(n)] * 2, setup=1)
    s["pinhole_noisy"] = cali_input([cali_round(8, scene=(60, 45, 9))])
    s["pinhole_raw"] = cali_input([cali_round(6, raw=pinhole_pairs(6))])
    bad = pinhole_pairs(6)
    bad[0], bad[3] = (bad[0][0], bad[0][1], bad[3][2], bad[3][3]), (bad[3][0], bad[3][1],
                                                                     bad[0][2], bad[0][3])
    s["pinhole_rejected"] = cali_input([cali_round(6, raw=bad)])
    s["pinhole_degenerate"] = cali_input([cali_round(5, raw=[pinhole_pairs(1)[0]] * 5)])
    s["fisheye_raw"] = cali_input([cali_round(8, raw=fisheye_pairs(8))], setup=1)
    s["fisheye_lens"] = cali_input([cali_round(8)], setup=3, patch={15: 4000, 16: 4200, 17: 3900})
    s["refusals"] = cali_input([cali_round(4, how=0x30, refusal=u8(0) + count(101)),
                                cali_round(4, how=0x30, refusal=u8(1) + u8(3)),
                                cali_round(4, how=0x30, refusal=u8(2) + u8(1))], setup=1)
    s["raw_sizes"] = cali_input([cali_round(6, how=0x40, raw=None) [:0] + u8(0x40) +
                                 pairs_count(6) + i32(9) + i32(704) + i32(576) +
                                 u8(128) + u8(30) + u8(0) + b"".join(
                                     u8(i * 7) + u8(i * 13) for i in range(6)) + u8(1)])
    return s


# Configuration: operations, each a u8 opcode (0 init, 1 whole record, 2 and
# 3 patch, 4 get, 5 Init again, 6 Exit, 7 nulls) and its fields.
def init_op(preset=0, kind=5, entries=None, claim=None, null_table=False, misalign=0,
            bad_side=None):
    b = u8(0) + u8(preset)
    b += (u8(0) + i16(bad_side[0]) + u8(bad_side[1]) + u8(bad_side[2])) if bad_side else u8(1)
    b += u8(kind)
    entries = entries if entries is not None else ZOOM
    if kind >= 5:
        b += u8(len(entries) - 1)
    elif kind == 0:
        b += i16(claim - 1)
    elif kind == 1:
        b += i32(claim - 1)
    elif kind == 2:
        b += struct.pack("<b", claim)
    elif kind == 3:
        b += i32(claim)
    elif kind == 4:
        b += u8(claim)
    n = len(entries) if kind >= 5 else (claim if kind in (0, 1) else 1)
    b += b"".join(count(z) for z in entries[:min(n, 24)])
    b += u8(0 if null_table else 1)
    return b + u8(misalign)


def config_seeds():
    s = {}
    whole = b"".join(i32(v) for v in (1920, 1080, 1280, 720, 4, 0, 300, 10, 1, 720, 1331, 0, 0,
                                      1280, 960, 4096, 4096, 4096, -4453, -88750, 90000, 0, 0,
                                      102, 0, 0, 0, 0, 130, 1920, 1080, 1900, 60, 0, 60))
    s["init_set_get"] = init_op() + u8(1) + whole + u8(4) + u8(5) + u8(4) + u8(6)
    s["presets"] = init_op() + b"".join(u8(2) + u8(3) + u8(8) + count(0) + u8(21) + count(t) +
                                        u8(22) + count(m) for t, m in
                                        [(1, 0), (2, 1), (3, 2), (4, 3), (100, 4), (7, 9)])
    s["lens_circle"] = init_op() + u8(3) + u8(4) + u8(0) + count(704) + u8(15) + count(4096) + \
        u8(16) + count(4096) + u8(17) + u8(0xFF) + i32(-7000)
    s["large_table"] = init_op(kind=0, claim=3000, entries=ZOOM) + u8(4)
    s["largest_table"] = init_op(kind=1, claim=30000, entries=ZOOM) + u8(5)
    s["near_limit"] = init_op(kind=2, claim=0) + init_op(kind=2, claim=-40) + \
        init_op(kind=2, claim=40) + init_op()
    s["claims"] = init_op(kind=3, claim=2**31 - 1) + init_op(kind=3, claim=-5) + \
        init_op(kind=4, claim=0) + init_op(kind=4, claim=3) + init_op()
    s["refused_records"] = init_op(null_table=True) + init_op(bad_side=(1, 0, 1)) + \
        init_op(bad_side=(0, 0, 0)) + init_op() + init_op(null_table=True) + u8(4)
    s["raw_sizes"] = u8(0) + u8(6) + b"".join(i32(v) for v in (-1, 1, 0, 0, 0, 0)) + u8(1) + \
        u8(5) + u8(2) + count(10) + count(20) + count(30) + u8(1) + u8(3) + init_op()
    s["nulls"] = u8(7) + init_op() + b"".join(u8(7) + u8(w) + u8(w % 3) for w in range(14))
    s["trace_and_not_instances"] = init_op() + b"".join(
        u8(8) + u8(how) + (u8(2) if how & 8 else b"") for how in (0, 1, 2, 6, 8, 16, 32)) + \
        b"".join(u8(9) + u8(how) + u8(3) for how in (0, 1, 2, 4, 9, 13, 17, 21, 24)) + u8(4)
    s["reinit_misaligned"] = init_op(misalign=7) + u8(2) + u8(1) + u8(22) + count(4) + u8(5) + \
        init_op(misalign=13) + u8(4)
    return s


# Inner functions: operations, each a u8 opcode (0 arena, 1 SVD, 3 fit,
# 4 math, 6 integers or scratch sizes, 7 trace) and its fields.
def internal_seeds():
    s = {}
    s["arena"] = u8(0) + u8(64) + u8(3) + u8(1) + u8(0) + u8(10) + u8(0x80) + i32(-5) + \
        u8(0x40) + u8(8) + u8(100) + u8(0x80) + i32(2**31 - 1)
    s["arena_overrun"] = u8(0) + u8(8) + u8(0) + u8(1) + u8(1) + i32(2**31 - 1) + u8(0x80) + \
        i32(2**31 - 1)
    # A 4 x 3 workspace, one matrix of its shape, every operation on it.
    mat = b"".join(u8(0) + struct.pack("<b", (i * 5) % 11 - 5) for i in range(12))
    for op in range(5):
        s[f"svd_op{op}"] = u8(1) + u8(0) + u8(4) + u8(3) + u8(0) + u8(0) + u8(1) + u8(op) + mat
    s["svd_short_buffer"] = u8(1) + u8(0) + u8(4) + u8(3) + u8(40) + u8(0)
    s["svd_bad_shapes"] = u8(1) + u8(0) + u8(4) + u8(3) + u8(0) + u8(0) + u8(0x50) + u8(2) + \
        u8(5) + u8(1) + b"\x00\x01" * 10 + u8(3) + u8(2) + u8(1)
    s["fit_pinhole"] = u8(3) + u8(0) + u8(1) + b"".join(
        struct.pack("<hhhh", 100 * i, 80 * i, 1800 + 10 * i, 300 + 5 * i) for i in range(2)) + u8(0)
    s["fit_fisheye"] = u8(3) + u8(1) + u8(3) + b"".join(
        struct.pack("<hhhh", 100 * i, 80 * i, 1800 + 10 * i, 300 + 5 * i) for i in range(4)) + \
        u8(0) + i32(704) + i32(576)
    s["fit_refusals"] = u8(3) + u8(0x88) + i32(101) + u8(0) + struct.pack("<h", 0x3FF) + \
        u8(3) + u8(0x0D) + i32(0) + u8(0) + i32(0) + i32(0)
    for k, x in enumerate((b"\x00", b"\x01\x03\x05\x00", b"\x02\x00\x0C", b"\x03\x00\x70")):
        s[f"math{k}"] = u8(4) + x
    s["integers"] = u8(6) + u8(1) + i32(-2**31) + u8(1) + u8(0xFF) + u8(0) + u8(6) + u8(0) + \
        u8(1) + i32(0) + u8(0) + struct.pack("<h", 5)
    for how in (0, 1, 2, 3, 4, 12, 20, 5, 13, 6, 0x81, 0x22):
        s[f"trace{how}"] = u8(7) + u8(how) + u8(12) + b"ab\ncd\x00\x05ef\ngh\xff\x09" + u8(9)
    return s


def write(folder, seeds):
    os.makedirs(folder, exist_ok=True)
    for name, data in seeds.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "corpus")
    write(os.path.join(out, "calls"), seeds())
    write(os.path.join(out, "track"), track_seeds())
    write(os.path.join(out, "locate"), locate_seeds())
    write(os.path.join(out, "cali"), cali_seeds())
    write(os.path.join(out, "config"), config_seeds())
    write(os.path.join(out, "internal"), internal_seeds())


if __name__ == "__main__":
    main()
