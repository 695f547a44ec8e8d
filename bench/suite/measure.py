"""The runs. Each method runs one kind of measurement and returns its raw
numbers (every round kept); nothing here judges or formats them."""

import json
import os
import statistics
import subprocess
import time

from .procs import Proc, Usage, holds_udp_port, log, run_json, udp_kernel_errors, udp_port_free, status_kib

PORT = 4000        # where both dashboards listen
PROBE_PORT = 4001  # where the drive goes: the frame probe forwards it to PORT
DRIVE_RATE = 100
# Lone datagrams: each at least this long after the window's last damage
# (the probe measures it), turn about the two readings below, which differ
# in gear, rpm, speed and turbo; the first datagram of a run wakes a fresh
# dashboard and is not counted.
LONE_IDLE_S = 0.4
LONE_READINGS = (("2", "3000", "20", "0.3"), ("4", "6000", "40", "-0.6"))
LONE_WARMUP = 1


class Runs:
    def __init__(self, build, quick, rounds):
        self.build = build
        self.quick = quick
        self.rounds = rounds
        self.seconds = 5 if quick else 10

    def exe(self, name):
        for p in (os.path.join(self.build, "bench", name), os.path.join(self.build, name)):
            if os.path.exists(p):
                return p
        raise RuntimeError(f"{name} not built")

    # -- side by side: the program and the lean reference under one drive ----
    def side_by_side(self, display):
        """Rounds alternate program and reference, each a fresh start; every
        round is kept."""
        for port in (PORT, PROBE_PORT):
            if not udp_port_free(port):
                raise RuntimeError(f"UDP port {port} is taken; run bench/run.sh as root for a network namespace")
        out = []
        for k in range(self.rounds):
            for who, name in (("program", "tachyboard"), ("reference", "ref_dashboard")):
                log(f"  round {k + 1} of {self.rounds}: {who}")
                out.append(dict(who=who, round=k + 1, **self.drive_round(display, self.exe(name))))
        return {"seconds": self.seconds, "rate": DRIVE_RATE, "rounds": out}

    def drive_round(self, display, exe):
        p, wid, _ = display.start([exe])
        probe = None
        try:
            if not holds_udp_port(p.pid, PORT):
                raise RuntimeError(f"{os.path.basename(exe)} does not hold UDP port {PORT}")
            time.sleep(1.0)  # settled after mapping, as a user would start the game
            probe = Proc([self.exe("frame_probe"), "--window", wid, "--listen", str(PROBE_PORT),
                          "--forward", str(PORT), "--timeout-s", str(self.seconds + 30)],
                         env=display.env, stdout=subprocess.PIPE)
            if probe.read_line("ready", 15) is None:
                raise RuntimeError("frame_probe did not start")
            errors0 = udp_kernel_errors()
            program, xserver = Usage(p.pid), Usage(display.xvfb.pid)
            sent = subprocess.run([self.exe("outgauge-send"), "drive", "--host", "127.0.0.1",
                                   "--port", str(PROBE_PORT), "--rate", str(DRIVE_RATE),
                                   "--duration", str(self.seconds), "--quiet"],
                                  capture_output=True, text=True, timeout=self.seconds + 30)
            program, xserver = program.end(), xserver.end()
            if sent.returncode != 0:
                raise RuntimeError(f"outgauge-send exited {sent.returncode}: {sent.stderr.strip()[-300:]}")
            line = probe.read_line("{", 15)
            if line is None:
                raise RuntimeError("frame_probe gave no result")
            hwm = status_kib(p.pid, "VmHWM")
            close_ms, code = display.close_request(p, wid)
            return {"probe": json.loads(line), "program": program, "xserver": xserver,
                    "kernel_udp_errors": udp_kernel_errors() - errors0,
                    "peak_kib": max(hwm, p.rusage.ru_maxrss), "close_ms": close_ms, "exit_code": code}
        finally:
            p.kill()
            if probe:
                probe.kill()

    # -- lone datagrams: one datagram after a quiet spell -----------------------
    def lone(self, display):
        """The program, then the reference, each a fresh start taking a
        series of lone datagrams."""
        for port in (PORT, PROBE_PORT):
            if not udp_port_free(port):
                raise RuntimeError(f"UDP port {port} is taken; run bench/run.sh as root for a network namespace")
        count = 10 if self.quick else 24
        out = []
        for who, name in (("program", "tachyboard"), ("reference", "ref_dashboard")):
            log(f"  {who}: {count} lone datagrams")
            out.append(dict(who=who, **self.lone_run(display, self.exe(name), count)))
        return {"idle_s": LONE_IDLE_S, "warmup": LONE_WARMUP, "rounds": out}

    def lone_run(self, display, exe, count, args=()):
        p, wid, _ = display.start([exe, *args])
        probe = None
        try:
            if not holds_udp_port(p.pid, PORT):
                raise RuntimeError(f"{os.path.basename(exe)} does not hold UDP port {PORT}")
            time.sleep(1.0)
            probe = Proc([self.exe("frame_probe"), "--window", wid, "--listen", str(PROBE_PORT),
                          "--forward", str(PORT), "--lone", "1", "--end-after-ms", "1500",
                          "--timeout-s", str(count + 60)],
                         env=display.env, stdout=subprocess.PIPE)
            if probe.read_line("ready", 15) is None:
                raise RuntimeError("frame_probe did not start")
            for k in range(LONE_WARMUP + count):
                # The frame of the datagram before comes within tens of
                # milliseconds; the wait past it keeps the idle spell whole.
                time.sleep(LONE_IDLE_S + 0.05)
                gear, rpm, speed, turbo = LONE_READINGS[k % 2]
                sent = subprocess.run([self.exe("outgauge-send"), "once", "--host", "127.0.0.1",
                                       "--port", str(PROBE_PORT), "--gear", gear, "--rpm", rpm,
                                       "--speed", speed, "--turbo", turbo, "--quiet"],
                                      capture_output=True, text=True, timeout=30)
                if sent.returncode != 0:
                    raise RuntimeError(f"outgauge-send exited {sent.returncode}: {sent.stderr.strip()[-300:]}")
            line = probe.read_line("{", 15)
            if line is None:
                raise RuntimeError("frame_probe gave no result")
            return {"probe": json.loads(line)}
        finally:
            p.kill()
            if probe:
                probe.kill()

    # -- idle -----------------------------------------------------------------
    def idle(self, display):
        """The program without traffic, beside a minimal Qt window over the
        same seconds."""
        if not udp_port_free(PORT):
            raise RuntimeError(f"UDP port {PORT} is taken")
        p, _, _ = display.start([self.exe("tachyboard")])
        ref = None
        try:
            ref, _, _ = display.start([self.exe("ref_minimal_window"), "--stay"])
            time.sleep(1.0)
            u, uref = Usage(p.pid), Usage(ref.pid)
            time.sleep(self.seconds)
            return {"program": u.end(), "minimal_window": uref.end()}
        finally:
            p.kill()
            if ref:
                ref.kill()

    # -- start-up and a minimal window's memory ----------------------------------
    def first_paint(self, cmd, env, tries=3):
        for _ in range(tries):
            p = Proc(cmd, env=env, stdout=subprocess.PIPE)
            line = p.read_line("first_paint_ns", 30)
            code = p.wait(10)
            if line is not None and code == 0:
                return {"ms": (int(line.split()[1]) - p.t0) / 1e6, "maxrss_kib": p.rusage.ru_maxrss}
            p.kill()
            log(f"{os.path.basename(cmd[0])} painted no frame (exit {code})")
        raise RuntimeError(f"{os.path.basename(cmd[0])} painted no frame in {tries} tries")

    def startup(self, display):
        """Alternating rounds, one untimed round each first to warm the page cache."""
        ref, harness = [self.exe("ref_minimal_window")], [self.exe("harness_window"), "startup"]
        self.first_paint(ref, display.env)
        self.first_paint(harness, display.env)
        rounds = {"program": [], "minimal_window": []}
        for _ in range(3 if self.quick else 9):
            rounds["minimal_window"].append(self.first_paint(ref, display.env))
            rounds["program"].append(self.first_paint(harness, display.env))
        return rounds

    # -- offscreen figures kept as information ------------------------------------
    def throughput(self):
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
        secs = "1" if self.quick else "2"
        rounds = {"program": [], "pingpong": []}
        for _ in range(1 if self.quick else 3):
            rounds["pingpong"].append(run_json([self.exe("ref_pingpong"), secs], 60))
            rounds["program"].append(run_json([self.exe("harness_window"), "throughput", secs], 120, env))
        return rounds

    def handler_latency(self):
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
        count = "200" if self.quick else "500"
        rounds = {"program": [], "bare_udp": []}
        for _ in range(1 if self.quick else 3):
            rounds["bare_udp"].append(run_json([self.exe("ref_udp_latency"), count, "100"], 120))
            rounds["program"].append(run_json([self.exe("harness_window"), "latency", count, "100"], 120, env))
        return rounds

    def repaint(self):
        out = subprocess.run([self.exe("bench_paint"), "--benchmark_format=json", "--benchmark_repetitions=5",
                              "--benchmark_report_aggregates_only=true"],
                             env=dict(os.environ, QT_QPA_PLATFORM="offscreen"),
                             capture_output=True, text=True, timeout=300)
        if out.returncode != 0:
            raise RuntimeError(f"bench_paint exited {out.returncode}: {out.stderr.strip()[-300:]}")
        scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}
        return {b["run_name"]: b["real_time"] * scale[b.get("time_unit", "ns")]
                for b in json.loads(out.stdout)["benchmarks"] if b.get("aggregate_name") == "median"}
