"""From the runs' raw numbers to the figures the goals judge: medians over
rounds, pooled percentiles, ratios. No selection of a best round anywhere."""

import math
import statistics


def median(xs):
    xs = [x for x in xs if x is not None]
    return statistics.median(xs) if xs else None


def nearest_rank(values, p):
    v = sorted(values)
    return v[min(len(v) - 1, max(0, math.ceil(p * len(v) - 1e-9) - 1))] if v else None


def _ms(x):
    return None if x is None or x < 0 else x  # the probe writes -1 for no sample


def drive(raw):
    """Per side: every round and the medians of the rounds; the gear-change
    latencies also pooled over all rounds, since one 10 s drive has only a
    few gear changes."""
    out = {}
    for who in ("program", "reference"):
        rows = []
        pooled, unseen, unchecked = [], 0, 0
        for r in (r for r in raw["rounds"] if r["who"] == who):
            pr = r["probe"]
            cpu, xcpu = r["program"]["cpu_pct"], r["xserver"]["cpu_pct"]
            rows.append({"round": r["round"], "fps": pr["fps"], "p50_ms": _ms(pr["p50_ms"]),
                         "p90_ms": _ms(pr["p90_ms"]), "max_ms": _ms(pr["max_ms"]),
                         "gear_changes": pr["gear_changes"], "unseen": pr["unseen"],
                         "cpu_pct": cpu, "xserver_cpu_pct": xcpu, "sum_pct": cpu + xcpu,
                         "close_ms": r["close_ms"], "exit_code": r["exit_code"], "peak_kib": r["peak_kib"],
                         "kernel_udp_errors": r["kernel_udp_errors"]})
            pooled += pr["latency_ms"]
            unseen += pr["unseen"]
            unchecked += pr.get("unchecked", 0)
        side = {k: median(x[k] for x in rows) for k in
                ("fps", "p50_ms", "p90_ms", "max_ms", "cpu_pct", "xserver_cpu_pct", "sum_pct", "peak_kib")}
        side["rounds"] = rows
        side["pooled"] = {"n": len(pooled), "unseen": unseen, "unchecked": unchecked, "p50_ms": nearest_rank(pooled, 0.5),
                          "p90_ms": nearest_rank(pooled, 0.9), "max_ms": max(pooled) if pooled else None}
        closes = [x["close_ms"] for x in rows]
        side["close"] = {"median_ms": median(closes), "max_ms": max(closes),
                         "exit_codes": sorted({x["exit_code"] for x in rows})}
        out[who] = side
    p, r = out["program"], out["reference"]
    out["cpu_ratio"] = p["sum_pct"] / r["sum_pct"]
    out["fps_ratio"] = p["fps"] / r["fps"]
    return out


LONE_SPREAD_MS = 4.0  # instruments of one datagram whose first damage lies further apart


def lone(raw):
    """Per side and instrument: send -> first damage, p50 and max over the
    counted datagrams; the datagrams whose instruments' first damage spread
    over more than LONE_SPREAD_MS, and the shortest idle spell before one."""
    out = {"idle_s": raw["idle_s"]}
    for r in raw["rounds"]:
        lo = r["probe"]["lone"]
        names, rounds = lo["instruments"], lo["rounds"][raw["warmup"]:]
        per = {n: [] for n in names}
        unseen = {n: 0 for n in names}
        spread = []
        for k, rd in enumerate(rounds, 1):
            seen = [(ms, n) for ms, n in zip(rd["first_damage_ms"], names) if ms >= 0]
            for ms, n in seen:
                per[n].append(ms)
            for ms, n in zip(rd["first_damage_ms"], names):
                if ms < 0:
                    unseen[n] += 1
            if len(seen) == len(names):
                first, last = min(seen), max(seen)
                if last[0] - first[0] > LONE_SPREAD_MS:
                    spread.append({"datagram": k, "spread_ms": last[0] - first[0], "first": first[1],
                                   "last": last[1]})
        idles = [rd["idle_ms"] for rd in rounds if rd["idle_ms"] >= 0]
        out[r["who"]] = {
            "datagrams": len(rounds),
            "instruments": {n: {"p50_ms": nearest_rank(per[n], 0.5), "max_ms": max(per[n]) if per[n] else None,
                                "unseen": unseen[n]} for n in names},
            "spread_rounds": spread,
            "min_idle_ms": min(idles) if idles else None,
        }
    return out


def startup(raw):
    p = median(x["ms"] for x in raw["program"])
    m = median(x["ms"] for x in raw["minimal_window"])
    return {"program_ms": p, "minimal_ms": m, "ratio": p / m,
            "minimal_maxrss_kib": median(x["maxrss_kib"] for x in raw["minimal_window"]),
            "program_all_ms": [round(x["ms"], 1) for x in raw["program"]],
            "minimal_all_ms": [round(x["ms"], 1) for x in raw["minimal_window"]]}


def idle(raw):
    p, m = raw["program"], raw["minimal_window"]
    recv = [t for t in p["threads"] if t["name"] == "udp-receive"]
    # Idle CPU is far below the tick resolution of utime + stime: the live
    # threads' schedstat counts nanoseconds.
    return {"cpu_pct": p["threads_cpu_pct"], "minimal_cpu_pct": m["threads_cpu_pct"],
            "wakeups_per_s": p["wakeups"] / p["seconds"], "minimal_wakeups_per_s": m["wakeups"] / m["seconds"],
            "seconds": p["seconds"], "receiving_wakeups": recv[0]["wakeups"] if recv else None}


def throughput(raw):
    p = median(x["per_s"] for x in raw["program"])
    pp = median(x["roundtrips_per_s"] for x in raw["pingpong"])
    return {"program_per_s": p, "pingpong_per_s": pp, "ratio": p / pp,
            "kernel_drops": sum(x["kernel_drops"] for x in raw["program"]),
            "lost": sum(x["lost"] for x in raw["program"])}


def handler_latency(raw):
    return {side: {k: median(x[k] for x in runs) for k in ("p50_us", "p99_us", "max_us")}
            for side, runs in raw.items()}


def repaint(raw):
    def named(name):
        return next((v for k, v in raw.items() if k.split("_median")[0] == name), None)
    return {"ratio1_ms": named("BM_Repaint/1"), "ratio3_ms": named("BM_Repaint/3"),
            "both_ms": named("BM_Repaint_WindowAndPhone")}


def extract(results):
    """{figure group: figures}, or {"error": why} where a run failed."""
    out = {}
    for key, fn in (("drive", drive), ("lone", lone), ("startup", startup), ("idle", idle), ("throughput", throughput),
                    ("handler_latency", handler_latency), ("repaint", repaint)):
        raw = results.get(key)
        if raw is None:
            continue
        if "error" in raw:
            out[key] = {"error": raw["error"]}
            continue
        try:
            out[key] = fn(raw)
        except (KeyError, TypeError, ValueError, ZeroDivisionError) as e:
            out[key] = {"error": f"cannot extract: {e!r}"}
    if "drive" in out and "startup" in out and "error" not in out["drive"] and "error" not in out["startup"]:
        mine, minimal = out["drive"]["program"]["peak_kib"], out["startup"]["minimal_maxrss_kib"]
        out["memory"] = {"program_kib": mine, "reference_kib": out["drive"]["reference"]["peak_kib"],
                         "minimal_kib": minimal, "ratio": mine / minimal}
    return out
