"""Units and argument checks: pixels and degrees at the package's surface,
the library's units inside.

The library takes calibration points and located rectangles in 1/8192 of
the master picture, tracked rectangles in 1/1024 of the tracking picture,
angles and zoom multipliers in tenths, and turns positions into whole pixels
by truncation (value x size / 8192). The conversions here are the ones of
the C++ wrapper: a whole pixel goes to the smallest 1/8192 value that comes
back as that pixel; a tracking pixel to the nearest 1/1024 value. Pixels
and tenths are rounded half away from zero, as the zelt tool does.

Array arguments are numpy arrays (or anything np.asarray takes) of integers
or floats; every check names the argument, the row and the column.
"""

import math
import operator

import numpy as np

from .errors import InvalidInput

MAX_PICTURE = 8192  # largest picture side whose every pixel a 1/8192 value reaches


def round_half_away(x):
    """Nearest integer, halves away from zero (a Python int)."""
    if type(x) is int:
        return x
    r = math.floor(abs(x) + 0.5)
    return int(r if x >= 0 else -r)


def round_half_away_array(a):
    return (np.sign(a) * np.floor(np.abs(a) + 0.5)).astype(np.int64)


def to_q8192(px, size):
    """A whole pixel -> 1/8192 of size, the smallest value that the
    library's truncating conversion turns back into that pixel."""
    num = px * 8192
    q = num // size if num >= 0 else -((-num) // size)
    if num > 0 and q * size < num:
        q += 1
    elif num < 0 and q * size > num:
        q -= 1
    return q


def to_q8192_array(px, size):
    num = px.astype(np.int64) * 8192
    q = np.where(num >= 0, num // size, -((-num) // size))
    q = np.where((num > 0) & (q * size < num), q + 1, q)
    return np.where((num < 0) & (q * size > num), q - 1, q)


def to_q1024_array(px, size):
    """Tracking-picture pixels -> the nearest 1/1024 value."""
    q = np.asarray(px, dtype=np.float64) * 1024.0 / size
    return np.trunc(q + np.copysign(0.5, q)).astype(np.int64)


def number(name, v):
    """A real number (int, float or a numpy scalar); bool and the rest refused."""
    if type(v) is int or type(v) is float:
        return v
    if isinstance(v, (bool, np.bool_)):
        raise InvalidInput("%s: expected a number, got a boolean" % name)
    try:
        return operator.index(v)
    except TypeError:
        pass
    if isinstance(v, (float, np.floating)):
        return float(v)
    raise InvalidInput("%s: expected a number, got %s" % (name, type(v).__name__))


def finite(name, v):
    v = number(name, v)
    if type(v) is float and not math.isfinite(v):
        raise InvalidInput("%s: expected a finite number, got %r" % (name, v))
    return v


def whole(name, v, lo, hi, unit=""):
    """A number rounded to a whole one within lo..hi."""
    r = round_half_away(finite(name, v))
    if not lo <= r <= hi:
        raise InvalidInput("%s: must be in %d..%d%s, got %s" % (name, lo, hi, unit, fmt(v)))
    return r


def tenths(name, v, lo_tenths, hi_tenths, unit="degrees"):
    """Degrees (or a multiplier) -> whole tenths within lo..hi tenths."""
    r = round_half_away(finite(name, v) * 10)
    if not lo_tenths <= r <= hi_tenths:
        raise InvalidInput("%s: must be in %g..%g %s, got %s"
                           % (name, lo_tenths / 10, hi_tenths / 10, unit, fmt(v)))
    return r


def picture(name, wh):
    """A (width, height) pair of picture sizes in pixels."""
    try:
        w, h = wh
    except (TypeError, ValueError):
        raise InvalidInput("%s: expected (width, height), got %r" % (name, wh))
    return (whole(name + "[0]", w, 1, MAX_PICTURE, " pixels"),
            whole(name + "[1]", h, 1, MAX_PICTURE, " pixels"))


def table(name, a, columns, min_rows, max_rows):
    """A 2-D numeric array with the named columns, as float64.

    Refuses any other shape, a dtype that is not integer or floating point,
    values that are not finite, and a row count outside min_rows..max_rows."""
    try:
        arr = np.asarray(a)
    except (TypeError, ValueError) as e:
        raise InvalidInput("%s: not an array of numbers (%s)" % (name, e))
    shape_text = "(N, %d): one row per %s with the columns %s" % (
        len(columns), name.rstrip("s"), ", ".join(columns))
    if arr.dtype.kind not in "iuf":
        raise InvalidInput("%s: expected an integer or floating-point array of shape %s; got "
                           "dtype %s" % (name, shape_text, arr.dtype))
    if arr.size == 0:
        n = 0  # an empty table, whatever its shape: judged by its row count
    elif arr.ndim != 2 or arr.shape[1] != len(columns):
        raise InvalidInput("%s: expected shape %s; got shape %s" % (name, shape_text, arr.shape))
    else:
        n = arr.shape[0]
    if not min_rows <= n <= max_rows:
        limit = ("at least %d" % min_rows) if n < min_rows else ("at most %d" % max_rows)
        raise InvalidInput("%s: expected %s rows, got %d" % (name, limit, n))
    arr = arr.reshape(n, len(columns)).astype(np.float64)
    bad = ~np.isfinite(arr)
    if bad.any():
        r, c = np.argwhere(bad)[0]
        raise InvalidInput("%s[%d] %s: expected a finite number, got %r"
                           % (name, r, columns[c], arr[r, c]))
    return arr


def column_range(name, columns, arr, col, values, lo, hi, unit):
    """Refuses the first row whose (rounded) value lies outside lo..hi."""
    bad = (values < lo) | (values > hi)
    if bad.any():
        r = int(np.argmax(bad))
        raise InvalidInput("%s[%d] %s: must be in %s..%s %s, got %s"
                           % (name, r, columns[col], fmt(lo), fmt(hi), unit, fmt(arr[r, col])))


def fmt(v):
    """A number for a message: a whole float without its ".0"."""
    if isinstance(v, (float, np.floating)) and float(v).is_integer():
        return str(int(v))
    return str(v)
