#!/usr/bin/env python3
"""Accuracy of the library's own sin, cos, tan, atan, atan2 and asin against
mpmath (Debian's python3-mpmath) at 200 bits.

Usage: check_pmath.py PMATH_EVAL [COUNT] [JOBS]
  PMATH_EVAL  the pmath_eval program of a build (tests/pmath)
  COUNT       arguments per function (default 1000000)
  JOBS        worker processes for the reference values (default 4)

Prints, per function, the arguments tried, the fraction correctly rounded and
the worst error in ulps, how often the fast path falls back to the
double-double evaluation and how many fast results are not correctly rounded. Exits 1 when a function errs
by 1 ulp or more, or when a fast result is not correctly rounded."""
import math
import multiprocessing
import random
import struct
import subprocess
import sys

import mpmath
from mpmath import mp, mpf

mp.prec = 200
NEAREST = mpmath.libmp.round_nearest


def near_multiples(rng, n, step, kmax):
    """Doubles nearest to k * step, and a few ulps around them."""
    out = []
    for _ in range(n):
        k = rng.randint(-kmax, kmax)
        v = float(mpf(k) * step)
        for _ in range(rng.randint(0, 3)):
            v = math.nextafter(v, math.inf if rng.random() < 0.5 else -math.inf)
        out.append(v)
    return out


def log_uniform(rng, lo_exp, hi_exp, signed=True):
    v = 2.0 ** rng.uniform(lo_exp, hi_exp)
    return -v if signed and rng.random() < 0.5 else v


def arguments(name, count, seed=14):
    """Arguments over the ranges the library uses, edges densest."""
    rng = random.Random(seed * 1000 + sum(map(ord, name)))
    pi = mp.pi
    a = []
    if name in ("sin", "cos", "tan"):
        q = count // 8
        a += [rng.uniform(-math.pi, math.pi) for _ in range(3 * q)]
        a += [rng.uniform(-8.0, 8.0) for _ in range(q)]
        # angles in tenths of a degree, as the geometry forms them
        a += [float(mpf(rng.randint(-36000, 36000)) * mpf(3.141592502593994) / 1800) for _ in range(q // 2)]
        a += [rng.uniform(-4e6, 4e6) for _ in range(q // 2)]
        a += [log_uniform(rng, -30, 1) for _ in range(q)]
        a += near_multiples(rng, count - len(a), pi / 128 if name != "tan" else pi / 2, 4000)
    elif name == "atan":
        q = count // 4
        a += [rng.uniform(-2.0, 2.0) for _ in range(2 * q - q // 4)]
        # the fast path's edges: midway between table entries k/64, and the
        # reciprocals of both
        m = near_multiples(rng, q // 4, mpf(1) / 128, 128)
        a += [v if i % 2 else 1.0 / v for i, v in enumerate(m) if v != 0.0]
        a += [log_uniform(rng, -30, 30) for _ in range(q)]
        a += [rng.uniform(-2000, 2000) / rng.choice((300.0, 800.0, 1500.0)) for _ in range(count - len(a))]
    elif name == "asin":
        q = count // 4
        a += [rng.uniform(-1.0, 1.0) for _ in range(2 * q)]
        a += [math.copysign(1.0 - log_uniform(rng, -50, -1, False), rng.choice((-1, 1))) for _ in range(q)]
        # where the quotient x / sqrt(1 - x^2) crosses 1 and the table's edges
        a += [float(mpmath.sin(mpmath.atan(mpf(k) / 128))) * rng.choice((-1, 1))
              for k in (rng.randint(1, 128) for _ in range(q // 4))]
        a += [log_uniform(rng, -30, -1) for _ in range(count - len(a))]
    elif name == "atan2":
        q = count // 4
        for _ in range(2 * q - q // 4):  # pixel offsets of the fisheye picture
            a.append((float(rng.randint(-2500, 2500)), float(rng.randint(-2500, 2500))))
        for _ in range(q // 4):  # quotients next to the fast path's edges (k/128) and |y| = |x|
            x = log_uniform(rng, -5, 5)
            y = float(mpf(x) * rng.randint(1, 128) * rng.choice((-1, 1)) / 128)
            for _ in range(rng.randint(0, 2)):
                y = math.nextafter(y, math.inf if rng.random() < 0.5 else -math.inf)
            a.append((y, x) if rng.random() < 0.5 else (x, y))
        for _ in range(q):  # components of unit vectors
            a.append((rng.uniform(-1.0, 1.0), rng.uniform(-1.0, 1.0)))
        while len(a) < count:
            a.append((log_uniform(rng, -40, 40), log_uniform(rng, -40, 40)))
        a = [v for pair in a for v in pair]
    return a


def reference(job):
    name, args = job
    f = {"sin": mp.sin, "cos": mp.cos, "tan": mp.tan, "atan": mp.atan, "asin": mp.asin}.get(name)
    out = []
    if name == "atan2":
        for i in range(0, len(args), 2):
            out.append(mp.atan2(mpf(args[i]), mpf(args[i + 1])))
    else:
        for x in args:
            out.append(f(mpf(x)))
    return [(mpmath.libmp.to_float(v._mpf_, rnd=NEAREST), v) for v in out]


def ulp_error(y, v):
    if v == 0:
        return 0.0 if y == 0 else math.inf
    _, e = mpmath.frexp(v)
    e = max(int(e), -1021)
    return float(abs(mpf(y) - v) / mpf(2) ** (e - 53))


def run(prog, name, args):
    data = struct.pack("<%dd" % len(args), *args)
    res = subprocess.run([prog, name], input=data, stdout=subprocess.PIPE, check=True).stdout
    return struct.unpack("<%dd" % (len(res) // 8), res)


def main():
    prog = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 1000000
    jobs = int(sys.argv[3]) if len(sys.argv) > 3 else 4
    ok = True
    print("%-6s %9s %12s %12s %s" % ("func", "args", "correct", "worst ulp", "notes"))
    with multiprocessing.Pool(jobs) as pool:
        for name in ("sin", "cos", "tan", "atan", "atan2", "asin"):
            args = arguments(name, count)
            arity = 2 if name == "atan2" else 1
            got = run(prog, name, args)
            chunk = 20000 * arity
            refs = []
            for part in pool.imap(reference, [(name, args[i:i + chunk]) for i in range(0, len(args), chunk)]):
                refs += part
            n = len(refs)
            correct = sum(1 for y, (r, _) in zip(got, refs) if y == r or (math.isnan(y) and math.isnan(r)))
            worst = max(ulp_error(y, v) for y, (_, v) in zip(got, refs))
            fast = run(prog, name + "_fast", args)
            fallback = sum(1 for y, z in zip(fast, got) if math.isnan(y) and not math.isnan(z))
            wrong_fast = sum(1 for y, (r, _) in zip(fast, refs) if not math.isnan(y) and y != r)
            note = "fast path falls back on %d (%.3f%%), wrong fast results %d" % (
                fallback, 100.0 * fallback / n, wrong_fast)
            ok = ok and wrong_fast == 0
            print("%-6s %9d %11.7f%% %12.3f %s" % (name, n, 100.0 * correct / n, worst, note), flush=True)
            ok = ok and worst < 1.0
    sys.exit(0 if ok else 1)


if __name__ == "__main__":
    main()
