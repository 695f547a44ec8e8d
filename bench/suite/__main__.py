"""Runs the suite: python3 -m suite (from bench/, as bench/run.sh does)."""

import argparse
import datetime
import json
import os
import platform
import re
import signal
import subprocess
import sys

from . import figures, report
from .measure import Runs
from .procs import Display, log

HERE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
ROOT = os.path.dirname(HERE)
OFFSCREEN = ("throughput", "handler_latency", "repaint")
ON_DISPLAY = ("startup", "idle", "drive", "lone")


def machine():
    def out(cmd):
        try:
            return subprocess.run(cmd, capture_output=True, text=True, timeout=30).stdout.strip()
        except (OSError, subprocess.TimeoutExpired):
            return ""
    m = re.search(r"Model name:\s*(.+)", out(["lscpu"]))
    commit = out(["git", "-C", ROOT, "rev-parse", "--short", "HEAD"]) or "unknown"
    changed = [l for l in out(["git", "-C", ROOT, "status", "--porcelain", "--untracked-files=no"]).splitlines()
               if not l.endswith("bench/README.md")]
    return {"cpu": m.group(1).strip() if m else "unknown", "cores": os.cpu_count(), "kernel": platform.release(),
            "qt": (out(["dpkg-query", "-W", "-f=${Version}\\n", "libqt6widgets6"]).splitlines() or ["?"])[0],
            "commit": commit + (" with uncommitted changes" if changed else ""),
            "load_at_start": round(os.getloadavg()[0], 1),
            "date": datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC")}


def measure(key, fn, results, *args):
    log(f"measuring {key} ...")
    try:
        results[key] = fn(*args)
    except Exception as e:  # a figure that cannot be measured is reported, not hidden
        log(f"{key}: not measured: {e}")
        results[key] = {"error": str(e)}


def main():
    ap = argparse.ArgumentParser(prog="bench/run.sh", description="Tachyboard's benchmark suite")
    ap.add_argument("--build", default=os.path.join(ROOT, "build-bench"))
    ap.add_argument("--quick", action="store_true", help="shorter runs and 2 rounds, for trying the suite out")
    ap.add_argument("--rounds", type=int, help="side-by-side rounds of each dashboard (5)")
    ap.add_argument("--only", nargs="+", default=[], choices=OFFSCREEN + ON_DISPLAY, help="some figures only")
    ap.add_argument("--readme", action="store_true", help="write the tables into bench/README.md")
    args = ap.parse_args()
    # A stop from outside still runs the clean-ups that end the children.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    rounds = args.rounds or (2 if args.quick else 5)
    wanted = set(args.only) or set(OFFSCREEN + ON_DISPLAY)

    info = machine()
    runs = Runs(os.path.abspath(args.build), args.quick, rounds)
    results = {}
    for key in OFFSCREEN:
        if key in wanted:
            measure(key, getattr(runs, key), results)
    if wanted & set(ON_DISPLAY):
        display = Display(runs.exe("xwin"))
        try:
            for key in ON_DISPLAY:
                if key in wanted:
                    measure(key, getattr(runs, "side_by_side" if key == "drive" else key), results, display)
        finally:
            display.close()
    info["load_at_end"] = round(os.getloadavg()[0], 1)

    figs = figures.extract(results)
    with open(os.path.join(args.build, "bench-results.json"), "w") as f:
        json.dump({"machine": info, "figures": figs, "raw": results}, f, indent=1)
    text = report.markdown(figs, info)
    print(text)
    if args.readme:
        if args.quick or args.only or rounds < 5:
            log("README.md is written from full runs only (no --quick, --only or fewer than 5 rounds)")
        else:
            report.update_readme(os.path.join(HERE, "README.md"), text)
            log("bench/README.md updated")


if __name__ == "__main__":
    main()
