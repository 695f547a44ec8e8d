#!/usr/bin/python3
"""Light viewers of the web port for bench/web_viewers.py: each behaves as
the page does on loopback, minus the drawing. It asks for three frames at
its scale when it opens ("next" with the scale to six places, as the page
says it) and for one more each time a whole frame has come, so three stay
owed, as the page keeps them with a round trip under 17 ms.

    light_viewers.py PORT SCALE [SCALE ...]

One viewer per SCALE, all on one thread. Prints "ready" once each has its
first frame; counts from SIGUSR1; on SIGUSR2 prints one JSON line (per
viewer: frames, payload bytes, the longest gap between frames in ms) and
ends. Ends by itself after 120 s, or when a viewer is closed.
"""
import json
import selectors
import signal
import socket
import sys
import time

CREDITS = 3
LIMIT_S = 120


def message_to_server(opcode, payload):
    # Masked, as a client must, with the key 0: the payload goes as it is.
    return bytes([0x80 | opcode, 0x80 | len(payload), 0, 0, 0, 0]) + payload


class Viewer:
    def __init__(self, port, scale):
        self.next = message_to_server(0x1, b'next %.6f' % scale)
        self.scale = scale
        self.socket = socket.create_connection(('127.0.0.1', port), timeout=10)
        self.socket.sendall(b'GET /ws HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nUpgrade: websocket\r\n'
                            b'Connection: Upgrade\r\nSec-WebSocket-Version: 13\r\n'
                            b'Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n' % port)
        response = b''
        while b'\r\n\r\n' not in response:
            more = self.socket.recv(4096)
            if not more:
                raise SystemExit('the program closed a viewer before its upgrade')
            response += more
        head, self.buffer = response.split(b'\r\n\r\n', 1)
        if not head.startswith(b'HTTP/1.1 101'):
            raise SystemExit('the program refused a viewer: ' + head.split(b'\r\n')[0].decode(errors='replace'))
        self.buffer = bytearray(self.buffer)
        self.partial = 0
        self.frames = self.bytes = 0
        self.last = None
        self.longest_gap = 0.0
        self.socket.sendall(self.next * CREDITS)

    def readable(self):
        """Takes what came; False once the program has closed the connection."""
        more = self.socket.recv(1 << 20)
        if not more:
            return False
        self.buffer += more
        while len(self.buffer) >= 2:
            b0, b1 = self.buffer[0], self.buffer[1]
            length, at = b1 & 0x7f, 2
            if length >= 126:
                at = 4 if length == 126 else 10
                if len(self.buffer) < at:
                    return True
                length = int.from_bytes(self.buffer[2:at], 'big')
            if len(self.buffer) < at + length:
                return True
            opcode = b0 & 0x0f
            if opcode == 0x8:
                return False
            if opcode == 0x9:
                self.socket.sendall(message_to_server(0xa, bytes(self.buffer[at:at + length])))
            elif opcode != 0xa:
                self.partial += length
                if b0 & 0x80:
                    self.whole_frame()
            del self.buffer[:at + length]
        return True

    def whole_frame(self):
        now = time.monotonic()
        if self.last is not None:
            self.longest_gap = max(self.longest_gap, now - self.last)
        self.last = now
        self.frames += 1
        self.bytes += self.partial
        self.partial = 0
        self.socket.sendall(self.next)


def main():
    port = int(sys.argv[1])
    viewers = [Viewer(port, float(s)) for s in sys.argv[2:]]
    events = []
    signal.signal(signal.SIGUSR1, lambda *_: events.append('start'))
    signal.signal(signal.SIGUSR2, lambda *_: events.append('stop'))
    chooser = selectors.DefaultSelector()
    for v in viewers:
        chooser.register(v.socket, selectors.EVENT_READ, v)
    end = time.monotonic() + LIMIT_S
    ready = counting = False
    since = None
    while time.monotonic() < end:
        for key, _ in chooser.select(0.05):
            if not key.data.readable():
                raise SystemExit(f'the program closed a viewer at scale {key.data.scale}')
        if not ready and all(v.frames for v in viewers):
            ready = True
            print('ready', flush=True)
        while events:
            if events.pop(0) == 'start':
                since = time.monotonic()
                counting = [(v.frames, v.bytes) for v in viewers]
                for v in viewers:
                    v.longest_gap = 0.0
            elif counting:
                seconds = time.monotonic() - since
                print(json.dumps({'seconds': seconds, 'viewers': [
                    {'scale': v.scale, 'frames': v.frames - f0, 'bytes': v.bytes - b0,
                     'longest_gap_ms': 1000 * v.longest_gap} for v, (f0, b0) in zip(viewers, counting)]}),
                    flush=True)
                return
    raise SystemExit('the light viewers ran out of time')


if __name__ == '__main__':
    main()
