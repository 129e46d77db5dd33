#!/usr/bin/env python3
"""The local HTTP service under abuse by any local user.

Starts veltar2000-http on 127.0.0.1 in a scratch bridge directory, then runs
each attack for a while as a client polls GET /v1/status, and prints the
status latency (p50, p99), the polls that failed and the service's peak RSS
for each, against no attack in the same run:

  idle      500 sockets opened and never written to (opened again when closed)
  slowloris 40 sockets sending one header byte a second
  chunked   a 300 MB chunked body
  gzip      a gzip bomb (61 KB that inflate to 63 MB)
  headers   one million header lines
  utf8      bodies, origins and paths that are not UTF-8 (answers must be 400)

  scripts/http_abuse.py BIN_DIR [--seconds N] [--short] [--max-rss MB]

--short is the bounded form the test suite runs: fewer seconds, smaller
attacks, and it fails (exit 1) when a poll is not answered, a p99 is over two
seconds (starvation took minutes), the peak RSS over --max-rss (default 64;
a sanitizer build needs far more), or an invalid UTF-8 input is not a 400.
Everything talks to 127.0.0.1 only and ends with the script.
"""
import gzip
import multiprocessing
import os
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time


def main():
    args = sys.argv[1:]
    if not args:
        print(__doc__)
        return 2
    bindir = args[0]
    short = "--short" in args
    seconds = 3.0 if short else 10.0
    if "--seconds" in args:
        seconds = float(args[args.index("--seconds") + 1])
    max_rss = 64.0
    if "--max-rss" in args:
        max_rss = float(args[args.index("--max-rss") + 1])
    work = tempfile.mkdtemp(prefix="veltar-http-abuse.")
    bridge = os.path.join(work, "bridge")
    os.mkdir(bridge)
    portfile = os.path.join(work, "port")
    log = open(os.path.join(work, "service.log"), "w")
    service = subprocess.Popen(
        [os.path.join(bindir, "veltar2000-http"), "--dir", bridge, "--port", "0", "--port-file", portfile],
        stdout=log, stderr=log)
    try:
        for _ in range(100):
            if os.path.exists(portfile):
                break
            time.sleep(0.05)
        port = int(open(portfile).read())
        return run(service.pid, port, seconds, short, max_rss)
    finally:
        service.send_signal(signal.SIGTERM)
        try:
            service.wait(10)
        except subprocess.TimeoutExpired:
            service.kill()
        subprocess.run(["rm", "-rf", work])


def peak_rss_kib(pid):
    for line in open("/proc/%d/status" % pid):
        if line.startswith("VmHWM:"):
            return int(line.split()[1])
    return 0


def reset_peak(pid):
    try:
        with open("/proc/%d/clear_refs" % pid, "w") as f:
            f.write("5")
    except OSError:
        pass


def request(port, raw, timeout=5.0):
    """Sends raw bytes on a new connection; the status code, or None."""
    s = socket.create_connection(("127.0.0.1", port), timeout=timeout)
    try:
        s.sendall(raw)
        data = b""
        while b"\r\n" not in data:
            chunk = s.recv(4096)
            if not chunk:
                break
            data += chunk
        parts = data.split(b" ", 2)
        return int(parts[1]) if len(parts) > 1 else None
    except OSError:
        return None
    finally:
        s.close()


def status_poller(port, stop, latencies, failures):
    raw = b"GET /v1/status HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n"
    while not stop.is_set():
        start = time.monotonic()
        code = request(port, raw, timeout=10.0)
        if code == 200:
            latencies.append((time.monotonic() - start) * 1000.0)
        else:
            failures.append(code)
        time.sleep(0.02)


def keep_sockets(port, stop, count, feed=None):
    """Keeps `count` connections open (opened again when closed); `feed`, if
    given, is sent one byte a second on each."""
    socks = []
    def open_one():
        try:
            s = socket.create_connection(("127.0.0.1", port), timeout=1.0)
            s.setblocking(False)
            if feed:
                s.send(b"GET /v1/status HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ")
            return s
        except OSError:
            return None
    while not stop.is_set():
        socks = [s for s in socks if s is not None]
        alive = []
        for s in socks:
            try:
                if feed:
                    s.send(b"a")
                else:
                    if s.recv(1, socket.MSG_PEEK) == b"":
                        raise OSError
                alive.append(s)
            except BlockingIOError:
                alive.append(s)
            except OSError:
                s.close()
        socks = alive
        while len(socks) < count and not stop.is_set():
            s = open_one()
            if s is None:
                break
            socks.append(s)
        stop.wait(1.0 if feed else 0.2)
    for s in socks:
        s.close()


def chunked_body(port, stop, total):
    while not stop.is_set():
        try:
            s = socket.create_connection(("127.0.0.1", port), timeout=5.0)
            s.sendall(b"POST /v1/display HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                      b"Transfer-Encoding: chunked\r\n\r\n")
            chunk = b"%x\r\n" % 65536 + b"a" * 65536 + b"\r\n"
            sent = 0
            while sent < total and not stop.is_set():
                s.sendall(chunk)
                sent += 65536
            s.close()
        except OSError:
            pass


def gzip_bomb(port, stop, inflated):
    body = gzip.compress(b"\0" * inflated, 9)
    head = (b"POST /v1/display HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
            b"Content-Encoding: gzip\r\nContent-Length: %d\r\n\r\n" % len(body))
    while not stop.is_set():
        request(port, head + body)
        stop.wait(0.05)


def many_headers(port, stop, count):
    lines = b"X-H: v\r\n" * 10000
    while not stop.is_set():
        try:
            s = socket.create_connection(("127.0.0.1", port), timeout=5.0)
            s.sendall(b"GET /v1/status HTTP/1.1\r\nHost: 127.0.0.1\r\n")
            for _ in range(count // 10000):
                if stop.is_set():
                    break
                s.sendall(lines)
            s.close()
        except OSError:
            pass


UTF8_CASES = [
    ("body", b"POST /v1/display HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
             b"Content-Length: 13\r\nConnection: close\r\n\r\n{\"text\":\"\xff\xfe\"}"),
    ("origin", b"GET /v1/status HTTP/1.1\r\nHost: 127.0.0.1\r\nOrigin: http://\xc3\x28\r\nConnection: close\r\n\r\n"),
    ("path", b"GET /v1/st\xe2\x82atus HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n"),
    ("header", b"GET /v1/status HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Any: \xed\xa0\x80\r\nConnection: close\r\n\r\n"),
]


def run(pid, port, seconds, short, max_rss):
    attacks = [
        ("none", None),
        ("idle", lambda stop: keep_sockets(port, stop, 500 if not short else 200)),
        ("slowloris", lambda stop: keep_sockets(port, stop, 40, feed=True)),
        ("chunked", lambda stop: chunked_body(port, stop, (300 if not short else 30) << 20)),
        ("gzip", lambda stop: gzip_bomb(port, stop, 63 << 20 if not short else 8 << 20)),
        ("headers", lambda stop: many_headers(port, stop, 1000000 if not short else 200000)),
    ]
    ok = True
    print("%-10s %8s %8s %8s %6s %10s" % ("attack", "polls", "p50 ms", "p99 ms", "failed", "peak MB"))
    for name, attack in attacks:
        reset_peak(pid)
        # The attack in a process of its own, so that it never holds up the
        # poller's interpreter: the latency measured is the service's.
        stop = multiprocessing.Event()
        threads = []
        if attack:
            threads.append(multiprocessing.Process(target=attack, args=(stop,), daemon=True))
            threads[-1].start()
            time.sleep(0.5)  # the attack is under way before the polls count
        latencies, failures = [], []
        poller = threading.Thread(target=status_poller, args=(port, stop, latencies, failures), daemon=True)
        poller.start()
        time.sleep(seconds)
        stop.set()
        poller.join(15)
        for t in threads:
            t.join(15)
            if t.is_alive():
                t.kill()
        peak = peak_rss_kib(pid) / 1024.0
        lat = sorted(latencies)
        p50 = statistics.median(lat) if lat else float("nan")
        p99 = lat[min(len(lat) - 1, int(len(lat) * 0.99))] if lat else float("nan")
        print("%-10s %8d %8.1f %8.1f %6d %10.1f" % (name, len(lat), p50, p99, len(failures), peak), flush=True)
        if short and (failures or not lat or p99 > 2000.0 or peak > max_rss):
            print("FAIL: %s: %d polls failed, p99 %.1f ms, peak %.1f MB" % (name, len(failures), p99, peak))
            ok = False
        time.sleep(0.3)
    for name, raw in UTF8_CASES:
        code = request(port, raw)
        print("invalid UTF-8 in the %s: %s" % (name, code))
        if code != 400:
            ok = False
            print("FAIL: invalid UTF-8 in the %s answered %s, not 400" % (name, code))
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
