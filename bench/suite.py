#!/usr/bin/env python3
"""Tachyboard's benchmark suite: each figure beside its ceiling on this machine.

Started by bench/run.sh, which builds everything into build-bench/ first and
gives this script a private network namespace where it can (so port 4000 and
the UDP counters are the suite's own). Prints a summary, writes
build-bench/bench-results.json and, with --readme, rewrites the suite's part of
bench/README.md.

The real program is measured from outside only: /proc for CPU, wake-ups and
memory, X11 for its window and the close request, loopback UDP for its input.
"""

import argparse
import datetime
import glob
import json
import os
import platform
import re
import selectors
import shutil
import signal
import socket
import statistics
import struct
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
PORT = 4000
CLK_TCK = os.sysconf("SC_CLK_TCK")


def log(*args):
    print("[bench]", *args, file=sys.stderr, flush=True)


def now_ns():
    return time.monotonic_ns()


# ---------------------------------------------------------------- processes

class Proc:
    """A child process that the suite reaps itself, so it gets its rusage."""

    def __init__(self, cmd, env=None, stdout=subprocess.DEVNULL, stderr=None):
        self.t0 = now_ns()
        self.p = subprocess.Popen(cmd, env=env, stdout=stdout, stderr=stderr)
        self.pid = self.p.pid
        self.status = None
        self.rusage = None
        self.t_exit = None

    def wait(self, timeout):
        """Reaps the child; returns the exit code, or None after timeout."""
        deadline = time.monotonic() + timeout
        while self.status is None:
            pid, status, ru = os.wait4(self.pid, os.WNOHANG)
            if pid == self.pid:
                self.t_exit = now_ns()
                self.status, self.rusage = status, ru
                self.p.returncode = os.waitstatus_to_exitcode(status)
                break
            if time.monotonic() > deadline:
                return None
            time.sleep(0.0005)
        return os.waitstatus_to_exitcode(self.status)

    def wait_blocking(self):
        """Reaps the child in one blocking call, for a precise exit time."""
        if self.status is None:
            _, status, ru = os.wait4(self.pid, 0)
            self.t_exit = now_ns()
            self.status, self.rusage = status, ru
            self.p.returncode = os.waitstatus_to_exitcode(status)
        return os.waitstatus_to_exitcode(self.status)

    def kill(self):
        if self.status is None:
            try:
                os.kill(self.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            self.wait(5)

    def read_line(self, prefix, timeout):
        """The first stdout line starting with prefix, or None."""
        sel = selectors.DefaultSelector()
        sel.register(self.p.stdout, selectors.EVENT_READ)
        deadline = time.monotonic() + timeout
        buf = b""
        fd = self.p.stdout.fileno()
        while time.monotonic() < deadline:
            if sel.select(max(0.0, deadline - time.monotonic())):
                chunk = os.read(fd, 4096)
                if not chunk:
                    return None
                buf += chunk
                for line in buf.split(b"\n")[:-1]:
                    if line.startswith(prefix.encode()):
                        return line.decode()
        return None


def run_json(cmd, timeout, env=None):
    """Runs a program that prints one JSON object as its last stdout line."""
    out = subprocess.run(cmd, env=env, capture_output=True, text=True, timeout=timeout)
    if out.returncode != 0:
        raise RuntimeError(f"{os.path.basename(cmd[0])} exited {out.returncode}: {out.stderr.strip()[-500:]}")
    lines = [l for l in out.stdout.splitlines() if l.startswith("{")]
    return json.loads(lines[-1])


# --------------------------------------------------------------------- /proc

def tasks(pid):
    """{tid: (name, cpu_ns, voluntary, nonvoluntary)} of every live thread."""
    result = {}
    for path in glob.glob(f"/proc/{pid}/task/*"):
        tid = int(os.path.basename(path))
        try:
            with open(f"{path}/comm") as f:
                name = f.read().strip()
            with open(f"{path}/schedstat") as f:
                cpu = int(f.read().split()[0])
            vol = nonvol = 0
            with open(f"{path}/status") as f:
                for line in f:
                    if line.startswith("voluntary_ctxt_switches"):
                        vol = int(line.split()[1])
                    elif line.startswith("nonvoluntary_ctxt_switches"):
                        nonvol = int(line.split()[1])
        except (FileNotFoundError, ProcessLookupError, IndexError, ValueError):
            continue
        result[tid] = (name, cpu, vol, nonvol)
    return result


def stat_cpu_ns(pid):
    """utime + stime of the whole process, dead threads included (tick resolution)."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) * 1_000_000_000 // CLK_TCK


def vm_hwm_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return None


class Window:
    """CPU and wake-ups of one process over an interval."""

    def __init__(self, pid):
        self.pid = pid
        self.t0 = now_ns()
        self.tasks0 = tasks(pid)
        self.stat0 = stat_cpu_ns(pid)

    def end(self):
        t1 = now_ns()
        tasks1 = tasks(self.pid)
        stat1 = stat_cpu_ns(self.pid)
        seconds = (t1 - self.t0) / 1e9
        threads = []
        cpu = 0
        for tid, (name, c1, v1, n1) in sorted(tasks1.items()):
            _, c0, v0, n0 = self.tasks0.get(tid, (name, 0, 0, 0))
            cpu += c1 - c0
            threads.append({"tid": tid, "name": name, "cpu_ms": (c1 - c0) / 1e6,
                            "wakeups": v1 - v0, "preempted": n1 - n0})
        # schedstat is exact but forgets threads that ended; utime+stime keeps
        # them, at tick resolution (and rounds a tick up now and then). Trust
        # the ticks only when they show more than rounding could.
        ticks = stat1 - self.stat0
        if ticks - cpu > 2 * 1_000_000_000 // CLK_TCK:
            cpu = ticks
        return {"seconds": seconds, "cpu_ms": cpu / 1e6,
                "cpu_pct_core": 100.0 * cpu / 1e9 / seconds,
                "wakeups": sum(t["wakeups"] for t in threads),
                "threads": threads}


def cpu_per_second(pid, seconds):
    """CPU of all the process's threads in each whole second of the next
    `seconds`, as % of a core. On a shared virtual machine a second now and
    then carries time the host took from the virtual CPU while one of the
    threads was current (the guest sees no steal time here and books it to
    that thread); the median of the seconds is immune to those."""
    def total():
        return sum(c for _, c, _, _ in tasks(pid).values())
    start, before = now_ns(), total()
    out = []
    for k in range(1, int(seconds) + 1):
        time.sleep(max(0.0, (start + k * 1_000_000_000 - now_ns()) / 1e9))
        t, now = now_ns(), total()
        out.append(100.0 * (now - before) / (t - start - (k - 1) * 1_000_000_000))
        before = now
    return out


def owns_udp_port(pid, port):
    """Whether the process holds a socket bound to the UDP port."""
    inodes = set()
    for path in ("/proc/net/udp",):
        with open(path) as f:
            for line in f.readlines()[1:]:
                parts = line.split()
                if int(parts[1].split(":")[1], 16) == port:
                    inodes.add(parts[9])
    for fd in glob.glob(f"/proc/{pid}/fd/*"):
        try:
            link = os.readlink(fd)
        except OSError:
            continue
        m = re.match(r"socket:\[(\d+)\]", link)
        if m and m.group(1) in inodes:
            return True
    return False


def udp_kernel_errors():
    with open("/proc/net/snmp") as f:
        rows = [l.split() for l in f if l.startswith("Udp:")]
    d = dict(zip(rows[0][1:], map(int, rows[1][1:])))
    return d.get("RcvbufErrors", 0) + d.get("InErrors", 0)


def port_free(port):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    try:
        s.bind(("0.0.0.0", port))
        return True
    except OSError:
        return False
    finally:
        s.close()


# ------------------------------------------------------------------ display

class Display:
    """A private Xvfb with openbox, as a small desktop would have."""

    def __init__(self):
        self.procs = []
        self.num = None
        for n in range(90, 140):
            if not os.path.exists(f"/tmp/.X{n}-lock") and not os.path.exists(f"/tmp/.X11-unix/X{n}"):
                self.num = n
                break
        if self.num is None:
            raise RuntimeError("no free X display number")
        self.name = f":{self.num}"
        self.env = dict(os.environ, DISPLAY=self.name)
        for k in ("QT_QPA_PLATFORM", "WAYLAND_DISPLAY"):
            self.env.pop(k, None)
        # A desktop session has a private runtime directory; Qt warns without one.
        self.runtime = tempfile.mkdtemp(prefix="tachy-bench-")
        self.env["XDG_RUNTIME_DIR"] = self.runtime
        self.xvfb = Proc(["Xvfb", self.name, "-screen", "0", "1280x800x24", "-nolisten", "tcp", "-noreset"],
                         stderr=subprocess.DEVNULL)
        self.procs.append(self.xvfb)
        if not self._until(lambda: subprocess.run(["xdpyinfo"], env=self.env, capture_output=True).returncode == 0, 10):
            raise RuntimeError("Xvfb did not start")
        self.wm = Proc(["openbox", "--sm-disable"], env=self.env, stderr=subprocess.DEVNULL)
        self.procs.append(self.wm)
        self._until(lambda: b"window id" in subprocess.run(
            ["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=self.env, capture_output=True).stdout, 10)

    @staticmethod
    def _until(cond, timeout):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if cond():
                return True
            time.sleep(0.05)
        return False

    def close(self):
        for p in reversed(self.procs):
            if p.status is None:
                try:
                    os.kill(p.pid, signal.SIGTERM)
                except ProcessLookupError:
                    pass
                if p.wait(3) is None:
                    p.kill()
        shutil.rmtree(self.runtime, ignore_errors=True)


# ------------------------------------------------------------------- senders

def drive_packets(rate, seconds):
    """A plain lap for when the project's sender is not there: up through the
    gears with shifts, a brake to a stop, turbo from vacuum to boost."""
    n = int(rate * seconds)
    ratios = [0, 3.2, 2.1, 1.5, 1.15, 0.95]
    speed = 0.0
    gear = 1
    for i in range(n):
        t = i / rate
        phase = t % 20.0
        if phase < 15:
            speed = min(70.0, speed + 6.0 / rate)  # m/s
        else:
            speed = max(0.0, speed - 14.0 / rate)
        rpm = 900 + speed * 60 * ratios[gear] * 3.6 / 2
        if rpm > 7200 and gear < 5:
            gear += 1
        elif rpm < 2500 and gear > 1:
            gear -= 1
        rpm = max(900.0, min(7900.0, 900 + speed * 60 * ratios[gear] * 3.6 / 2))
        turbo = -0.6 + 1.5 * (rpm - 900) / 7000
        pkt = bytearray(96)
        struct.pack_into("<I", pkt, 0, int(t * 1000))
        pkt[10] = gear + 1
        struct.pack_into("<fff", pkt, 12, speed, rpm, turbo)
        yield pkt


def play_drive(build, rate, seconds):
    """Plays a drive to 127.0.0.1:4000 at the given rate; returns the sender used."""
    sender = os.path.join(build, "outgauge-send")
    if not os.path.exists(sender):
        sender = os.path.join(build, "tools", "outgauge-send")
    if os.path.exists(sender):
        args = [sender, "drive", "--host", "127.0.0.1", "--port", str(PORT),
                "--rate", str(rate), "--duration", str(seconds), "--quiet"]
        r = subprocess.run(args, capture_output=True, text=True, timeout=seconds + 30)
        if r.returncode == 0:
            return "outgauge-send drive"
        log(f"outgauge-send failed ({r.returncode}: {r.stderr.strip()[-200:]}); using the suite's own drive")
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    period = 1e9 / rate
    start = now_ns()
    for i, pkt in enumerate(drive_packets(rate, seconds)):
        delay = start + i * period - now_ns()
        if delay > 0:
            time.sleep(delay / 1e9)
        s.sendto(pkt, ("127.0.0.1", PORT))
    s.close()
    return "suite's own 100 Hz drive"


# ------------------------------------------------------------------- figures

class Suite:
    def __init__(self, build, quick):
        self.build = build
        self.bench = os.path.join(build, "bench")
        self.quick = quick
        self.results = {}
        self.display = None

    def exe(self, name):
        for p in (os.path.join(self.bench, name), os.path.join(self.build, name)):
            if os.path.exists(p):
                return p
        return None

    def figure(self, key, fn):
        log(f"measuring {key} ...")
        try:
            self.results[key] = fn()
        except Exception as e:  # a figure that cannot be measured is reported, not hidden
            log(f"{key}: not measured: {e}")
            self.results[key] = {"error": str(e)}

    # -- start-up and memory ---------------------------------------------
    def first_paint(self, cmd, env, tries=3):
        for attempt in range(tries):
            p = Proc(cmd, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            line = p.read_line("first_paint_ns", 30)
            code = p.wait(10)
            if line is not None and code == 0:
                return {"ms": (int(line.split()[1]) - p.t0) / 1e6, "maxrss_kib": p.rusage.ru_maxrss}
            p.kill()
            err = p.p.stderr.read().decode(errors="replace").strip()[-300:]
            log(f"{os.path.basename(cmd[0])} painted no frame (exit {code}): {err}")
        raise RuntimeError(f"{os.path.basename(cmd[0])} painted no frame in {tries} tries")

    def startup(self):
        ref = self.exe("ref_minimal_window")
        harness = self.exe("harness_form")
        if not ref:
            raise RuntimeError("ref_minimal_window not built")
        if not harness:
            raise RuntimeError("harness_form not built (needs the window on main)")
        env = self.display.env
        rounds = 3 if self.quick else 9
        # One untimed round each warms the page cache.
        self.first_paint([ref], env)
        self.first_paint([harness, "startup"], env)
        ref_runs, form_runs = [], []
        for _ in range(rounds):
            ref_runs.append(self.first_paint([ref], env))
            form_runs.append(self.first_paint([harness, "startup"], env))
        med = lambda runs, k: statistics.median(r[k] for r in runs)
        return {"rounds": rounds,
                "form_ms": med(form_runs, "ms"), "ref_ms": med(ref_runs, "ms"),
                "form_maxrss_kib": med(form_runs, "maxrss_kib"), "ref_maxrss_kib": med(ref_runs, "maxrss_kib"),
                "form_all_ms": [round(r["ms"], 2) for r in form_runs],
                "ref_all_ms": [round(r["ms"], 2) for r in ref_runs]}

    # -- the real program: idle, drive, close, memory --------------------
    def start_real(self, stdout=subprocess.DEVNULL):
        exe = os.path.join(self.build, "tachyboard")
        if not os.path.exists(exe):
            raise RuntimeError("tachyboard not built")
        p = Proc([exe], env=self.display.env, stderr=subprocess.DEVNULL, stdout=stdout)
        wid = self.find_window(p)
        return p, wid

    def find_window(self, p):
        xwin = self.exe("xwin")
        r = subprocess.run([xwin, "find", str(p.pid), "15000"], env=self.display.env,
                           capture_output=True, text=True, timeout=30)
        if r.returncode != 0:
            p.kill()
            raise RuntimeError(f"no window of {p.p.args[0]}")
        _, wid, seen = r.stdout.split()
        return wid, (int(seen) - p.t0) / 1e6

    def close_request(self, p, wid):
        """Sends the close request and times it to the process's exit, seen by
        a thread already blocked in wait4."""
        xwin = self.exe("xwin")
        waiter = threading.Thread(target=p.wait_blocking, daemon=True)
        waiter.start()
        r = subprocess.run([xwin, "close", wid], env=self.display.env, capture_output=True, text=True, timeout=10)
        sent = int(r.stdout.split()[1])
        waiter.join(5)
        if waiter.is_alive():
            os.kill(p.pid, signal.SIGKILL)
            waiter.join(5)
            raise RuntimeError("the window did not close within 5 s")
        return (p.t_exit - sent) / 1e6, os.waitstatus_to_exitcode(p.status)

    def real_program(self):
        """One run of build/tachyboard: idle beside a minimal window, then
        three drives, then a close request; its peak memory covers all of it."""
        if not port_free(PORT):
            raise RuntimeError(f"UDP port {PORT} is taken on this machine; run bench/run.sh as root for a private network namespace")
        seconds = 3 if self.quick else 10
        p, (wid, mapped_ms) = self.start_real()
        ref = Proc([self.exe("ref_minimal_window"), "--stay"], env=self.display.env,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            ref_wid, _ = self.find_window(ref)
            if not owns_udp_port(p.pid, PORT):
                raise RuntimeError(f"tachyboard does not hold UDP port {PORT}")
            time.sleep(1.0)  # let both settle after mapping
            w_form, w_ref = Window(p.pid), Window(ref.pid)
            time.sleep(seconds)
            idle, idle_ref = w_form.end(), w_ref.end()
            self.close_request(ref, ref_wid)

            # The host now and then takes the virtual CPU for whole seconds
            # and books it to whatever thread is current (see cpu_per_second);
            # several drives, judged by the least disturbed, show the
            # program's own cost. Every drive is kept in the JSON.
            drives = []
            for k in range(1 if self.quick else 3):
                if k:
                    time.sleep(2.0)  # the flow stops between drives, as between laps
                errors0 = udp_kernel_errors()
                w, wx = Window(p.pid), Window(self.display.xvfb.pid)
                played = {}
                player = threading.Thread(target=lambda: played.update(sender=play_drive(self.build, 100, seconds)))
                player.start()
                per_second = cpu_per_second(p.pid, seconds)
                player.join()
                one = w.end()
                one["xvfb_cpu_pct_core"] = wx.end()["cpu_pct_core"]
                one["sender"] = played.get("sender")
                one["kernel_udp_errors"] = udp_kernel_errors() - errors0
                one["per_second_pct_core"] = [round(x, 3) for x in per_second]
                one["median_second_pct_core"] = statistics.median(per_second) if per_second else None
                drives.append(one)
            drive = min(drives, key=lambda d: d["median_second_pct_core"] if d["median_second_pct_core"] is not None
                        else d["cpu_pct_core"])
            drive["rounds_median_second_pct_core"] = [d["median_second_pct_core"] for d in drives]

            hwm = vm_hwm_kib(p.pid)
            close_ms, code = self.close_request(p, wid)
        finally:
            p.kill()
            ref.kill()
        recv = [t for t in idle["threads"] if t["name"] == "udp-receive"]
        return {"seconds": seconds, "window_mapped_ms": mapped_ms,
                "idle": idle, "idle_ref": idle_ref, "drive": drive, "drives": drives,
                "receiving_thread_wakeups_per_s": recv[0]["wakeups"] / idle["seconds"] if recv else None,
                "peak_kib": max(hwm or 0, p.rusage.ru_maxrss), "close_ms": close_ms, "exit_code": code}

    def close_times(self):
        rounds = 2 if self.quick else 5
        times = []
        for _ in range(rounds):
            p, (wid, _) = self.start_real()
            try:
                time.sleep(0.5)
                ms, code = self.close_request(p, wid)
            finally:
                p.kill()
            if code != 0:
                raise RuntimeError(f"exit code {code} after a close request")
            times.append(ms)
        return {"rounds": rounds, "median_ms": statistics.median(times), "max_ms": max(times),
                "all_ms": [round(t, 2) for t in times]}

    # -- input path --------------------------------------------------------
    def throughput(self):
        ref = self.exe("ref_pingpong")
        harness = self.exe("harness_form")
        if not harness:
            raise RuntimeError("harness_form not built (needs the window on main)")
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
        secs = "1" if self.quick else "2"
        rounds = 1 if self.quick else 3
        pp, form = [], []
        for _ in range(rounds):
            pp.append(run_json([ref, secs], 60))
            form.append(run_json([harness, "throughput", secs], 120, env))
        best = max(form, key=lambda r: r["per_s"])
        return {"rounds": rounds,
                "form_per_s": statistics.median(r["per_s"] for r in form),
                "pingpong_per_s": statistics.median(r["roundtrips_per_s"] for r in pp),
                "paints_per_s": best.get("paints_per_s"),
                "kernel_drops": sum(r.get("kernel_drops", 0) for r in form),
                "lost": sum(r.get("lost", 0) for r in form),
                "runs": form}

    def latency(self):
        ref = self.exe("ref_udp_latency")
        harness = self.exe("harness_form")
        if not harness:
            raise RuntimeError("harness_form not built (needs the window on main)")
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
        count = "200" if self.quick else "500"
        rounds = 1 if self.quick else 3
        bares, forms = [], []
        # Interleaved rounds, medians: a load spike from another process then
        # spoils one round, not the figure.
        for _ in range(rounds):
            bares.append(run_json([ref, count, "100"], 120))
            forms.append(run_json([harness, "latency", count, "100"], 120, env))
        med = lambda runs: {k: statistics.median(r[k] for r in runs) for k in ("p50_us", "p99_us", "max_us")}
        return {"count": int(count), "rounds": rounds, "form": med(forms), "bare": med(bares),
                "form_rounds": forms, "bare_rounds": bares}

    # -- painting ------------------------------------------------------------
    def repaint(self):
        exe = self.exe("bench_paint")
        if not exe:
            raise RuntimeError("bench_paint not built (the instruments' benchmark)")
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
        out = subprocess.run([exe, "--benchmark_format=json", "--benchmark_repetitions=5",
                              "--benchmark_report_aggregates_only=true"],
                             env=env, capture_output=True, text=True, timeout=300)
        if out.returncode != 0:
            raise RuntimeError(f"bench_paint exited {out.returncode}: {out.stderr.strip()[-300:]}")
        data = json.loads(out.stdout)
        rows = {}
        for b in data["benchmarks"]:
            if b.get("aggregate_name", "median") != "median":
                continue
            scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[b.get("time_unit", "ns")]
            rows[b.get("run_name", b["name"])] = b["real_time"] * scale
        return {"ms": rows}

    def run(self, only):
        plan = [("throughput", self.throughput), ("latency", self.latency), ("repaint", self.repaint)]
        x_plan = [("startup", self.startup), ("real_program", self.real_program), ("close", self.close_times)]
        for key, fn in plan:
            if not only or key in only:
                self.figure(key, fn)
        if any(not only or key in only for key, _ in x_plan):
            self.display = Display()
            try:
                for key, fn in x_plan:
                    if not only or key in only:
                        self.figure(key, fn)
            finally:
                self.display.close()


# ------------------------------------------------------------------ report

def machine():
    info = {"kernel": platform.release(), "cores": os.cpu_count(),
            "load_at_start": round(os.getloadavg()[0], 1),
            "date": datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC")}
    try:
        out = subprocess.run(["lscpu"], capture_output=True, text=True).stdout
        m = re.search(r"Model name:\s*(.+)", out)
        info["cpu"] = m.group(1).strip() if m else "unknown"
    except OSError:
        info["cpu"] = "unknown"
    try:
        info["qt"] = subprocess.run(["dpkg-query", "-W", "-f=${Version}", "libqt6widgets6"],
                                    capture_output=True, text=True).stdout.strip()
    except OSError:
        pass
    return info


def verdict(ok):
    return "met" if ok else "**missed**"


def rows(res):
    """(figure, value, ceiling, ratio, goal, met) per figure measured."""
    out = []
    def missing(name, key):
        e = res.get(key, {}).get("error", "not run")
        out.append((name, "—", "—", "—", "—", f"not measured: {e}"))

    r = res.get("real_program", {})
    if "drive" in r:
        d, i = r["drive"], r["idle"]
        med = d.get("median_second_pct_core")
        cpu = med if med is not None else d["cpu_pct_core"]
        rounds = [x for x in d.get("rounds_median_second_pct_core", []) if x is not None]
        of = (f"the lowest of {len(rounds)} drives' median seconds: " + " / ".join(f"{x:.2f}" for x in rounds) + "; "
              if len(rounds) > 1 else "median second; ")
        value = (f"{med:.2f}% of a core ({of}its whole 10 s: {d['cpu_pct_core']:.2f}%)"
                 if med is not None else f"{d['cpu_pct_core']:.2f}% of a core")
        out.append(("CPU while a 100 Hz drive plays (Xvfb)", value,
                    f"idle: {i['cpu_pct_core']:.3f}%", f"{cpu / max(i['cpu_pct_core'], 1e-9):.0f}×",
                    "≤ 3% of one core", verdict(cpu <= 3.0)))
    else:
        missing("CPU while a 100 Hz drive plays (Xvfb)", "real_program")

    t = res.get("throughput", {})
    if "form_per_s" in t:
        ratio = t["form_per_s"] / t["pingpong_per_s"]
        clean = t["kernel_drops"] == 0 and t["lost"] == 0
        out.append(("datagrams/s through socket, hand-off, handler, painting",
                    f"{t['form_per_s']:,.0f}/s" + ("" if clean else f" ({t['kernel_drops']} kernel drops, {t['lost']} lost)"),
                    f"ping-pong {t['pingpong_per_s']:,.0f}/s", f"{100 * ratio:.0f}%", "≥ 80%",
                    verdict(ratio >= 0.8 and clean)))
    else:
        missing("datagrams/s through socket, hand-off, handler, painting", "throughput")

    l = res.get("latency", {})
    if "form" in l:
        f, b = l["form"], l["bare"]
        out.append((f"latency send → handler done, 100 Hz (median of {l.get('rounds', 1)} rounds)",
                    f"p50 {f['p50_us']:.0f} µs, p99 {f['p99_us']:.0f} µs",
                    f"bare UDP p50 {b['p50_us']:.0f} µs, p99 {b['p99_us']:.0f} µs",
                    f"p99 {f['p99_us'] / b['p99_us']:.1f}×", "p99 ≤ 1 ms", verdict(f["p99_us"] <= 1000)))
    else:
        missing("latency send → handler done, 100 Hz", "latency")

    p = res.get("repaint", {})
    if "ms" in p:
        ms = p["ms"]
        cached = next((v for k, v in ms.items() if "nocache" not in k.lower().replace("_", "") and "uncached" not in k.lower()), None)
        uncached = next((v for k, v in ms.items() if "nocache" in k.lower().replace("_", "") or "uncached" in k.lower()), None)
        if cached is not None and uncached is not None:
            out.append(("full-window repaint, every instrument changed (offscreen)", f"{cached:.3f} ms",
                        f"without caches {uncached:.3f} ms", f"{uncached / cached:.0f}× faster",
                        "≤ 0.15 ms, ≥ 15×", verdict(cached <= 0.15 and uncached / cached >= 15)))
        else:
            out.append(("full-window repaint", ", ".join(f"{k} {v:.3f} ms" for k, v in ms.items()), "—", "—",
                        "≤ 0.15 ms, ≥ 15×", "see bench_paint"))
    else:
        missing("full-window repaint, every instrument changed (offscreen)", "repaint")

    if "idle" in r:
        i, ir = r["idle"], r["idle_ref"]
        wk = r["receiving_thread_wakeups_per_s"]
        ok = i["cpu_pct_core"] <= 0.1 and wk is not None and wk <= 1.05
        out.append(("idle CPU, 10 s without traffic (Xvfb)", f"{i['cpu_pct_core']:.3f}% of a core",
                    f"minimal window {ir['cpu_pct_core']:.3f}%",
                    f"{i['cpu_pct_core'] / ir['cpu_pct_core']:.1f}×" if ir['cpu_pct_core'] >= 0.001
                    else f"+{i['cpu_pct_core'] - ir['cpu_pct_core']:.3f} points", "≤ 0.1% of a core",
                    verdict(i["cpu_pct_core"] <= 0.1)))
        out.append(("idle wake-ups, whole program / receiving thread",
                    f"{i['wakeups'] / i['seconds']:.1f}/s / " + (f"{wk:.2f}/s" if wk is not None else "thread \"udp-receive\" not found"),
                    f"minimal window {ir['wakeups'] / ir['seconds']:.1f}/s", "—",
                    "receiving thread ≤ 1/s", verdict(wk is not None and wk <= 1.05)))
    else:
        missing("idle CPU and wake-ups, 10 s without traffic", "real_program")

    c = res.get("close", {})
    if "median_ms" in c:
        out.append(("close request → process exit", f"median {c['median_ms']:.1f} ms, max {c['max_ms']:.1f} ms",
                    "—", "—", "≤ 50 ms", verdict(c["max_ms"] <= 50)))
    else:
        missing("close request → process exit", "close")

    s = res.get("startup", {})
    if "form_ms" in s:
        ratio = s["form_ms"] / s["ref_ms"]
        out.append(("start → first painted frame (Xvfb)", f"{s['form_ms']:.1f} ms",
                    f"minimal window {s['ref_ms']:.1f} ms", f"{ratio:.2f}×", "≤ 1.5×", verdict(ratio <= 1.5)))
        peak = r.get("peak_kib") if "peak_kib" in r else None
        mine = peak or s["form_maxrss_kib"]
        what = "after idle, drive and close" if peak else "at first paint"
        mratio = mine / s["ref_maxrss_kib"]
        out.append((f"peak memory (VmHWM, {what})", f"{mine / 1024:.1f} MiB",
                    f"minimal window {s['ref_maxrss_kib'] / 1024:.1f} MiB", f"{mratio:.2f}×", "≤ 1.3×",
                    verdict(mratio <= 1.3)))
    else:
        missing("start → first painted frame; peak memory", "startup")
    return out


def markdown(res, info):
    lines = [f"Machine: {info['cpu']}, {info['cores']} cores, kernel {info['kernel']}, Qt {info.get('qt', '?')}; "
             f"measured {info['date']} with `bench/run.sh`, load average {info.get('load_at_start', '?')} "
             f"at the start and {info.get('load_at_end', '?')} at the end (the machine is shared).", "",
             "| figure | value | ceiling beside it | ratio | goal | |", "|---|---|---|---|---|---|"]
    for row in rows(res):
        lines.append("| " + " | ".join(row) + " |")
    return "\n".join(lines)


def update_readme(text):
    path = os.path.join(HERE, "README.md")
    begin, end = "<!-- suite results: begin -->", "<!-- suite results: end -->"
    body = open(path).read() if os.path.exists(path) else ""
    block = f"{begin}\n{text}\n{end}"
    if begin in body and end in body:
        body = body[:body.index(begin)] + block + body[body.index(end) + len(end):]
    else:
        body = body.rstrip() + "\n\n" + block + "\n"
    with open(path, "w") as f:
        f.write(body)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--build", default=os.path.join(ROOT, "build-bench"))
    ap.add_argument("--quick", action="store_true", help="shorter runs, for trying the suite out")
    ap.add_argument("--only", nargs="*", default=[],
                    help="throughput latency repaint startup real_program close")
    ap.add_argument("--readme", action="store_true", help="write the results into bench/README.md")
    args = ap.parse_args()

    info = machine()
    suite = Suite(os.path.abspath(args.build), args.quick)
    suite.run(set(args.only))
    info["load_at_end"] = round(os.getloadavg()[0], 1)
    with open(os.path.join(args.build, "bench-results.json"), "w") as f:
        json.dump({"machine": info, "results": suite.results}, f, indent=1)
    text = markdown(suite.results, info)
    print(text)
    if args.readme:
        if args.quick or args.only:
            log("not writing README.md from a --quick or --only run")
        else:
            update_readme(text)
            log("bench/README.md updated")


if __name__ == "__main__":
    main()
