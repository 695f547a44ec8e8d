"""Running things: child processes, /proc readings, a private X display and
the suite's X tool. Every wait here is bounded."""

import glob
import json
import os
import re
import selectors
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

CLK_TCK = os.sysconf("SC_CLK_TCK")


def log(*args):
    print("[bench]", *args, file=sys.stderr, flush=True)


def now_ns():
    return time.monotonic_ns()


class Proc:
    """A child that the suite reaps itself, so it gets the child's rusage."""

    def __init__(self, cmd, env=None, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL):
        self.t0 = now_ns()
        self.p = subprocess.Popen(cmd, env=env, stdout=stdout, stderr=stderr)
        self.pid = self.p.pid
        self.status = None
        self.rusage = None
        self.t_exit = None
        self._buf = b""

    def _reaped(self, status, ru):
        self.t_exit = now_ns()
        self.status, self.rusage = status, ru
        self.p.returncode = os.waitstatus_to_exitcode(status)

    def wait(self, timeout):
        """The exit code, or None if still running after timeout seconds."""
        deadline = time.monotonic() + timeout
        while self.status is None:
            pid, status, ru = os.wait4(self.pid, os.WNOHANG)
            if pid == self.pid:
                self._reaped(status, ru)
                break
            if time.monotonic() > deadline:
                return None
            time.sleep(0.0005)
        return self.p.returncode

    def wait_blocking(self):
        """Reaps in one blocking call, for a precise exit time; only from a
        thread that the caller bounds (see Display.close_request)."""
        if self.status is None:
            _, status, ru = os.wait4(self.pid, 0)
            self._reaped(status, ru)

    def kill(self):
        if self.status is None:
            try:
                os.kill(self.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            self.wait(5)

    def read_line(self, prefix, timeout):
        """The next stdout line starting with prefix, or None by the timeout."""
        fd = self.p.stdout.fileno()
        deadline = time.monotonic() + timeout
        with selectors.DefaultSelector() as sel:
            sel.register(fd, selectors.EVENT_READ)
            while True:
                while b"\n" in self._buf:
                    line, self._buf = self._buf.split(b"\n", 1)
                    if line.startswith(prefix.encode()):
                        return line.decode(errors="replace")
                left = deadline - time.monotonic()
                if left <= 0 or not sel.select(left):
                    return None
                chunk = os.read(fd, 65536)
                if not chunk:
                    return None
                self._buf += chunk


def run_json(cmd, timeout, env=None):
    """Runs a program whose last stdout line starting with "{" is a JSON object."""
    out = subprocess.run(cmd, env=env, capture_output=True, text=True, timeout=timeout)
    if out.returncode != 0:
        raise RuntimeError(f"{os.path.basename(cmd[0])} exited {out.returncode}: {out.stderr.strip()[-500:]}")
    return json.loads([l for l in out.stdout.splitlines() if l.startswith("{")][-1])


# --------------------------------------------------------------------- /proc

def cpu_ticks_ns(pid):
    """utime + stime of the whole process, ended threads included, in ns
    (tick resolution)."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) * 1_000_000_000 // CLK_TCK


def status_kib(pid, field):
    """A memory field of /proc/PID/status in KiB: VmHWM (the peak), VmRSS."""
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return 0


def threads(pid):
    """{tid: (name, cpu_ns, voluntary switches)} of every live thread."""
    out = {}
    for path in glob.glob(f"/proc/{pid}/task/*"):
        try:
            with open(f"{path}/comm") as f:
                name = f.read().strip()
            with open(f"{path}/schedstat") as f:
                cpu = int(f.read().split()[0])
            with open(f"{path}/status") as f:
                vol = next(int(l.split()[1]) for l in f if l.startswith("voluntary_ctxt_switches"))
        except (OSError, StopIteration, ValueError):
            continue
        out[int(os.path.basename(path))] = (name, cpu, vol)
    return out


class Usage:
    """CPU of one process over an interval: the whole process from
    utime + stime, each live thread from schedstat with its wake-ups
    (voluntary context switches)."""

    def __init__(self, pid):
        self.pid = pid
        self.t0 = now_ns()
        self.cpu0 = cpu_ticks_ns(pid)
        self.threads0 = threads(pid)

    def end(self):
        t1, cpu1, threads1 = now_ns(), cpu_ticks_ns(self.pid), threads(self.pid)
        seconds = (t1 - self.t0) / 1e9
        per_thread = []
        for tid, (name, c1, v1) in sorted(threads1.items()):
            _, c0, v0 = self.threads0.get(tid, (name, 0, 0))
            per_thread.append({"tid": tid, "name": name, "cpu_ms": (c1 - c0) / 1e6, "wakeups": v1 - v0})
        return {"seconds": seconds, "cpu_pct": 100.0 * (cpu1 - self.cpu0) / 1e9 / seconds,
                "threads_cpu_pct": 100.0 * sum(t["cpu_ms"] for t in per_thread) / 1e3 / seconds,
                "wakeups": sum(t["wakeups"] for t in per_thread), "threads": per_thread}


def holds_udp_port(pid, port):
    inodes = set()
    with open("/proc/net/udp") as f:
        for line in f.readlines()[1:]:
            parts = line.split()
            if int(parts[1].split(":")[1], 16) == port:
                inodes.add(parts[9])
    for fd in glob.glob(f"/proc/{pid}/fd/*"):
        try:
            m = re.match(r"socket:\[(\d+)\]", os.readlink(fd))
        except OSError:
            continue
        if m and m.group(1) in inodes:
            return True
    return False


def udp_port_free(port):
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        try:
            s.bind(("0.0.0.0", port))
            return True
        except OSError:
            return False


def udp_kernel_errors():
    """RcvbufErrors + InErrors of this network namespace."""
    with open("/proc/net/snmp") as f:
        rows = [l.split() for l in f if l.startswith("Udp:")]
    d = dict(zip(rows[0][1:], map(int, rows[1][1:])))
    return d.get("RcvbufErrors", 0) + d.get("InErrors", 0)


# ------------------------------------------------------------------ display

def _until(cond, timeout):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if cond():
            return True
        time.sleep(0.05)
    return False


class Display:
    """A private Xvfb with openbox, as a small desktop would have, and the
    suite's X tool (bench/xwin) to find windows and close them."""

    def __init__(self, xwin):
        self.xwin = xwin
        self.procs = []
        self.num = next((n for n in range(90, 140) if not os.path.exists(f"/tmp/.X{n}-lock")
                         and not os.path.exists(f"/tmp/.X11-unix/X{n}")), None)
        if self.num is None:
            raise RuntimeError("no free X display number")
        self.env = dict(os.environ, DISPLAY=f":{self.num}")
        for k in ("QT_QPA_PLATFORM", "WAYLAND_DISPLAY"):
            self.env.pop(k, None)
        # A desktop session has a private runtime directory; Qt warns without one.
        self.runtime = tempfile.mkdtemp(prefix="tachy-bench-")
        self.env["XDG_RUNTIME_DIR"] = self.runtime
        self.xvfb = self._start(["Xvfb", f":{self.num}", "-screen", "0", "1920x1200x24", "-nolisten", "tcp",
                                 "-noreset"], env=None)
        if not _until(lambda: subprocess.run(["xdpyinfo"], env=self.env, capture_output=True).returncode == 0, 10):
            self.close()
            raise RuntimeError("Xvfb did not start")
        self._start(["openbox", "--sm-disable"], env=self.env)
        _until(lambda: b"window id" in subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=self.env,
                                                      capture_output=True).stdout, 10)

    def _start(self, cmd, env):
        p = Proc(cmd, env=env)
        self.procs.append(p)
        return p

    def start(self, cmd, stdout=subprocess.DEVNULL):
        """A program on this display, and its window once viewable:
        (proc, window id, ms from start to the window seen)."""
        p = Proc(cmd, env=self.env, stdout=stdout)
        try:
            r = subprocess.run([self.xwin, "find", str(p.pid), "15000"], env=self.env,
                               capture_output=True, text=True, timeout=30)
            _, wid, seen = r.stdout.split()
        except (ValueError, subprocess.TimeoutExpired):
            p.kill()
            raise RuntimeError(f"no window of {os.path.basename(cmd[0])}")
        return p, wid, (int(seen) - p.t0) / 1e6

    def close_request(self, p, wid):
        """Sends the window manager's close request and times it to the
        process's exit, seen by a thread already blocked in wait4:
        (ms, exit code); a process still there after 5 s is killed."""
        waiter = threading.Thread(target=p.wait_blocking, daemon=True)
        waiter.start()
        r = subprocess.run([self.xwin, "close", wid], env=self.env, capture_output=True, text=True, timeout=10)
        sent = int(r.stdout.split()[1])
        waiter.join(5)
        if waiter.is_alive():
            os.kill(p.pid, signal.SIGKILL)
            waiter.join(5)
            raise RuntimeError(f"{os.path.basename(p.p.args[0])} did not close within 5 s")
        return (p.t_exit - sent) / 1e6, p.p.returncode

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
