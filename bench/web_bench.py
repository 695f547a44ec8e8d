#!/usr/bin/python3
"""The browser view's figures (bench/web.sh runs this in a network namespace of its own).

Each pair round runs two fresh programs on one Xvfb at the same time, both
with --web, each driven by `outgauge-send drive --rate 100 --duration 10`
started together: one with a headless Chromium viewer, its twin with none,
in a network namespace of its own. Both meet the machine
in the same state, so the ratio of their CPU holds on a shared machine that
alternating rounds cannot tell apart from its own noise. The browser is
watched from outside the program: a script put into the page before its
own wraps the canvas's drawImage (the calls of one task are a frame,
stamped) and counts the WebSocket's bytes.
The latency rounds send their own 100 Hz drive whose gear flips between 1
and 7 every 25th datagram; after each drawImage the hook reads the pixel of
segment a (lit in 7, dark in 1) of the gear cell; a change's latency runs
from sending its datagram to the first drawn frame that shows it.
With --delay the browser reaches the program through delay_proxy.py, which
delays each direction as a Wi-Fi link does; with --throttle Chromium's CPU
is slowed as a phone's is.
"""
import argparse
import json
import math
import os
import shutil
import signal
import socket
import statistics
import struct
import subprocess
import sys
import tempfile
import time

PORT = 8790
PROXY_PORT = 8791
GEAR_SEGMENT_A = (233.6, 91.0)  # centre of segment a in the gear cell, dashboard pixels

HOOK = r'''
window.__bench = { draws: [], lit: [], bytes: 0, probe: null };
const drawImage = CanvasRenderingContext2D.prototype.drawImage;
CanvasRenderingContext2D.prototype.drawImage = function (...args) {
  drawImage.apply(this, args);
  const bench = window.__bench, now = performance.timeOrigin + performance.now();
  // The parts of one frame are drawn in one task: its first draw stamps it.
  if (!bench.inFrame) {
    bench.draws.push(now);
    bench.inFrame = true;
    queueMicrotask(() => { bench.inFrame = false; });
  }
  if (bench.probe) {
    const s = this.canvas.width / 480;
    const p = this.getImageData(Math.floor(bench.probe[0] * s), Math.floor(bench.probe[1] * s), 1, 1).data;
    bench.lit.push([now, p[1] >= 150 ? 1 : 0]);
  }
};
const NativeWebSocket = window.WebSocket;
window.WebSocket = function (url, protocols) {
  const socket = new NativeWebSocket(url, protocols);
  socket.addEventListener("message", (e) => { window.__bench.bytes += e.data.byteLength || 0; });
  return socket;
};
window.WebSocket.prototype = NativeWebSocket.prototype;
for (const name of ["CONNECTING", "OPEN", "CLOSING", "CLOSED"]) window.WebSocket[name] = NativeWebSocket[name];
'''


def cpu_seconds(pid):
    with open(f'/proc/{pid}/stat') as f:
        fields = f.read().rsplit(')', 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf('SC_CLK_TCK')


def cpu_of_matching(*needles):
    """CPU seconds of every process whose command line holds all the needles:
    a browser's by its profile, a server's by its name and address."""
    total = 0.0
    for entry in os.listdir('/proc'):
        if not entry.isdigit():
            continue
        try:
            with open(f'/proc/{entry}/cmdline', 'rb') as f:
                line = f.read()
            if all(n.encode() in line for n in needles):
                total += cpu_seconds(int(entry))
        except OSError:
            continue  # ended meanwhile
    return total


def wait_port(port, process, limit=20, log=None):
    deadline = time.time() + limit
    while time.time() < deadline:
        if process.poll() is not None:
            said = open(log).read().strip()[-1500:] if log else ''
            raise SystemExit(f'the program ended with {process.returncode} before listening on port {port}: {said}')
        try:
            socket.create_connection(('127.0.0.1', port), timeout=1).close()
            return
        except OSError:
            time.sleep(0.1)
    raise SystemExit(f'nothing listens on port {port}')


def datagram(gear, rpm, speed, turbo):
    packet = bytearray(96)
    struct.pack_into('<BB', packet, 10, gear, 0)
    struct.pack_into('<fff', packet, 12, speed, rpm, turbo)
    return bytes(packet)


def latency_drive(seconds):
    """100 datagrams a second, every instrument moving; the gear flips every
    25th. Returns (send time in ms since the epoch, segment a lit) per flip."""
    out = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    flips, gear = [], 2
    start = time.monotonic()
    for i in range(int(seconds * 100)):
        t = i / 100
        if i % 25 == 0:
            gear = 8 if gear == 2 else 2
            flips.append((time.time() * 1000, gear == 8))
        out.sendto(datagram(gear, 4000 + 3000 * math.sin(t * 2.1), 30 + 25 * math.sin(t * 1.3),
                            0.8 * math.sin(t * 3.7)), ('127.0.0.1', 4000))
        delay = start + (i + 1) / 100 - time.monotonic()
        if delay > 0:
            time.sleep(delay)
    return flips


class Browser:
    def __init__(self, viewport, throttle):
        from selenium import webdriver
        from selenium.webdriver.chrome.service import Service
        self.profile = tempfile.mkdtemp(prefix='tachy-bench-chromium-')
        options = webdriver.ChromeOptions()
        for a in ('--headless=new', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
                  '--disable-background-networking', '--disable-component-update', '--disable-sync',
                  '--disable-dev-shm-usage', '--user-data-dir=' + self.profile):
            options.add_argument(a)
        self.driver = webdriver.Chrome(service=Service(shutil.which('chromedriver') or '/usr/bin/chromedriver'),
                                       options=options)
        self.driver.execute_cdp_cmd('Emulation.setDeviceMetricsOverride',
                                    {'width': viewport[0], 'height': viewport[1], 'deviceScaleFactor': viewport[2],
                                     'mobile': viewport != [480, 320, 1]})
        self.driver.execute_cdp_cmd('Page.addScriptToEvaluateOnNewDocument', {'source': HOOK})
        self.throttle = throttle

    def js(self, expression):
        return self.driver.execute_script('return ' + expression)

    def open(self, url):
        self.driver.get(url)
        self.driver.execute_cdp_cmd('Emulation.setCPUThrottlingRate', {'rate': self.throttle})
        deadline = time.time() + 20
        while not self.js('window.__bench && window.__bench.draws.length > 0'):
            if time.time() > deadline:
                raise SystemExit('the page shows no frame')
            time.sleep(0.1)

    def close(self):
        self.driver.quit()
        shutil.rmtree(self.profile, ignore_errors=True)


def percentile(values, p):
    values = sorted(values)
    if not values:
        return float('nan')
    k = (len(values) - 1) * p / 100
    lo, hi = math.floor(k), math.ceil(k)
    return values[lo] + (values[hi] - values[lo]) * (k - lo)


# A program with no viewer, in a network namespace of its own, on the same
# display (its file socket reaches across namespaces): prints its pid once
# its web port answers, and ends with it.
TWIN = r'''
set -eu
ip link set lo up
"$1" --web "127.0.0.1:$2" >/dev/null 2>&1 &
app=$!
for _ in $(seq 200); do (exec 3<>"/dev/tcp/127.0.0.1/$2") 2>/dev/null && break; sleep 0.1; done
echo $app
wait $app
'''


def start_twin(build, env):
    twin = subprocess.Popen(['unshare', '--net', 'bash', '-c', TWIN, 'twin', f'{build}/tachyboard', str(PORT)],
                            env=env, stdout=subprocess.PIPE, text=True)
    line = twin.stdout.readline().strip()
    if not line.isdigit():
        twin.kill()
        raise SystemExit('the twin program did not start')
    return twin, int(line)


def drive(build, netns_pid=None):
    command = [f'{build}/outgauge-send', 'drive', '--rate', '100', '--duration', '10', '--quiet']
    if netns_pid:
        command = ['nsenter', f'--net=/proc/{netns_pid}/ns/net'] + command
    return subprocess.Popen(command)


def run_round(build, env, browser, latency, url):
    log = os.path.join(tempfile.gettempdir(), f'tachy-web-bench-{os.getpid()}.log')
    app = subprocess.Popen([f'{build}/tachyboard', '--web', f'127.0.0.1:{PORT}'], env=env,
                           stdout=subprocess.DEVNULL, stderr=open(log, 'w'))
    twin = None
    try:
        if not latency:
            twin, twin_pid = start_twin(build, env)
        wait_port(PORT, app, log=log)
        time.sleep(1.0)  # the window settles
        browser.open(url)
        time.sleep(0.5)
        browser.js(f'(window.__bench.probe = {list(GEAR_SEGMENT_A) if latency else "null"}, 0)')
        bytes_before = browser.js('window.__bench.bytes')
        cpu0, t0 = cpu_seconds(app.pid), time.time()
        browser0 = cpu_of_matching(browser.profile)
        if latency:
            flips = latency_drive(10)
        else:
            twin_cpu0 = cpu_seconds(twin_pid)
            drives = [drive(build), drive(build, twin_pid)]
            for d in drives:
                if d.wait(60) != 0:
                    raise SystemExit('a drive failed')
        t1, cpu1 = time.time(), cpu_seconds(app.pid)
        result = {'cpu': 100 * (cpu1 - cpu0) / (t1 - t0),
                  'browser_cpu': 100 * (cpu_of_matching(browser.profile) - browser0) / (t1 - t0)}
        if not latency:
            result['twin_cpu'] = 100 * (cpu_seconds(twin_pid) - twin_cpu0) / (t1 - t0)
        time.sleep(0.3)
        draws = browser.js('window.__bench.draws')
        frames = [d for d in draws if t0 * 1000 + 500 <= d <= t1 * 1000]
        result['fps'] = len(frames) / (t1 - t0 - 0.5)
        result['kBps'] = (browser.js('window.__bench.bytes') - bytes_before) / (t1 - t0) / 1000
        if latency:
            lit = browser.js('window.__bench.lit')
            result['latency'] = []
            for sent, shows in flips[1:]:
                shown = next((t for t, on in lit if t >= sent and on == shows), None)
                if shown is not None:
                    result['latency'].append(shown - sent)
        browser.driver.get('about:blank')
        return result
    finally:
        if twin:
            try:
                os.kill(twin_pid, signal.SIGTERM)  # the twin's shell ends with it
            except OSError:
                pass
        app.send_signal(signal.SIGTERM)
        for process in [app] + ([twin] if twin else []):
            try:
                process.wait(10)
            except subprocess.TimeoutExpired:
                process.kill()
        os.remove(log)  # what it said is in the error, if it failed to start


def private_display():
    """An Xvfb of the benchmark's own (1920x1200), and the environment of a
    program on it with no scaling of the user's."""
    # No reset when the last program of a round ends: the next one could
    # meet the server resetting and fail to connect.
    display_pipe = os.pipe()
    xvfb = subprocess.Popen(['Xvfb', '-displayfd', str(display_pipe[1]), '-screen', '0', '1920x1200x24',
                             '-nolisten', 'tcp', '-noreset'], pass_fds=[display_pipe[1]], stderr=subprocess.DEVNULL)
    os.close(display_pipe[1])
    display = os.read(display_pipe[0], 16).decode().strip()
    os.close(display_pipe[0])
    env = dict(os.environ, DISPLAY=':' + display)
    for name in ('QT_QPA_PLATFORM', 'QT_SCALE_FACTOR', 'QT_SCREEN_SCALE_FACTORS', 'WAYLAND_DISPLAY'):
        env.pop(name, None)
    return xvfb, env


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--build', required=True)
    parser.add_argument('--rounds', type=int, default=3)
    parser.add_argument('--window-scale', help='QT_SCALE_FACTOR for the program: the window drawn at the '
                        "viewer's pixel ratio, as a phone's picture with the desktop at that scale")
    parser.add_argument('--viewport', type=float, nargs=3, default=[480, 320, 1], metavar=('WIDTH', 'HEIGHT', 'RATIO'),
                        help="the browser's viewport in CSS pixels and its device pixel ratio (default 480 320 1)")
    parser.add_argument('--delay', type=float, default=0, metavar='MS',
                        help='delay each direction between browser and program by MS (a proxy on loopback)')
    parser.add_argument('--throttle', type=float, default=1, metavar='RATE',
                        help="slow Chromium's CPU RATE times (DevTools' CPU throttling), as a phone's")
    args = parser.parse_args()
    build = os.path.abspath(args.build)

    xvfb, env = private_display()
    if args.window_scale:
        env['QT_SCALE_FACTOR'] = args.window_scale
    viewport = [int(args.viewport[0]), int(args.viewport[1]), args.viewport[2]]
    if viewport[2] == int(viewport[2]):
        viewport[2] = int(viewport[2])
    proxy = None
    url = f'http://127.0.0.1:{PORT}/'
    if args.delay:
        proxy = subprocess.Popen([sys.executable, '-B', os.path.join(os.path.dirname(__file__), 'delay_proxy.py'),
                                  str(PROXY_PORT), str(PORT), str(args.delay)], stdout=subprocess.PIPE, text=True)
        if proxy.stdout.readline().strip() != 'listening':
            raise SystemExit('the delaying proxy did not start')
        url = f'http://127.0.0.1:{PROXY_PORT}/'
    browser = Browser(viewport, args.throttle)
    rounds = {'pair': [], 'latency': []}
    try:
        for i in range(args.rounds):
            rounds['pair'].append(run_round(build, env, browser, False, url))
            rounds['latency'].append(run_round(build, env, browser, True, url))
            print(f'round {i + 1}: {json.dumps(rounds["pair"][-1])}', file=sys.stderr, flush=True)
    finally:
        browser.close()
        xvfb.terminate()
        if proxy:
            proxy.terminate()

    pairs = rounds['pair']
    viewer_cpu = sum(r['cpu'] for r in pairs) / len(pairs)
    none_cpu = sum(r['twin_cpu'] for r in pairs) / len(pairs)
    ratios = [r['cpu'] / r['twin_cpu'] for r in pairs if r['twin_cpu']]
    # The latency drive moves every instrument all the time; `outgauge-send
    # drive` idles at times, and a frame whose pixels did not change is not sent.
    fps = statistics.median(r['fps'] for r in rounds['latency'])
    drive_fps = statistics.median(r['fps'] for r in pairs)
    kbps = statistics.median(r['kBps'] for r in pairs)
    browser_cpu = statistics.median(r['browser_cpu'] for r in pairs)
    latencies = [x for r in rounds['latency'] for x in r['latency']]
    load = os.getloadavg()[0]
    print(f'Measured {time.strftime("%Y-%m-%d %H:%M UTC", time.gmtime())}, {args.rounds} rounds of each, '
          f'viewport {viewport[0]}x{viewport[1]} at ratio {viewport[2]}, window scale {args.window_scale or 1}, '
          f'{args.delay:g} ms added each way, browser CPU slowed {args.throttle:g}x, '
          f'load average {load:.1f} at the end.\n')
    print('| figure | measured | goal | |')
    print('|---|---|---|---|')
    print(f'| frames a second drawn in the browser, 100 Hz drive moving every instrument (median of rounds) | {fps:.1f} | ≥ 55 | '
          f'{"met" if fps >= 55 else "**missed**"} |')
    p50, p90, worst = percentile(latencies, 50), percentile(latencies, 90), max(latencies or [float('nan')])
    goal = args.delay + 35  # the one-way delay the frame itself travels, and 35 ms
    print(f'| gear-change datagram → browser canvas pixels, p50 / p90 / max ({len(latencies)} changes) | '
          f'{p50:.1f} / {p90:.1f} / {worst:.1f} ms | p90 ≤ {goal:g} ms | {"met" if p90 <= goal else "**missed**"} |')
    ratio = viewer_cpu / none_cpu if none_cpu else float('inf')
    print(f'| program CPU, one viewer / its twin with none at the same time (all rounds; median of rounds '
          f'{statistics.median(ratios):.2f}×) | {viewer_cpu:.1f}% / {none_cpu:.1f}% of a core = {ratio:.2f}× | '
          f'information | — |')
    print(f'| frames a second drawn in the browser under `outgauge-send drive`, which idles at times | {drive_fps:.1f} '
          f'| information | — |')
    print(f'| bandwidth to one viewer, 100 Hz drive, viewport {viewport[0]}x{viewport[1]} at ratio {viewport[2]} | '
          f'{kbps:.0f} kB/s ({kbps * 8 / 1000:.1f} Mbit/s) | information | — |')
    print(f'| headless Chromium\'s CPU with the page, all its processes (median) | {browser_cpu:.1f}% of a core '
          f'| information | — |')
    print('\nEvery round (program CPU in % of a core):\n')
    print('| round | one viewer: CPU | its twin, no viewer: CPU | ratio | frames/s | kB/s | latency round: CPU | frames/s '
          '| p50 / p90 ms |')
    print('|---|---|---|---|---|---|---|---|---|')
    for i in range(args.rounds):
        v, l = rounds['pair'][i], rounds['latency'][i]
        print(f'| {i + 1} | {v["cpu"]:.1f}% | {v["twin_cpu"]:.1f}% | {v["cpu"] / v["twin_cpu"]:.2f}× | {v["fps"]:.1f} '
              f'| {v["kBps"]:.0f} | {l["cpu"]:.1f}% | {l["fps"]:.1f} '
              f'| {percentile(l["latency"], 50):.1f} / {percentile(l["latency"], 90):.1f} |')

if __name__ == '__main__':
    main()
