#!/usr/bin/python3
"""Many viewers of the browser view (bench/web_viewers.sh runs this in a
network namespace of its own).

The drive is `outgauge-send drive --rate 100`, recorded once and replayed
from 2.5 s to 12.5 s: its first two seconds stand still in neutral, and the
ten after move every instrument all the time (launch through the gears to
200 km/h: speed, rpm, turbo from vacuum to boost, the gear every second or
two). Every case of a round takes that replay, each a fresh
`tachyboard --web 127.0.0.1:PORT` on one Xvfb:
  none         no viewer
  1, 4, 8      light viewers (bench/light_viewers.py) at 844x390, ratio 3
  16           light viewers: 8 at 390x844 and 8 at 844x390, ratio 3
  chromium 1/4 headless Chromium pages at 844x390, ratio 3
Each case is paired with a twin program with --web and no viewer, started
with it in a network namespace of its own on the same display and given the
same replay at the same moment (bench/web_bench.py's twin), so a case's
extra CPU is read against the machine as it was in those seconds. Every
round runs every case once, the order turned by one each round; the
figures are medians of rounds. The window's frames a second come from
bench/frame_probe, which forwards the replay to the program and counts the
window's damage bursts.
"""
import argparse
import json
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

from suite.procs import Proc
from vnc_bench import stop
from web_bench import Browser, cpu_of_matching, cpu_seconds, private_display, start_twin, wait_port

PORT = 8794
PROGRAM_UDP = 4000
PROBE_UDP = 4001
DRIVE_FROM_MS, DRIVE_TO_MS = 2500, 12500
EDGE_S = 0.5  # frames of the first half second are left out: the viewers catch up
# The scales the page asks for at ratio 3 (fit() in web/page/index.html):
# 844x390 gives a 1740-pixel-wide box, 390x844 one of 1170.
SIDEWAYS, UPRIGHT = 3.625, 2.4375
CASES = {'none': ([], 0), '1': ([SIDEWAYS], 0), '4': ([SIDEWAYS] * 4, 0), '8': ([SIDEWAYS] * 8, 0),
         '16': ([UPRIGHT] * 8 + [SIDEWAYS] * 8, 0), 'chromium 1': ([], 1), 'chromium 4': ([], 4)}


def record_drive(build, path):
    """The drive's moving part as a capture, its times from 0."""
    whole = path + '.whole'
    subprocess.run([f'{build}/outgauge-send', 'drive', '--rate', '100', '--duration', str(DRIVE_TO_MS / 1000 + 0.5),
                    '--port', '4999', '--record', whole, '--quiet'], check=True, timeout=60)
    with open(whole) as src, open(path, 'w') as out:
        for line in src:
            if line.startswith('#') or not line.strip():
                out.write(line)
                continue
            ms, payload = line.split()
            if DRIVE_FROM_MS <= int(ms) < DRIVE_TO_MS:
                out.write(f'{int(ms) - DRIVE_FROM_MS} {payload}\n')
    os.remove(whole)


def dashboard_window(pid, env):
    """The dashboard's window of a process, not the address window beside it."""
    found = subprocess.run(['xdotool', 'search', '--all', '--sync', '--onlyvisible', '--pid', str(pid), '--name',
                            'KORVATH$'], env=env, capture_output=True, text=True, timeout=20).stdout.split()
    if not found:
        raise SystemExit('the dashboard window did not show')
    return found[0]


def run_case(case, build, env, capture, browsers):
    scales, pages = CASES[case]
    log = os.path.join(tempfile.gettempdir(), f'tachy-web-viewers-{os.getpid()}.log')
    app = subprocess.Popen([f'{build}/tachyboard', '--web', f'127.0.0.1:{PORT}'], env=env,
                           stdout=subprocess.DEVNULL, stderr=open(log, 'w'))
    twin = probe = viewers = None
    twin_pid = None
    try:
        twin, twin_pid = start_twin(build, env)
        wait_port(PORT, app, log=log)
        # The twin's window opens where the program's does, and a covered
        # window's drawing damages nothing: below, it covers nothing.
        subprocess.run(['xdotool', 'windowmove', '--relative', dashboard_window(twin_pid, env), '0', '540'], env=env,
                       timeout=20)
        window = dashboard_window(app.pid, env)
        probe = Proc([f'{build}/bench/frame_probe', '--window', window, '--listen', str(PROBE_UDP),
                      '--forward', str(PROGRAM_UDP), '--timeout-s', '60'], env=env, stdout=subprocess.PIPE)
        if probe.read_line('ready', 20) is None:
            raise SystemExit('frame_probe did not start')
        time.sleep(1.0)  # the window settles
        url = f'http://127.0.0.1:{PORT}/'
        if scales:
            viewers = Proc([sys.executable, '-B', os.path.join(os.path.dirname(__file__), 'light_viewers.py'),
                            str(PORT)] + [str(s) for s in scales], stdout=subprocess.PIPE)
            if viewers.read_line('ready', 20) is None:
                raise SystemExit('the light viewers did not get their first frames')
        for browser in browsers[:pages]:
            browser.open(url)
        time.sleep(0.5)
        bytes0 = [browser.js('window.__bench.bytes') for browser in browsers[:pages]]
        cpu0 = {'app': cpu_seconds(app.pid), 'twin': cpu_seconds(twin_pid),
                'viewers': cpu_seconds(viewers.pid) if viewers else 0.0,
                'chromium': sum(cpu_of_matching(b.profile) for b in browsers[:pages])}
        t0 = time.time()
        replays = [subprocess.Popen([f'{build}/outgauge-send', 'replay', capture, '--port', str(PROBE_UDP), '--quiet']),
                   subprocess.Popen(['nsenter', f'--net=/proc/{twin_pid}/ns/net', f'{build}/outgauge-send', 'replay',
                                     capture, '--quiet'])]
        time.sleep(EDGE_S)
        if viewers:
            os.kill(viewers.pid, signal.SIGUSR1)
        for replay in replays:
            if replay.wait(60) != 0:
                raise SystemExit('a replay failed')
        t1 = time.time()
        span = t1 - t0
        result = {'app': 100 * (cpu_seconds(app.pid) - cpu0['app']) / span,
                  'twin': 100 * (cpu_seconds(twin_pid) - cpu0['twin']) / span,
                  'viewers_cpu': 100 * ((cpu_seconds(viewers.pid) - cpu0['viewers']) if viewers else 0) / span,
                  'chromium': 100 * (sum(cpu_of_matching(b.profile) for b in browsers[:pages])
                                     - cpu0['chromium']) / span,
                  'fps': [], 'kBps': [], 'scales': [], 'gap_ms': []}
        if viewers:
            os.kill(viewers.pid, signal.SIGUSR2)
            line = viewers.read_line('{', 10)
            if line is None:
                raise SystemExit('the light viewers gave no figures')
            counted = json.loads(line)
            for v in counted['viewers']:
                result['fps'].append(v['frames'] / counted['seconds'])
                result['kBps'].append(v['bytes'] / counted['seconds'] / 1000)
                result['scales'].append(v['scale'])
                result['gap_ms'].append(v['longest_gap_ms'])
        for browser, b0 in zip(browsers[:pages], bytes0):
            draws = browser.js('window.__bench.draws')
            result['fps'].append(len([d for d in draws if (t0 + EDGE_S) * 1000 <= d <= t1 * 1000]) / (span - EDGE_S))
            result['kBps'].append((browser.js('window.__bench.bytes') - b0) / span / 1000)
            result['scales'].append(SIDEWAYS)
            browser.driver.get('about:blank')
        line = probe.read_line('{', 15)
        result['window_fps'] = json.loads(line)['fps'] if line else float('nan')
        result['load'] = os.getloadavg()[0]
        return result
    finally:
        if viewers:
            viewers.kill()
        if probe:
            probe.kill()
        if twin_pid:
            try:
                os.kill(twin_pid, signal.SIGTERM)  # the twin's shell ends with it
            except OSError:
                pass
        stop(app)
        stop(twin)
        os.remove(log)


def median(values):
    return statistics.median(values) if values else float('nan')


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('build', help='the build directory: tachyboard, outgauge-send, bench/frame_probe')
    parser.add_argument('--rounds', type=int, default=3, help='rounds of every case (default 3)')
    parser.add_argument('--no-chromium', action='store_true', help='light viewers only')
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    cases = [c for c in CASES if not (args.no_chromium and CASES[c][1])]

    xvfb, env = private_display()
    config = tempfile.mkdtemp(prefix='tachy-web-viewers-')  # the user's own settings stay out
    capture = os.path.join(config, 'drive.txt')
    env['XDG_CONFIG_HOME'] = config
    browsers = []
    results = {case: [] for case in cases}
    try:
        record_drive(build, capture)
        pages = max(CASES[c][1] for c in cases)
        browsers = [Browser([844, 390, 3], 1) for _ in range(pages)]
        for i in range(args.rounds):
            order = cases[i % len(cases):] + cases[:i % len(cases)]
            for case in order:
                r = run_case(case, build, env, capture, browsers)
                results[case].append(r)
                print(f'round {i + 1} {case}: program {r["app"]:.1f}%, twin {r["twin"]:.1f}%, window '
                      f'{r["window_fps"]:.1f} frames/s, viewers {" ".join(f"{f:.0f}" for f in r["fps"])} frames/s, '
                      f'load {r["load"]:.2f}', file=sys.stderr, flush=True)
    finally:
        for browser in browsers:
            browser.close()
        xvfb.terminate()
        shutil.rmtree(config, ignore_errors=True)
    report(results, args.rounds)


def report(results, rounds):
    def med(case, key):
        return median([r[key] for r in results[case]])

    def extra(case):
        return median([r['app'] - r['twin'] for r in results[case]])

    none = med('none', 'app')
    loads = [r['load'] for runs in results.values() for r in runs]
    load = os.getloadavg()
    print(f'Measured {time.strftime("%Y-%m-%d %H:%M UTC", time.gmtime())}, {rounds} rounds of every case, '
          f'load average (1 min) {min(loads):.2f} to {max(loads):.2f} at the ends of the runs, median '
          f'{median(loads):.2f}; {load[0]:.2f} / {load[1]:.2f} / {load[2]:.2f} (1 / 5 / 15 min) at the end.\n')
    print('| viewers | the program | its twin, no viewer | extra over the twin | extra over the runs with none '
          '| each viewer\'s frames/s, min / median | kB/s per viewer | the window\'s frames/s | the viewers\' CPU |')
    print('|---|---|---|---|---|---|---|---|---|')
    names = {'none': 'none', '1': '1 light, 844x390', '4': '4 light, 844x390', '8': '8 light, 844x390',
             '16': '16 light: 8 at 390x844, 8 at 844x390', 'chromium 1': '1 Chromium page, 844x390',
             'chromium 4': '4 Chromium pages, 844x390'}
    for case in results:
        fps = [f for r in results[case] for f in r['fps']]
        kbps = [k for r in results[case] for k in r['kBps']]
        viewers_cpu = med(case, 'chromium') if CASES[case][1] else med(case, 'viewers_cpu')
        cells = (f'{min(fps):.1f} / {median(fps):.1f} | {median(kbps):.0f}' if fps else '— | —')
        print(f'| {names[case]} | {med(case, "app"):.1f}% | {med(case, "twin"):.1f}% | {extra(case):+.1f} '
              f'| {med(case, "app") - none:+.1f} | {cells} | {med(case, "window_fps"):.1f} '
              f'| {viewers_cpu:.1f}%{" (Chromium)" if CASES[case][1] else ""} |')
    print()
    if '1' in results and '8' in results:
        for label, one, eight in (('over the twin', extra('1'), extra('8')),
                                  ('over the runs with none', med('1', 'app') - none, med('8', 'app') - none)):
            ratio = eight / one if one > 0 else float('inf')
            print(f'- extra CPU with 8 viewers / with 1, {label}: {eight:.1f} / {one:.1f} = {ratio:.2f}× '
                  f'(goal ≤ 1.5: {"met" if ratio <= 1.5 else "**missed**"})')
    if '16' in results:
        for scale, label in ((UPRIGHT, '390x844 (scale 2.4375)'), (SIDEWAYS, '844x390 (scale 3.625)')):
            fps = [f for r in results['16'] for f, s in zip(r['fps'], r['scales']) if s == scale]
            print(f'- 16 viewers, the 8 at {label}: frames/s min {min(fps):.1f}, median {median(fps):.1f} '
                  f'(goal ≥ 55 each: {"met" if min(fps) >= 55 else "**missed**"})')
        gaps = [g for r in results['16'] for g in r['gap_ms']]
        print(f'- 16 viewers: the longest wait between two frames of one viewer {max(gaps):.0f} ms; the window '
              f'{med("16", "window_fps"):.1f} frames/s beside {med("none", "window_fps"):.1f} with no viewer')
    print('\nEvery run (the program\'s CPU / its twin\'s in % of a core; the viewers\' lowest frames/s; the '
          'window\'s frames/s):\n')
    print('| round | ' + ' | '.join(results) + ' |')
    print('|---|' + '---|' * len(results))
    for i in range(rounds):
        cells = []
        for case in results:
            r = results[case][i]
            low = f'{min(r["fps"]):.0f}' if r['fps'] else '—'
            cells.append(f'{r["app"]:.1f} / {r["twin"]:.1f}; {low}; {r["window_fps"]:.0f}')
        print(f'| {i + 1} | ' + ' | '.join(cells) + ' |')


if __name__ == '__main__':
    main()
