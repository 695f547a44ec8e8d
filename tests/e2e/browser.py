#!/usr/bin/python3
"""Headless Chromium for the end-to-end tests, driven through Selenium.

    browser.py                  reads commands on stdin, one a line, and answers
                                each with one line: "ok [RESULT]" or "error WHY"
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


def main():
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service

    # Ended by the test's cleanup: the browser goes with it.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    profile = tempfile.mkdtemp(prefix='tachy-chromium-')
    options = webdriver.ChromeOptions()
    for argument in ('--headless=new', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
                     '--disable-background-networking', '--disable-component-update', '--disable-sync',
                     '--disable-dev-shm-usage', '--user-data-dir=' + profile):
        options.add_argument(argument)
    driver = None
    try:
        driver = webdriver.Chrome(service=Service(shutil.which('chromedriver') or '/usr/bin/chromedriver'),
                                  options=options)
        driver.set_page_load_timeout(30)
        driver.set_script_timeout(30)
        hidden, counting = [], None
        print('ok ready', flush=True)
        for line in sys.stdin:
            command, _, rest = line.strip().partition(' ')
            try:
                if command == 'view':
                    parts = rest.split()
                    driver.execute_cdp_cmd('Emulation.setDeviceMetricsOverride', {
                        'width': int(parts[0]), 'height': int(parts[1]), 'deviceScaleFactor': float(parts[2]),
                        'mobile': len(parts) > 3 and parts[3] == 'mobile'})
                    result = ''
                elif command == 'open':
                    driver.get(rest)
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
        main()
