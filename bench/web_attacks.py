#!/usr/bin/python3
"""What hostile and careless viewers cost the program: for each client of
tests/e2e/hostile_viewer.py, run for a bounded time against
`tachyboard --web 127.0.0.1:PORT` under Xvfb, the program's resident memory
(sampled every 100 ms: before, peak, after the client has gone), the time
to answer GET / (served on the GUI thread), and a gear change's datagram ->
the desktop window's pixels (screenshots polled, so rounded up to the
polling period). Prints a table for bench/README.md.

    bench/web_attacks.sh [BUILD_DIR]
"""
import os
import socket
import statistics
import subprocess
import sys
import threading
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, here)
from web_bench import datagram  # noqa: E402

HOSTILE = os.path.join(here, '..', 'tests', 'e2e', 'hostile_viewer.py')
PORT = 8792
GEAR_A = (233, 91)  # segment a of the gear cell: lit in 7, dark in 1
SECONDS = 15

ATTACKS = [
    ('none', None),
    ('pings never read', ['pings']),
    ('"next 6" / "scale" flood', ['flood']),
    ('viewer alternating next 6 / 5.999999999, reading', ['scales', str(SECONDS)]),
    ('4 clients: open, "next 6", close', ['churn', str(SECONDS)]),
    ('16 viewers asking "next 6" every 10 s, never reading', ['stall', str(SECONDS + 15)]),
    ('8 viewers: one frame, then empty pongs back to back', ['pongs', '8']),
    ('8 viewers: one frame, then one message of endless empty fragments', ['fragments', '8']),
    ('16 viewers never reading, a pong nobody asked for every 3 s', ['unasked', '30']),
    ('a tab in the background holding its turn, then a viewer at scale 2', ['background', '10']),
    ('16 viewers at 16 scales near 6 for 5 s, then all leave', ['sixteen', '5']),
]


def rss_mb(pid):
    with open(f'/proc/{pid}/status') as f:
        for line in f:
            if line.startswith('VmRSS'):
                return int(line.split()[1]) / 1024
    return 0


def get_page_ms():
    start = time.monotonic()
    try:
        with socket.create_connection(('127.0.0.1', PORT), timeout=60) as s:
            s.sendall(b'GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n')
            while s.recv(65536):
                pass
    except OSError:
        return float('nan')
    return (time.monotonic() - start) * 1000


def gear_lit(wid):
    out = subprocess.run(['convert', f'x:{wid}', '-crop', f'1x1+{GEAR_A[0]}+{GEAR_A[1]}', '-depth', '8', 'txt:-'],
                         capture_output=True, text=True).stdout
    # "0,0: (r,g,b)": lit segments are bright green or yellow
    try:
        rgb = out.splitlines()[1].split('(')[1].split(')')[0].split(',')
        return int(float(rgb[1])) > 128
    except (IndexError, ValueError):
        return None


def window_latency_ms(wid, out, gear):
    out.sendto(datagram(8 if gear else 2, 3000, 20, 0), ('127.0.0.1', 4000))
    start = time.monotonic()
    while time.monotonic() - start < 30:
        if gear_lit(wid) == gear:
            return (time.monotonic() - start) * 1000
    return float('inf')


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else 'build-bench'
    env = dict(os.environ)
    xvfb = subprocess.Popen(['Xvfb', ':77', '-screen', '0', '1024x768x24', '-nolisten', 'tcp'],
                            stderr=subprocess.DEVNULL)
    env['DISPLAY'] = ':77'
    time.sleep(1)
    program = subprocess.Popen([os.path.join(build, 'tachyboard'), '--web', f'127.0.0.1:{PORT}'], env=env,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.environ['DISPLAY'] = ':77'
    try:
        wid = None
        for _ in range(100):
            found = subprocess.run(['xdotool', 'search', '--pid', str(program.pid), '--name', 'KORVATH$'],
                                   capture_output=True, text=True).stdout.split()
            if found:
                wid = found[0]
                break
            time.sleep(0.2)
        if not wid:
            raise SystemExit('no window')
        out = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        rows = []
        for name, args in ATTACKS:
            before = rss_mb(program.pid)
            peak = [before]
            stop = threading.Event()

            def sample():
                while not stop.is_set():
                    peak[0] = max(peak[0], rss_mb(program.pid))
                    time.sleep(0.1)
            sampler = threading.Thread(target=sample)
            sampler.start()
            client = subprocess.Popen([sys.executable, HOSTILE, args[0], '127.0.0.1', str(PORT)] + args[1:],
                                      stdout=subprocess.PIPE, text=True) if args else None
            time.sleep(2)
            pages, gears, gear = [], [], True
            end = time.monotonic() + SECONDS
            while time.monotonic() < end:
                pages.append(get_page_ms())
                gears.append(window_latency_ms(wid, out, gear))
                gear = not gear
                time.sleep(0.5)
            said = ''
            if client:
                try:
                    said = client.communicate(timeout=60)[0].strip()
                except subprocess.TimeoutExpired:
                    client.kill()
                    said = 'killed'
            time.sleep(6)  # the server's trim after the last viewer
            stop.set()
            sampler.join()
            after = rss_mb(program.pid)
            rows.append((name, before, peak[0], after, statistics.median(pages), max(pages),
                         statistics.median(gears), max(gears), said))
        print('| client | RSS before / peak / after, MB | GET / median / max, ms | gear change in the window, median / max, ms | the client says |')
        print('|---|---|---|---|---|')
        for name, before, top, after, page, page_max, gear, gear_max, said in rows:
            print(f'| {name} | {before:.0f} / {top:.0f} / {after:.0f} | {page:.0f} / {page_max:.0f} '
                  f'| {gear:.0f} / {gear_max:.0f} | {said} |')
    finally:
        program.terminate()
        program.wait(10)
        xvfb.terminate()


if __name__ == '__main__':
    main()
