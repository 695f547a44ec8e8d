"""Forwarding measured (python3 -B forward.py, from bench/, as bench/forward.sh
runs it): the dashboard's --forward beside socat's UDP relay on loopback.

- latency: one datagram in flight, sender -> relay -> receiver, the dashboard
  (offscreen) and socat in alternating rounds, p50 and p99;
- load: 10,000 datagrams a second to the dashboard forwarding to 4
  destinations: each destination's count and order, the kernel's UDP receive
  errors, and the dashboard's resident memory over the run;
- lone: the suite's lone-datagram latency to the window (Xvfb, frame probe)
  with no destination and with 4, in alternating runs."""

import argparse
import os
import socket
import statistics
import struct
import subprocess
import tempfile
import threading
import time

from suite.measure import Runs, LONE_IDLE_S
from suite.procs import status_kib
from suite.procs import Display, log, udp_kernel_errors

RELAY = 4100            # where the relay (the dashboard or socat) listens
DESTS = (5001, 5002, 5003, 5004)


def receiver(port, rcvbuf=4 << 20):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    try:
        s.setsockopt(socket.SOL_SOCKET, 33, rcvbuf)  # SO_RCVBUFFORCE, as root
    except OSError:
        s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, rcvbuf)
    s.bind(("127.0.0.1", port))
    return s


def wait_bound(port, limit=15):
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        if subprocess.run(["ss", "-Hlun", f"sport = :{port}"], capture_output=True, text=True).stdout.strip():
            return
        time.sleep(0.05)
    raise RuntimeError(f"nothing listens on UDP port {port}")


def dashboard(exe, dests, env=None):
    args = [exe, "--port", str(RELAY)]
    for d in dests:
        args += ["--forward", f"127.0.0.1:{d}"]
    p = subprocess.Popen(args, env=env or dict(os.environ, QT_QPA_PLATFORM="offscreen"),
                         stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    wait_bound(RELAY)
    return p


def socat():
    p = subprocess.Popen(["socat", "-u", f"UDP-RECV:{RELAY},bind=127.0.0.1", f"UDP-SENDTO:127.0.0.1:{DESTS[0]}"],
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wait_bound(RELAY)
    return p


def stop(p):
    p.terminate()
    try:
        p.wait(5)
    except subprocess.TimeoutExpired:
        p.kill()
        p.wait()


def pct(values, q):
    v = sorted(values)
    return v[min(len(v) - 1, int(q * len(v)))]


def ping(count, size=96):
    """Sender -> relay -> receiver, one in flight: microseconds each."""
    rx = receiver(DESTS[0])
    rx.settimeout(1.0)
    tx = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    payload = bytearray(size)
    out, lost = [], 0
    try:
        for i in range(count):
            struct.pack_into("<I", payload, 0, i)
            t0 = time.perf_counter_ns()
            tx.sendto(payload, ("127.0.0.1", RELAY))
            try:
                while True:
                    data = rx.recv(65536)
                    if struct.unpack_from("<I", data)[0] == i:
                        break
            except socket.timeout:
                lost += 1
                continue
            out.append((time.perf_counter_ns() - t0) / 1000)
            time.sleep(0.001)  # a simulator's pace, not a flood
    finally:
        rx.close()
        tx.close()
    return out, lost


def latency(exe, rounds, count):
    log(f"latency: {rounds} rounds of {count} datagrams, the dashboard and socat in turn")
    res = {"dashboard": [], "dashboard_4": [], "socat": []}
    lost = {k: 0 for k in res}
    for r in range(rounds):
        for who in ("dashboard", "socat", "dashboard_4"):
            if who == "socat":
                p = socat()
            else:
                p = dashboard(exe, DESTS if who == "dashboard_4" else DESTS[:1])
                extra = [receiver(d) for d in DESTS[1:]] if who == "dashboard_4" else []
            time.sleep(0.3)
            try:
                us, n = ping(count)
            finally:
                stop(p)
                if who != "socat":
                    for s in extra:
                        s.close()
            res[who] += us
            lost[who] += n
            log(f"  round {r + 1} {who}: p50 {pct(us, .5):.0f} µs, p99 {pct(us, .99):.0f} µs")
    return {k: {"p50": pct(v, .5), "p99": pct(v, .99), "n": len(v), "lost": lost[k]} for k, v in res.items()}


def load(exe, rate, seconds):
    log(f"load: {rate} datagrams a second for {seconds} s to the dashboard forwarding to {len(DESTS)} destinations")
    socks = [receiver(d) for d in DESTS]
    counts = [0] * len(DESTS)
    disorder = [0] * len(DESTS)
    done = threading.Event()

    def drain(k):
        s = socks[k]
        s.settimeout(0.2)
        last = -1
        while not done.is_set():
            try:
                data = s.recv(65536)
            except socket.timeout:
                continue
            i = struct.unpack_from("<I", data)[0]
            disorder[k] += i != last + 1
            last = i
            counts[k] += 1

    threads = [threading.Thread(target=drain, args=(k,), daemon=True) for k in range(len(DESTS))]
    for t in threads:
        t.start()
    p = dashboard(exe, DESTS)
    time.sleep(0.5)
    errors0 = udp_kernel_errors()
    tx = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    payload = bytearray(96)
    total = rate * seconds
    rss = []
    start = time.perf_counter()
    sent = 0
    burst = rate // 1000  # every millisecond
    while sent < total:
        due = start + sent / rate
        while time.perf_counter() < due:
            pass
        for _ in range(burst):
            struct.pack_into("<I", payload, 0, sent)
            tx.sendto(payload, ("127.0.0.1", RELAY))
            sent += 1
        if sent % rate == 0:
            rss.append(status_kib(p.pid, "VmRSS"))
    took = time.perf_counter() - start
    time.sleep(1.0)
    done.set()
    for t in threads:
        t.join()
    errors = udp_kernel_errors() - errors0
    stop(p)
    stderr = "\n".join(l for l in p.stderr.read().decode(errors="replace").splitlines()
                        if not l.startswith("QStandardPaths"))
    for s in socks:
        s.close()
    return {"sent": sent, "seconds": took, "received": counts, "out_of_order": disorder, "kernel_errors": errors,
            "rss_kib": rss, "stderr": stderr}


def lone(runs, exe, pairs):
    log(f"lone: {pairs} pairs of runs, no destination and 4 in turn")
    display = Display(runs.exe("xwin"))
    recorders = []
    try:
        for d in DESTS:
            recorders.append(subprocess.Popen([runs.exe("outgauge-send"), "record", "/dev/null", "--port", str(d), "-q"]))
        out = {"none": [], "four": []}
        for _ in range(pairs):
            for who, args in (("none", ()), ("four", [a for d in DESTS for a in ("--forward", f"127.0.0.1:{d}")])):
                raw = runs.lone_run(display, exe, 24, args)["probe"]["lone"]
                worst = []
                for rd in raw["rounds"][1:]:
                    seen = [ms for ms in rd["first_damage_ms"] if ms >= 0]
                    if seen:
                        worst.append(max(seen))
                out[who].append(worst)
                log(f"  {who}: slowest instrument p50 {statistics.median(worst):.1f} ms, max {max(worst):.1f} ms")
        return out
    finally:
        for r in recorders:
            stop(r)
        display.close()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", required=True)
    ap.add_argument("--quick", action="store_true")
    args = ap.parse_args()
    # The program's defaults, not the settings file of the user running it.
    os.environ["XDG_CONFIG_HOME"] = tempfile.mkdtemp(prefix="forward-bench-")
    runs = Runs(os.path.abspath(args.build), args.quick, 1)
    exe = runs.exe("tachyboard")
    lat = latency(exe, 2 if args.quick else 5, 300 if args.quick else 1000)
    ld = load(exe, 10000, 3 if args.quick else 10)
    lo = lone(runs, exe, 1 if args.quick else 3)

    print("\n## Forwarding beside socat (bench/forward.sh)\n")
    print("| relay | datagrams | p50 | p99 | lost |\n|---|---|---|---|---|")
    for k, name in (("dashboard", "tachyboard --forward, 1 destination"), ("dashboard_4", "tachyboard --forward, 4 destinations"),
                    ("socat", "socat UDP-RECV → UDP-SENDTO")):
        v = lat[k]
        print(f"| {name} | {v['n']} | {v['p50']:.0f} µs | {v['p99']:.0f} µs | {v['lost']} |")
    rss = ld["rss_kib"]
    print(f"\n10,000 datagrams a second, {ld['sent']} in {ld['seconds']:.1f} s, to the dashboard forwarding to 4 "
          f"destinations: received {', '.join(map(str, ld['received']))}; out of order "
          f"{', '.join(map(str, ld['out_of_order']))}; kernel UDP receive errors {ld['kernel_errors']}; resident memory "
          f"{rss[0] / 1024:.1f} MiB after 1 s, {rss[-1] / 1024:.1f} MiB at the end (min {min(rss) / 1024:.1f}, max {max(rss) / 1024:.1f})."
          + (f" Standard error: {ld['stderr']}" if ld["stderr"] else ""))
    print("\nLone datagram → slowest instrument's first damage, p50 / max per run (24 datagrams each):\n")
    print("| pair | no destination | 4 destinations |\n|---|---|---|")
    for k, (a, b) in enumerate(zip(lo["none"], lo["four"]), 1):
        print(f"| {k} | {statistics.median(a):.1f} / {max(a):.1f} ms | {statistics.median(b):.1f} / {max(b):.1f} ms |")
    alla = [x for r in lo["none"] for x in r]
    allb = [x for r in lo["four"] for x in r]
    print(f"| all | {statistics.median(alla):.1f} / {max(alla):.1f} ms | {statistics.median(allb):.1f} / {max(allb):.1f} ms |")


if __name__ == "__main__":
    main()
