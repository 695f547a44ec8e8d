"""The goals, in one table. Each row names a figure, states its goal and
judges it from the extracted figures (see figures.py); rows without a check
are information. The order is the order of the results table."""

from typing import Callable, NamedTuple, Optional


class Goal(NamedTuple):
    key: str
    figure: str
    goal: str
    check: Optional[Callable[[dict], bool]]


def _frames(f):
    p, r = f["drive"]["program"]["fps"], f["drive"]["reference"]["fps"]
    return p >= r and p >= 58


def _gear_latency(f):
    p, r = f["drive"]["program"]["pooled"], f["drive"]["reference"]["pooled"]
    return (p["unseen"] == 0 and p["p50_ms"] <= r["p50_ms"] and p["p90_ms"] <= r["p90_ms"]
            and p["p50_ms"] <= 9 and p["p90_ms"] <= 17 and p["max_ms"] <= 20)


def _lone(f):
    p = f["lone"]["program"]
    return (not p["spread_rounds"] and all(
        i["unseen"] == 0 and i["p50_ms"] is not None and i["p50_ms"] <= 5 and i["max_ms"] <= 17
        for i in p["instruments"].values()))


def _close(f):
    c = f["drive"]["program"]["close"]
    return c["max_ms"] <= 50 and c["exit_codes"] == [0]


def _idle_wakeups(f):
    i = f["idle"]
    # One wake-up of slack: a 1 s tick can fall on both edges of the interval.
    return i["receiving_wakeups"] is not None and i["receiving_wakeups"] <= i["seconds"] + 1


GOALS = [
    # Alternating rounds move by a tenth and more; paired runs (bench/paired.sh) judge closer.
    Goal("cpu", "CPU of program + X server while a 100 Hz drive plays (median of the rounds)",
         "≤ the reference's within the noise (≤ 1.1×)", lambda f: f["drive"]["cpu_ratio"] <= 1.1),
    Goal("frames", "frames a second while the needles move (median of the rounds)", "≥ the reference's, ≥ 58", _frames),
    Goal("gear_latency", "gear-change datagram → its cell's pixels, p50 / p90 / max (all rounds)",
         "≤ the reference's p50 and p90; ≤ 9 / 17 / 20 ms", _gear_latency),
    Goal("lone", "lone datagram after 400 ms idle → each instrument's first damage, slowest p50 / slowest max; "
         "datagrams whose instruments spread over > 4 ms",
         "every instrument p50 ≤ 5 ms, max ≤ 17 ms; no spread > 4 ms", _lone),
    Goal("startup", "start → first painted frame", "≤ 1.5× a minimal Qt window",
         lambda f: f["startup"]["ratio"] <= 1.5),
    Goal("memory", "peak memory (VmHWM) after a drive", "≤ 1.3× a minimal Qt window",
         lambda f: f["memory"]["ratio"] <= 1.3),
    Goal("idle_cpu", "idle CPU, no datagrams", "≤ 0.1% of a core", lambda f: f["idle"]["cpu_pct"] <= 0.1),
    Goal("idle_wakeups", "idle wake-ups, whole program / receiving thread", "receiving thread ≤ 1 a second",
         _idle_wakeups),
    Goal("close", "close request → process exit", "≤ 50 ms, exit code 0", _close),
    Goal("throughput", "datagrams/s through socket, hand-off, handler, painting (offscreen)", "information", None),
    Goal("handler_latency", "send → handler done, 100 Hz (offscreen)", "information", None),
    Goal("repaint", "full-window repaint, every instrument changed (offscreen)", "information", None),
]
