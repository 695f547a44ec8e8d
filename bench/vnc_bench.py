#!/usr/bin/python3
"""The browser view beside the window shared through VNC (bench/vnc.sh runs this
in a network namespace of its own).

Six sides, each watched for the same `outgauge-send drive --rate 100
--duration 10` on one Xvfb:
  plain  the program without --web and no viewer, the baseline
  web1   tachyboard --web, one headless Chromium page at 480x320, ratio 1
  web3   the same at 844x390, ratio 3
  vnc1   the plain program's window shared by x11vnc (-clip to the window's
         place on the screen) through websockify to noVNC's vnc_lite.html,
         scaled to the page (scale=true), at 480x320, ratio 1
  vnc3   the same at 844x390, ratio 3
  vnc3id the same with the window shared by x11vnc -id, as `x11vnc -id pick`
Every round runs each side once, one after the other, the order turned by one
each round, so no side always runs first or last; the figures are medians of
rounds. Two sides at once would share the X server whose CPU is measured. CPU is read from /proc for the program, the X server,
x11vnc and websockify (with its per-connection children) and Chromium; the
bytes are the WebSocket messages' payloads, counted in the page by the same
hook as bench/web_bench.py's.
"""
import argparse
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

from web_bench import Browser, cpu_of_matching, cpu_seconds, private_display, wait_port

WEB_PORT = 8790
VNC_PORT = 5900
WEBSOCKIFY_PORT = 6080
NOVNC = '/usr/share/novnc'
# side: (what serves the viewer, the viewer's device pixel ratio)
SIDES = {'plain': (None, None), 'web1': ('web', 1), 'web3': ('web', 3),
         'vnc1': ('clip', 1), 'vnc3': ('clip', 3), 'vnc3id': ('id', 3)}
VIEWPORTS = {1: [480, 320, 1], 3: [844, 390, 3]}


def stop(process):
    if process is None or process.poll() is not None:
        return
    process.send_signal(signal.SIGTERM)
    try:
        process.wait(10)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait(5)


def run_side(side, build, env, xvfb, browsers, shots):
    logs = tempfile.mkdtemp(prefix='tachy-vnc-bench-')
    serving, ratio = SIDES[side]
    web = serving == 'web'
    command = [f'{build}/tachyboard'] + (['--web', f'127.0.0.1:{WEB_PORT}'] if web else [])
    app = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=open(f'{logs}/app', 'w'))
    vnc = websockify = None
    try:
        if web:
            wait_port(WEB_PORT, app, log=f'{logs}/app')
            url = f'http://127.0.0.1:{WEB_PORT}/'
        elif serving:
            # One window shared: what a phone needs and no more.
            found = subprocess.run(['xdotool', 'search', '--sync', '--onlyvisible', '--pid', str(app.pid)], env=env,
                                   capture_output=True, text=True, timeout=20)
            window = found.stdout.split()[-1] if found.stdout.split() else None
            if not window:
                raise SystemExit('the window of the plain program did not show')
            if serving == 'clip':
                info = subprocess.run(['xwininfo', '-id', window], env=env, capture_output=True, text=True,
                                      timeout=10).stdout
                share = ['-clip', info.split('-geometry ')[1].split()[0]]
            else:
                share = ['-id', window]
            vnc = subprocess.Popen(['x11vnc', '-display', env['DISPLAY']] + share + ['-localhost',
                                    '-rfbport', str(VNC_PORT),
                                    '-nopw', '-forever', '-shared', '-noipv6'], env=env,
                                   stdout=subprocess.DEVNULL, stderr=open(f'{logs}/x11vnc', 'w'))
            wait_port(VNC_PORT, vnc, log=f'{logs}/x11vnc')
            websockify = subprocess.Popen(['websockify', '--web', NOVNC, f'127.0.0.1:{WEBSOCKIFY_PORT}',
                                           f'127.0.0.1:{VNC_PORT}'],
                                          stdout=subprocess.DEVNULL, stderr=open(f'{logs}/websockify', 'w'))
            wait_port(WEBSOCKIFY_PORT, websockify, log=f'{logs}/websockify')
            # What a phone user sets: the remote screen scaled to the page.
            url = f'http://127.0.0.1:{WEBSOCKIFY_PORT}/vnc_lite.html?scale=true'
        time.sleep(1.0)  # the window settles
        browser = browsers[ratio] if ratio else None
        if browser:
            browser.open(url)
            time.sleep(0.5)
            bytes0 = browser.js('window.__bench.bytes')
        app0, x0 = cpu_seconds(app.pid), cpu_seconds(xvfb.pid)
        vnc0 = cpu_seconds(vnc.pid) if vnc else 0.0
        ws0 = cpu_of_matching('websockify', f'127.0.0.1:{WEBSOCKIFY_PORT}') if websockify else 0.0
        chromium0 = cpu_of_matching(browser.profile) if browser else 0.0
        t0 = time.time()
        drive = subprocess.Popen([f'{build}/outgauge-send', 'drive', '--rate', '100', '--duration', '10', '--quiet'])
        if drive.wait(60) != 0:
            raise SystemExit('the drive failed')
        t1 = time.time()
        span = t1 - t0
        result = {'app': 100 * (cpu_seconds(app.pid) - app0) / span,
                  'x': 100 * (cpu_seconds(xvfb.pid) - x0) / span,
                  'vnc': 100 * ((cpu_seconds(vnc.pid) - vnc0) if vnc else 0) / span,
                  'websockify': 100 * ((cpu_of_matching('websockify', f'127.0.0.1:{WEBSOCKIFY_PORT}') - ws0)
                                       if websockify else 0) / span,
                  'chromium': 100 * ((cpu_of_matching(browser.profile) - chromium0) if browser else 0) / span,
                  'kBps': 0.0, 'fps': 0.0}
        if browser:
            result['kBps'] = (browser.js('window.__bench.bytes') - bytes0) / span / 1000
            draws = browser.js('window.__bench.draws')
            result['fps'] = len([d for d in draws if t0 * 1000 + 500 <= d <= t1 * 1000]) / (span - 0.5)
            if shots and ratio == 3:
                browser.driver.save_screenshot(os.path.join(shots, f'{side}.png'))
            browser.driver.get('about:blank')
        return result
    finally:
        stop(websockify)
        stop(vnc)
        stop(app)
        shutil.rmtree(logs, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--build', required=True)
    parser.add_argument('--rounds', type=int, default=3)
    parser.add_argument('--shots', metavar='DIR', help='save the page at ratio 3 after the first round, both sides')
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    if args.shots:
        os.makedirs(args.shots, exist_ok=True)

    xvfb, env = private_display()
    config = tempfile.mkdtemp(prefix='tachy-vnc-bench-config-')  # the user's own settings stay out
    env['XDG_CONFIG_HOME'] = config
    browsers = {}
    results = {side: [] for side in SIDES}
    try:
        browsers = {ratio: Browser(viewport, 1) for ratio, viewport in VIEWPORTS.items()}
        for i in range(args.rounds):
            names = list(SIDES)
            order = names[i % len(names):] + names[:i % len(names)]
            for side in order:
                results[side].append(run_side(side, build, env, xvfb, browsers, args.shots if i == 0 else None))
                print(f'round {i + 1} {side}: ' + ', '.join(f'{k} {v:.1f}' for k, v in results[side][-1].items()),
                      file=sys.stderr, flush=True)
    finally:
        for browser in browsers.values():
            browser.close()
        xvfb.terminate()
        shutil.rmtree(config, ignore_errors=True)

    def median(side, key):
        return statistics.median(r[key] for r in results[side])

    plain = statistics.median(r['app'] + r['x'] for r in results['plain'])
    load = os.getloadavg()
    print(f'Measured {time.strftime("%Y-%m-%d %H:%M UTC", time.gmtime())}, {args.rounds} rounds of every side, '
          f'load average {load[0]:.1f} / {load[1]:.1f} / {load[2]:.1f} (1 / 5 / 15 min) at the end.\n')
    print('| side | viewport | the program | X server | x11vnc + websockify | serving, all | over the plain program '
          '| bytes to the viewer | canvas updates/s | Chromium |')
    print('|---|---|---|---|---|---|---|---|---|---|')
    names = {'plain': 'plain program, no viewer', 'web1': '`--web`, browser view', 'web3': '`--web`, browser view',
             'vnc1': 'x11vnc -clip → websockify → noVNC', 'vnc3': 'x11vnc -clip → websockify → noVNC',
             'vnc3id': 'x11vnc -id → websockify → noVNC'}
    for side in SIDES:
        app, x = median(side, 'app'), median(side, 'x')
        chain = statistics.median(r['vnc'] + r['websockify'] for r in results[side])
        serving = statistics.median(r['app'] + r['x'] + r['vnc'] + r['websockify'] for r in results[side])
        ratio = SIDES[side][1]
        viewport = '{}x{} at ratio {}'.format(*VIEWPORTS[ratio]) if ratio else '—'
        viewer = ratio is not None
        print(f'| {names[side]} | {viewport} | {app:.1f}% | {x:.1f}% | {chain:.1f}% | {serving:.1f}% '
              f'| {serving - plain:+.1f} | ' + (f'{median(side, "kBps"):.0f} kB/s | {median(side, "fps"):.0f} '
                                               f'| {median(side, "chromium"):.1f}% |' if viewer else '— | — | — |'))
    print('\nEvery run (CPU in % of a core: program / X server / x11vnc / websockify / Chromium; kB/s):\n')
    print('| round | ' + ' | '.join(SIDES) + ' |')
    print('|---|' + '---|' * len(SIDES))
    for i in range(args.rounds):
        cells = []
        for side in SIDES:
            r = results[side][i]
            cells.append(f'{r["app"]:.1f} / {r["x"]:.1f} / {r["vnc"]:.1f} / {r["websockify"]:.1f} / '
                         f'{r["chromium"]:.1f}; {r["kBps"]:.0f}')
        print(f'| {i + 1} | ' + ' | '.join(cells) + ' |')


if __name__ == '__main__':
    main()
