"""The figures as Markdown tables, and their place in bench/README.md."""

import os

from .goals import GOALS

BEGIN, END = "<!-- suite results: begin -->", "<!-- suite results: end -->"

# The figure group each row reads, for saying why a row is missing.
GROUP = {"cpu": "drive", "frames": "drive", "gear_latency": "drive", "close": "drive", "memory": "memory",
         "lone": "lone", "startup": "startup", "idle_cpu": "idle", "idle_wakeups": "idle", "throughput": "throughput",
         "handler_latency": "handler_latency", "repaint": "repaint"}


def _three(p):
    def ms(x):
        return "—" if x is None else f"{x:.1f}"
    return f"{ms(p['p50_ms'])} / {ms(p['p90_ms'])} / {ms(p['max_ms'])} ms"


def _cpu(side):
    return (f"{side['sum_pct']:.2f}% of a core (program {side['cpu_pct']:.2f}%, "
            f"X server {side['xserver_cpu_pct']:.2f}%)")


def _cells(key, f):
    """(Tachyboard, beside it, ratio) of one row."""
    if key in ("cpu", "frames", "gear_latency", "close"):
        p, r = f["drive"]["program"], f["drive"]["reference"]
        if key == "cpu":
            return _cpu(p), "reference " + _cpu(r), f"{f['drive']['cpu_ratio']:.2f}×"
        if key == "frames":
            return f"{p['fps']:.1f}", f"reference {r['fps']:.1f}", f"{f['drive']['fps_ratio']:.2f}×"
        if key == "gear_latency":
            def pooled(s):
                q = s["pooled"]
                notes = (f", {q['unseen']} not shown" if q["unseen"] else "") + (
                    f", {q['unchecked']} without a picture of the cell" if q["unchecked"] else "")
                return _three(q) + f" ({q['n']} changes{notes})"
            return pooled(p), "reference " + pooled(r), "—"
        c, rc = p["close"], r["close"]
        return (f"median {c['median_ms']:.1f} ms, max {c['max_ms']:.1f} ms",
                f"reference median {rc['median_ms']:.1f} ms, max {rc['max_ms']:.1f} ms", "—")
    if key == "lone":
        def side(s):
            inst = s["instruments"]
            seen = {n: i for n, i in inst.items() if i["p50_ms"] is not None}
            slow50 = max(seen, key=lambda n: seen[n]["p50_ms"])
            slowmax = max(seen, key=lambda n: seen[n]["max_ms"])
            unseen = sum(i["unseen"] for i in inst.values())
            return (f"{seen[slow50]['p50_ms']:.1f} ms ({slow50.replace('_', ' ')}) / "
                    f"{seen[slowmax]['max_ms']:.1f} ms ({slowmax.replace('_', ' ')}); "
                    f"{len(s['spread_rounds'])} of {s['datagrams']}" + (f", {unseen} never damaged" if unseen else ""))
        lo = f["lone"]
        return side(lo["program"]), "reference " + side(lo["reference"]), "—"
    if key == "startup":
        s = f["startup"]
        return f"{s['program_ms']:.1f} ms", f"minimal window {s['minimal_ms']:.1f} ms", f"{s['ratio']:.2f}×"
    if key == "memory":
        m = f["memory"]
        return (f"{m['program_kib'] / 1024:.1f} MiB",
                f"minimal window {m['minimal_kib'] / 1024:.1f} MiB (reference {m['reference_kib'] / 1024:.1f} MiB)",
                f"{m['ratio']:.2f}×")
    if key == "idle_cpu":
        i = f["idle"]
        return f"{i['cpu_pct']:.3f}% of a core", f"minimal window {i['minimal_cpu_pct']:.3f}%", "—"
    if key == "idle_wakeups":
        i = f["idle"]
        recv = (f"{i['receiving_wakeups'] / i['seconds']:.2f}/s" if i["receiving_wakeups"] is not None
                else "thread \"udp-receive\" not found")
        return f"{i['wakeups_per_s']:.1f}/s / {recv}", f"minimal window {i['minimal_wakeups_per_s']:.1f}/s", "—"
    if key == "throughput":
        t = f["throughput"]
        lost = "" if t["kernel_drops"] == 0 and t["lost"] == 0 else f" ({t['kernel_drops']} dropped, {t['lost']} lost)"
        return (f"{t['program_per_s']:,.0f}/s{lost}", f"ping-pong {t['pingpong_per_s']:,.0f}/s",
                f"{100 * t['ratio']:.0f}%")
    if key == "handler_latency":
        p, b = f["handler_latency"]["program"], f["handler_latency"]["bare_udp"]
        return (f"p50 {p['p50_us']:.0f} µs, p99 {p['p99_us']:.0f} µs",
                f"bare UDP p50 {b['p50_us']:.0f} µs, p99 {b['p99_us']:.0f} µs",
                f"p99 {p['p99_us'] / b['p99_us']:.1f}×")
    if key == "repaint":
        r = f["repaint"]
        return (f"{r['ratio1_ms']:.3f} ms at pixel ratio 1",
                f"at ratio 3 (a phone's) {r['ratio3_ms']:.3f} ms; 1 and 3 in turn {r['both_ms']:.3f} ms", "—")
    raise KeyError(key)


def results_table(f):
    lines = ["| figure | Tachyboard | beside it | ratio | goal | |", "|---|---|---|---|---|---|"]
    for g in GOALS:
        try:
            cells = _cells(g.key, f)
            verdict = "—" if g.check is None else ("met" if g.check(f) else "**missed**")
            lines.append(f"| {g.figure} | " + " | ".join(cells) + f" | {g.goal} | {verdict} |")
        except (KeyError, TypeError, ZeroDivisionError):
            why = f.get(GROUP[g.key], {}).get("error", "not run")
            lines.append(f"| {g.figure} | not measured: {why} | — | — | {g.goal} | |")
    return "\n".join(lines)


def rounds_table(f):
    d = f.get("drive")
    if not d or "error" in d:
        return ""
    lines = ["| round | | frames/s | gear change → pixels p50 / p90 / max (changes) | program CPU | X server CPU "
             "| together |", "|---|---|---|---|---|---|---|"]

    def row(label, who, r, changes):
        return (f"| {label} | {who} | {r['fps']:.1f} | {_three(r)}{changes} | {r['cpu_pct']:.2f}% "
                f"| {r['xserver_cpu_pct']:.2f}% | {r['sum_pct']:.2f}% |")
    p, ref = d["program"]["rounds"], d["reference"]["rounds"]
    for a, b in zip(p, ref):
        lines.append(row(a["round"], "Tachyboard", a, f" ({a['gear_changes']})"))
        lines.append(row(b["round"], "reference", b, f" ({b['gear_changes']})"))
    for who, name in (("program", "Tachyboard"), ("reference", "reference")):
        lines.append(row("median", name, d[who], ""))
    return "\n".join(lines)


def _ranges(numbers):
    """1, 2, 3, 5 -> "1–3, 5"."""
    out, start = [], None
    for i, n in enumerate(numbers):
        if start is None:
            start = n
        if i + 1 == len(numbers) or numbers[i + 1] != n + 1:
            out.append(str(start) if start == n else f"{start}–{n}")
            start = None
    return ", ".join(out)


def _idle(side):
    return "—" if side["min_idle_ms"] is None else f"{side['min_idle_ms']:.0f} ms"


def lone_table(f):
    lo = f.get("lone")
    if not lo or "error" in lo:
        return ""
    p, r = lo["program"], lo["reference"]

    def cell(i):
        if i["p50_ms"] is None:
            return "never damaged"
        return f"{i['p50_ms']:.1f} / {i['max_ms']:.1f} ms" + (f" ({i['unseen']} never)" if i["unseen"] else "")
    lines = ["| instrument | Tachyboard p50 / max | reference p50 / max |", "|---|---|---|"]
    for name in p["instruments"]:
        lines.append(f"| {name.replace('_', ' ')} | {cell(p['instruments'][name])} | "
                     f"{cell(r['instruments'][name])} |")

    def spread(s):
        rows = s["spread_rounds"]
        if not rows:
            return "none"
        lo_ms, hi_ms = min(x["spread_ms"] for x in rows), max(x["spread_ms"] for x in rows)
        pairs = {}
        for x in rows:
            pair = f"{x['first']} first and {x['last']} last".replace("_", " ")
            pairs[pair] = pairs.get(pair, 0) + 1
        return (f"{len(rows)} of {s['datagrams']} (numbers {_ranges([x['datagram'] for x in rows])}), "
                f"{lo_ms:.1f} to {hi_ms:.1f} ms apart; " + ", ".join(f"{k} in {n}" for k, n in pairs.items()))
    lines += ["", f"Datagrams whose instruments' first damage spread over more than 4 ms: Tachyboard "
              f"{spread(p)}; reference {spread(r)}. Shortest idle spell before a datagram: Tachyboard "
              f"{_idle(p)}, reference {_idle(r)}."]
    return "\n".join(lines)


def markdown(f, info):
    head = (f"Machine: {info['cpu']}, {info['cores']} cores, kernel {info['kernel']}, Qt {info.get('qt', '?')}. "
            f"Measured {info['date']} on commit `{info['commit']}` with `bench/run.sh`; load average "
            f"{info['load_at_start']} at the start and {info.get('load_at_end', '?')} at the end (the machine "
            f"is shared).")
    parts = [head, "", results_table(f)]
    lone = lone_table(f)
    if lone:
        lo = f["lone"]
        parts += ["", f"Lone datagrams, send → each instrument's first damage ({lo['program']['datagrams']} datagrams "
                  f"to each dashboard, each after at least {1000 * lo['idle_s']:.0f} ms idle):", "", lone]
    rounds = rounds_table(f)
    if rounds:
        parts += ["", "Every round of the side-by-side drives (medians of the rounds at the bottom; "
                  "the results table pools the gear changes of all rounds):", "", rounds]
    return "\n".join(parts)


def update_readme(path, text):
    body = open(path).read() if os.path.exists(path) else ""
    block = f"{BEGIN}\n{text}\n{END}"
    if BEGIN in body and END in body:
        body = body[:body.index(BEGIN)] + block + body[body.index(END) + len(END):]
    else:
        body = body.rstrip() + "\n\n" + block + "\n"
    with open(path, "w") as out:
        out.write(body)
