#!/usr/bin/env python3
"""Load and abuse figures of `zelt serve`, measured against a server that this
script starts itself on a free loopback port (and stops again).

Rows (all by default, or the ones named with --rows):
  throughput    one client on one kept-alive connection: locations per
                second and calibrations of 20 pairs per second, with the
                median time of one request
  chunked       a 64 MiB chunked body of '[' (--chunked-mib): the answer,
                its time, and the server's peak and resident memory after it
  slow          a GET beside 16 clients that send one header byte every 2 s
  idle          a GET beside 64 connections that send nothing
  pipelined     11 GETs written at once on one connection: answers received
  foreign       a text/plain POST, a foreign Host, an API call without the
                session token: the status of each
  port          a second server on the same port: its exit status and message

The server may be pinned to one core (--server-cpu) and the client to another
(--client-cpu). Only loopback is used; every wait is bounded.
"""
import argparse
import json
import os
import re
import socket
import statistics
import subprocess
import sys
import threading
import time

HOST = "127.0.0.1"

PAIRS = [  # the demo's pinhole scene, 20 pairs (pixels, tenths)
    (154, 108, 310, 133), (557, 108, 187, 143), (960, 108, 50, 147), (1364, 108, 3513, 143),
    (1767, 108, 3390, 133), (154, 396, 331, 214), (557, 396, 199, 232), (960, 396, 50, 239),
    (1364, 396, 3501, 232), (1767, 396, 3369, 214), (154, 684, 355, 298), (557, 684, 214, 325),
    (960, 684, 50, 336), (1364, 684, 3486, 325), (1767, 684, 3345, 298), (154, 972, 384, 380),
    (557, 972, 232, 416), (960, 972, 50, 431), (1364, 972, 3468, 416), (1767, 972, 3316, 380)]
SETUP = {"model": "pinhole", "master_picture": [1920, 1080], "calibration_picture": [1280, 960]}


class Server:
    """A `zelt serve --port 0` (or a given port) of this script's own."""

    def __init__(self, zelt, cpu=None, port=0):
        cmd = [zelt, "serve", "--port", str(port)]
        if cpu is not None:
            cmd = ["taskset", "-c", str(cpu)] + cmd
        self.proc = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        line = self.proc.stdout.readline()
        m = re.search(r":(\d+)/", line)
        if not m:
            self.stop()
            raise SystemExit("zelt serve did not start: " + line + self.proc.stderr.read())
        self.port = int(m.group(1))
        self.token = self._token()

    def _token(self):
        """The session token from the page, when the page carries one."""
        status, _, body = request(self.port, "GET", "/", token=None)
        m = re.search(rb'name="zelt-session" content="([0-9a-f]+)"', body)
        return m.group(1).decode() if m else None

    def memory_kib(self):
        """(peak, resident) of the server process, KiB."""
        with open("/proc/%d/status" % self.proc.pid) as f:
            v = dict(l.split(":", 1) for l in f if ":" in l)
        return int(v["VmHWM"].split()[0]), int(v["VmRSS"].split()[0])

    def alive(self):
        return self.proc.poll() is None

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()


def head_bytes(method, path, port, token, ctype, length=None, host=None, extra=""):
    h = "%s %s HTTP/1.1\r\nHost: %s\r\n" % (method, path, host or "%s:%d" % (HOST, port))
    if token:
        h += "X-Zelt-Token: %s\r\n" % token
    if ctype:
        h += "Content-Type: %s\r\n" % ctype
    if length is not None:
        h += "Content-Length: %d\r\n" % length
    return (h + extra + "\r\n").encode()


def read_answer(sock, buf=b""):
    """One answer from sock: (status, headers, body, rest of buf)."""
    while b"\r\n\r\n" not in buf:
        d = sock.recv(65536)
        if not d:
            raise ConnectionError("closed before an answer")
        buf += d
    head, buf = buf.split(b"\r\n\r\n", 1)
    lines = head.decode("latin-1").split("\r\n")
    status = int(lines[0].split()[1])
    headers = {k.strip().lower(): v.strip() for k, v in (l.split(":", 1) for l in lines[1:])}
    n = int(headers.get("content-length", "0"))
    while len(buf) < n:
        d = sock.recv(65536)
        if not d:
            raise ConnectionError("closed inside an answer")
        buf += d
    return status, headers, buf[:n], buf[n:]


def request(port, method, path, body=b"", token=None, ctype="application/json", host=None,
            timeout=30):
    """One request on a connection of its own: (status, headers, body)."""
    with socket.create_connection((HOST, port), timeout=timeout) as s:
        s.sendall(head_bytes(method, path, port, token, ctype if body else None,
                             len(body) if body or method == "POST" else None, host) + body)
        status, headers, b, _ = read_answer(s)
        return status, headers, b


def calibrate_body():
    return json.dumps({"setup": SETUP, "pairs": [
        {"x": x, "y": y, "pan": p, "tilt": t} for x, y, p, t in PAIRS]}).encode()


def connect(port):
    s = socket.create_connection((HOST, port), timeout=30)
    s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    return s


def rate(port, token, path, body, seconds):
    """Requests per second and median ms of one client, on one connection
    for as long as the server keeps it open (then on the next)."""
    msg = head_bytes("POST", path, port, token, "application/json", len(body)) + body
    times, end, rest, reconnects = [], time.monotonic() + seconds, b"", 0
    sock = connect(port)
    while time.monotonic() < end:
        t0 = time.perf_counter()
        sock.sendall(msg)
        status, headers, _, rest = read_answer(sock, rest)
        if headers.get("connection", "").lower() == "close":
            sock.close()
            sock, rest, reconnects = connect(port), b"", reconnects + 1
        times.append(time.perf_counter() - t0)
        if status != 200:
            raise SystemExit("%s answered %d" % (path, status))
    sock.close()
    return len(times) / sum(times), statistics.median(times) * 1000, reconnects


def row_throughput(srv, args):
    status, _, b = request(srv.port, "POST", "/api/calibrate", calibrate_body(), srv.token)
    hexbytes = json.loads(b)["bytes"]
    loc = json.dumps({"setup": SETUP, "bytes": hexbytes, "point": [960, 500]}).encode()
    out = []
    for name, path, body in (("locations", "/api/locate", loc),
                             ("calibrations of 20 pairs", "/api/calibrate", calibrate_body())):
        per_s, p50, reconnects = rate(srv.port, srv.token, path, body, args.seconds)
        out.append("%s: %.0f/s (p50 %.3f ms, %d new connections)" % (name, per_s, p50, reconnects))
    return out


def row_chunked(srv, args):
    chunk = b"[" * 65536
    t0 = time.monotonic()
    status = "no answer"
    try:
        with socket.create_connection((HOST, srv.port), timeout=120) as s:
            s.sendall(head_bytes("POST", "/api/calibrate", srv.port, srv.token, "application/json",
                                 extra="Transfer-Encoding: chunked\r\n"))
            try:
                for _ in range(args.chunked_mib * 16):
                    s.sendall(b"10000\r\n" + chunk + b"\r\n")
                s.sendall(b"0\r\n\r\n")
            except (BrokenPipeError, ConnectionResetError):
                pass  # refused while sending: the answer may still be there
            status = read_answer(s)[0]
    except (ConnectionError, socket.timeout) as e:
        status = "connection: %s" % e
    took = time.monotonic() - t0
    time.sleep(1)
    peak, rss = srv.memory_kib()
    return ["%d MiB chunked: answer %s after %.2f s; server peak %.1f MiB, resident after %.1f MiB"
            % (args.chunked_mib, status, took, peak / 1024, rss / 1024)]


def timed_get(srv, bound):
    t0 = time.monotonic()
    try:
        status = request(srv.port, "GET", "/api/version", token=srv.token, timeout=bound)[0]
    except (ConnectionError, socket.timeout, OSError) as e:
        status = "none (%s)" % type(e).__name__
    return status, time.monotonic() - t0


def row_slow(srv, args):
    stop = threading.Event()
    socks = []

    def slow(s):
        msg = head_bytes("GET", "/api/version", srv.port, srv.token, None)
        i = 0
        while not stop.is_set() and i < len(msg) - 4:  # never the end of the head
            try:
                s.send(msg[i:i + 1])
            except OSError:
                return
            i += 1
            stop.wait(2)

    threads = []
    for _ in range(16):
        s = socket.create_connection((HOST, srv.port), timeout=5)
        socks.append(s)
        t = threading.Thread(target=slow, args=(s,), daemon=True)
        t.start()
        threads.append(t)
    time.sleep(1)
    status, took = timed_get(srv, 40)
    stop.set()
    for s in socks:
        s.close()
    return ["GET beside 16 slow clients: status %s after %.3f s" % (status, took)]


def row_idle(srv, args):
    socks = [socket.create_connection((HOST, srv.port), timeout=5) for _ in range(64)]
    time.sleep(0.5)
    status, took = timed_get(srv, 40)
    for s in socks:
        s.close()
    return ["GET beside 64 idle connections: status %s after %.3f s" % (status, took)]


def row_pipelined(srv, args):
    one = head_bytes("GET", "/api/version", srv.port, srv.token, None)
    got, t0, rest = 0, time.monotonic(), b""
    with socket.create_connection((HOST, srv.port), timeout=10) as s:
        s.sendall(one * 11)
        try:
            while got < 11:
                rest = read_answer(s, rest)[3]
                got += 1
        except (ConnectionError, socket.timeout):
            pass
    return ["11 pipelined GETs: %d answers after %.3f s" % (got, time.monotonic() - t0)]


def row_foreign(srv, args):
    body = calibrate_body()
    rows = []
    for name, kw in (("text/plain POST", {"ctype": "text/plain", "token": srv.token}),
                     ("Host: evil.example.com, page", {"host": "evil.example.com"}),
                     ("Host: evil.example.com, API", {"host": "evil.example.com",
                                                      "token": srv.token}),
                     ("API without the token", {})):
        page = "page" in name
        st = request(srv.port, "GET" if page else "POST", "/" if page else "/api/calibrate",
                     b"" if page else body, **kw)[0]
        rows.append("%s: %d" % (name, st))
    return rows


def row_port(srv, args):
    cmd = [args.zelt, "serve", "--port", str(srv.port)]
    try:
        p = subprocess.run(cmd, capture_output=True, text=True, timeout=3)
        return ["second server on port %d: exit %d, %s" % (srv.port, p.returncode,
                                                           p.stderr.strip() or p.stdout.strip())]
    except subprocess.TimeoutExpired as e:
        out = (e.stdout or b"").decode() if isinstance(e.stdout, bytes) else (e.stdout or "")
        return ["second server on port %d: still running after 3 s (%s)"
                % (srv.port, out.strip())]


ROWS = {"throughput": row_throughput, "chunked": row_chunked, "slow": row_slow,
        "idle": row_idle, "pipelined": row_pipelined, "foreign": row_foreign, "port": row_port}


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--zelt", required=True)
    ap.add_argument("--rows", default=",".join(ROWS))
    ap.add_argument("--server-cpu", type=int)
    ap.add_argument("--client-cpu", type=int)
    ap.add_argument("--seconds", type=float, default=3)
    ap.add_argument("--chunked-mib", type=int, default=64)
    args = ap.parse_args()
    if args.client_cpu is not None:
        os.sched_setaffinity(0, {args.client_cpu})
    for name in args.rows.split(","):
        srv = Server(args.zelt, args.server_cpu)  # a fresh server for every row
        try:
            for line in ROWS[name](srv, args):
                print("%-11s %s" % (name, line), flush=True)
            if not srv.alive():
                print("%-11s the server died (exit %s)" % (name, srv.proc.returncode))
        finally:
            srv.stop()


if __name__ == "__main__":
    sys.exit(main())
