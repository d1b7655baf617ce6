"""The package's ctypes records against the C header: every record's size
and every field's offset and size, as the C compiler of this build lays
them out (layout_probe.c, named by ZELT_LAYOUT_PROBE).

A probe that reports 4-byte pointers (the -m32 build, or the 64-bit build's
32-bit probe) is compared with the records built with a 4-byte integer for
every pointer (_records.build(c_uint32)); one with the native pointer size
with the records the package passes to the library.
"""

import ctypes
import subprocess

import pytest

from conftest import need
from zeltracking import _records as rec


def probe_layout(path):
    out = subprocess.run([path], capture_output=True, text=True, check=True).stdout
    pointer = None
    layout = {}
    for line in out.splitlines():
        name, *nums = line.split()
        nums = [int(n) for n in nums]
        if name == "POINTER":
            pointer = nums[0]
        elif "." not in name:
            layout[name] = (nums[0], {})
        else:
            record, field = name.split(".", 1)
            layout[record][1][field] = tuple(nums)
    return pointer, layout


def differences(c_layout, py_layout):
    """Every disagreement between two layouts, in words."""
    out = []
    for record in sorted(set(c_layout) | set(py_layout)):
        if record not in py_layout or record not in c_layout:
            out.append("%s: only in the %s" % (record, "C probe" if record in c_layout
                                                else "Python records"))
            continue
        (csize, cf), (psize, pf) = c_layout[record], py_layout[record]
        if csize != psize:
            out.append("%s: size %d in C, %d in Python" % (record, csize, psize))
        for field in sorted(set(cf) | set(pf)):
            if cf.get(field) != pf.get(field):
                out.append("%s.%s: (offset, size) %s in C, %s in Python"
                           % (record, field, cf.get(field), pf.get(field)))
    return out


@pytest.fixture(scope="module")
def probe():
    return probe_layout(need("ZELT_LAYOUT_PROBE"))


def python_records(pointer):
    if pointer == ctypes.sizeof(ctypes.c_void_p):
        return rec.build()
    if pointer == 4:
        return rec.build(ctypes.c_uint32)
    pytest.fail("the probe reports %d-byte pointers" % pointer)


def test_records_match_the_header(probe):
    pointer, c_layout = probe
    assert differences(c_layout, rec.layout(python_records(pointer))) == []


def drop(fields, i):
    del fields[i]


def swap(fields, i, j):
    fields[i], fields[j] = fields[j], fields[i]


def retype(fields, i, kind):
    fields[i] = (fields[i][0], kind)


@pytest.mark.parametrize("record, fault", [
    ("LOCATE_IN", lambda f: drop(f, 11)),  # reserved_r0
    ("LOCATE_IN", lambda f: swap(f, 7, 8)),  # left, top: same type, other names
    ("LOCATE_IN", lambda f: retype(f, 1, "i16")),  # mat_size
    ("GROUND_RESULT", lambda f: retype(f, 10, "f64[8]")),  # h, one entry short
    ("GROUND_RESULT", lambda f: swap(f, 0, 1)),  # marker_lo, marker_hi
], ids=["drop", "swap", "narrow", "short array", "swapped marker"])
def test_a_faulty_table_is_caught(probe, record, fault):
    pointer, c_layout = probe
    saved = rec.TABLES[record]
    fields = list(saved)
    fault(fields)
    rec.TABLES[record] = fields
    try:
        diff = differences(c_layout, rec.layout(python_records(pointer)))
    finally:
        rec.TABLES[record] = saved
    assert diff and all(d.startswith(record) for d in diff)
