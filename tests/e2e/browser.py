#!/usr/bin/python3
"""Headless Chromium for the end-to-end tests, driven through Selenium.

    browser.py                  reads commands on stdin, one a line, and answers
                                each with one line: "ok [RESULT]" or "error WHY"
    browser.py webkit           the same with WebKitGTK (Safari's engine) in a
                                window of the display: view takes no other
                                ratio than the one it started with (GDK_SCALE),
                                and hide, throttle and count are Chromium's only
    browser.py stall HOST PORT  a viewer that asks for one frame and then never
                                reads: a raw WebSocket client, until killed

Commands:
    view WIDTH HEIGHT RATIO [mobile]  the viewport in CSS pixels, the device pixel ratio
    open URL                          loads the page
    shot FILE                         a screenshot of the viewport (PNG, device pixels)
    js EXPRESSION                     the expression's value, as JSON
    hide NAME...                      pages opened from now on lack these globals (none: all back)
    throttle RATE                     Chromium's CPU slowed RATE times (1: full speed), as a phone's
    count                             pages opened from now on count what their WebSockets send and
                                      receive, in window.counted: "next" and "scale" messages, frames,
                                      the most credits outstanding, the shortest time between "scale"s
    quit
"""
import base64
import json
import shutil
import signal
import socket
import sys
import tempfile
import time


COUNT = r'''
window.counted = { next: 0, scale: 0, frames: 0, mostOutstanding: 0, shortestScaleGap: Infinity, lastScale: null };
const NativeWebSocket = window.WebSocket;
window.WebSocket = function (url, protocols) {
  const socket = new NativeWebSocket(url, protocols);
  // Registered before the page's own handler, so a frame is counted before it is drawn.
  socket.addEventListener("message", () => { window.counted.frames++; });
  return socket;
};
window.WebSocket.prototype = NativeWebSocket.prototype;
for (const name of ["CONNECTING", "OPEN", "CLOSING", "CLOSED"]) window.WebSocket[name] = NativeWebSocket[name];
const send = NativeWebSocket.prototype.send;
NativeWebSocket.prototype.send = function (data) {
  const c = window.counted, kind = String(data).split(" ")[0];
  if (kind === "next") {
    c.next++;
    c.mostOutstanding = Math.max(c.mostOutstanding, c.next - c.frames);
  } else if (kind === "scale") {
    c.scale++;
    const now = performance.now();
    if (c.lastScale !== null) c.shortestScaleGap = Math.min(c.shortestScaleGap, now - c.lastScale);
    c.lastScale = now;
  }
  return send.call(this, data);
};
'''


def stall(host, port):
    s = socket.create_connection((host, int(port)), timeout=10)
    s.sendall(b'GET /ws HTTP/1.1\r\nHost: %s:%s\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n'
              b'Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n'
              % (host.encode(), port.encode()))
    # A masked text frame (mask 0): the largest picture there is.
    s.sendall(bytes([0x81, 0x86, 0, 0, 0, 0]) + b'next 6')
    s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
    print('stalled', flush=True)
    while True:
        time.sleep(3600)


def chromium(profile):
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service

    options = webdriver.ChromeOptions()
    for argument in ('--headless=new', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
                     '--disable-background-networking', '--disable-component-update', '--disable-sync',
                     '--disable-dev-shm-usage', '--user-data-dir=' + profile):
        options.add_argument(argument)
    return webdriver.Chrome(service=Service(shutil.which('chromedriver') or '/usr/bin/chromedriver'), options=options)


def webkit():
    from selenium import webdriver

    return webdriver.WebKitGTK(executable_path=shutil.which('WebKitWebDriver') or '/usr/bin/WebKitWebDriver')


def view_webkit(driver, width, height, ratio):
    # The window's size holds the browser's own bars: the viewport is set by
    # what it lacks, measured, then checked.
    actual = driver.execute_script('return window.devicePixelRatio')
    if abs(actual - ratio) > 1e-9:
        raise ValueError(f'WebKit draws at ratio {actual} (GDK_SCALE), not {ratio}')
    for _ in range(3):
        inner = driver.execute_script('return [window.innerWidth, window.innerHeight]')
        if inner == [width, height]:
            break
        size = driver.get_window_size()
        driver.set_window_size(size['width'] + width - inner[0], size['height'] + height - inner[1])
        time.sleep(0.3)
    else:
        raise ValueError(f'the viewport is {inner}, not {[width, height]}')
    # At the screen's right edge, clear of a window at its left edge.
    size = driver.get_window_size()
    driver.set_window_position(driver.execute_script('return screen.availWidth') - size['width'], 0)


def main(engine):
    # Ended by the test's cleanup: the browser goes with it.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    profile = tempfile.mkdtemp(prefix='tachy-chromium-')
    driver = None
    try:
        driver = webkit() if engine == 'webkit' else chromium(profile)
        driver.set_page_load_timeout(30)
        driver.set_script_timeout(30)
        hidden, counting = [], None
        print('ok ready', flush=True)
        for line in sys.stdin:
            command, _, rest = line.strip().partition(' ')
            try:
                if command == 'view' and engine == 'webkit':
                    parts = rest.split()
                    view_webkit(driver, int(parts[0]), int(parts[1]), float(parts[2]))
                    result = ''
                elif command == 'view':
                    parts = rest.split()
                    driver.execute_cdp_cmd('Emulation.setDeviceMetricsOverride', {
                        'width': int(parts[0]), 'height': int(parts[1]), 'deviceScaleFactor': float(parts[2]),
                        'mobile': len(parts) > 3 and parts[3] == 'mobile'})
                    result = ''
                elif command == 'open':
                    driver.get(rest)
                    result = ''
                elif command == 'shot' and engine == 'webkit':
                    # The page's viewport as the web view drew it.
                    with open(rest, 'wb') as f:
                        f.write(driver.get_screenshot_as_png())
                    result = ''
                elif command == 'shot':
                    shot = driver.execute_cdp_cmd('Page.captureScreenshot', {'format': 'png'})
                    with open(rest, 'wb') as f:
                        f.write(base64.b64decode(shot['data']))
                    result = ''
                elif command == 'js':
                    result = json.dumps(driver.execute_script('return ' + rest))
                elif command == 'hide':
                    for identifier in hidden:
                        driver.execute_cdp_cmd('Page.removeScriptToEvaluateOnNewDocument', {'identifier': identifier})
                    hidden = [driver.execute_cdp_cmd('Page.addScriptToEvaluateOnNewDocument',
                                                     {'source': f'delete window.{name};'})['identifier']
                              for name in rest.split() if name != 'none']
                    result = ''
                elif command == 'throttle':
                    driver.execute_cdp_cmd('Emulation.setCPUThrottlingRate', {'rate': float(rest)})
                    result = ''
                elif command == 'count':
                    if counting is None:
                        counting = driver.execute_cdp_cmd('Page.addScriptToEvaluateOnNewDocument',
                                                          {'source': COUNT})['identifier']
                    result = ''
                elif command == 'quit':
                    print('ok', flush=True)
                    break
                else:
                    raise ValueError('unknown command ' + command)
                print(('ok ' + result).rstrip(), flush=True)
            except Exception as error:  # reported to the test, which fails
                print('error ' + ' '.join(str(error).split())[:300], flush=True)
    finally:
        if driver is not None:
            driver.quit()
        shutil.rmtree(profile, ignore_errors=True)


if __name__ == '__main__':
    if len(sys.argv) == 4 and sys.argv[1] == 'stall':
        stall(sys.argv[2], sys.argv[3])
    else:
        main(sys.argv[1] if len(sys.argv) > 1 else 'chromium')
