#!/usr/bin/env python3
"""A small VNC viewer (RFB 3.3 to 3.8, no password, raw encoding) for tests.

    rfb.py HOST PORT FRAMEBUFFER.ppm [--commands FIFO] [--seconds N]

Connects, asks for the whole framebuffer at 24-bit true colour and then for
every change, and after each update rewrites FRAMEBUFFER.ppm (through a
rename, so a reader never sees half a file). Lines read from FIFO are
commands: "key KEYSYM..." presses the keys in order and releases them in
reverse (KEYSYM in hexadecimal or decimal, e.g. 0x78 for x, "0xffe9 0xffc1"
for Alt+F4), "quit" ends the session. Ends after N seconds
(default 120) in any case; exit status 0 after a clean end, 1 on any
protocol or connection error.
"""
import os
import select
import socket
import struct
import sys
import time


class Viewer:
    def __init__(self, host, port, timeout):
        self.sock = socket.create_connection((host, port), timeout=timeout)
        self.buf = b''

    def read(self, n):
        while len(self.buf) < n:
            chunk = self.sock.recv(max(65536, n - len(self.buf)))
            if not chunk:
                raise EOFError('the server closed the connection')
            self.buf += chunk
        data, self.buf = self.buf[:n], self.buf[n:]
        return data

    def handshake(self):
        version = self.read(12)
        if not version.startswith(b'RFB 003.'):
            raise ValueError(f'not an RFB server: {version!r}')
        minor = min(int(version[8:11]), 8)
        self.sock.sendall(b'RFB 003.%03d\n' % minor)
        if minor >= 7:
            count = self.read(1)[0]
            if count == 0:
                raise ValueError('refused: ' + self.read(struct.unpack('>I', self.read(4))[0]).decode())
            types = self.read(count)
            if 1 not in types:
                raise ValueError(f'no "None" security type among {list(types)}')
            self.sock.sendall(b'\x01')
        else:
            kind = struct.unpack('>I', self.read(4))[0]
            if kind != 1:
                raise ValueError(f'security type {kind}, not "None"')
        if minor >= 8 and struct.unpack('>I', self.read(4))[0] != 0:
            raise ValueError('security handshake failed')
        self.sock.sendall(b'\x01')  # shared session
        self.width, self.height = struct.unpack('>HH', self.read(4))
        self.read(16)  # the server's pixel format: replaced below
        self.name = self.read(struct.unpack('>I', self.read(4))[0]).decode(errors='replace')
        # 32 bits per pixel, depth 24, little endian, true colour, 8 bits per channel.
        fmt = struct.pack('>BBBBHHHBBB3x', 32, 24, 0, 1, 255, 255, 255, 16, 8, 0)
        self.sock.sendall(b'\x00\x00\x00\x00' + fmt)
        self.sock.sendall(struct.pack('>BxHi', 2, 1, 0))  # raw encoding only
        self.pixels = bytearray(3 * self.width * self.height)
        self.request(incremental=False)

    def request(self, incremental):
        self.sock.sendall(struct.pack('>BBHHHH', 3, int(incremental), 0, 0, self.width, self.height))

    def keys(self, keysyms):
        for keysym in keysyms:
            self.sock.sendall(struct.pack('>BBxxI', 4, 1, keysym))
        for keysym in reversed(keysyms):
            self.sock.sendall(struct.pack('>BBxxI', 4, 0, keysym))

    def message(self):
        """Handles one server message; True after a framebuffer update."""
        kind = self.read(1)[0]
        if kind == 0:
            count = struct.unpack('>xH', self.read(3))[0]
            for _ in range(count):
                x, y, w, h, encoding = struct.unpack('>HHHHi', self.read(12))
                if encoding != 0:
                    raise ValueError(f'encoding {encoding} was not asked for')
                data = self.read(4 * w * h)
                for row in range(h):
                    line = data[4 * w * row:4 * w * (row + 1)]
                    rgb = bytearray(3 * w)
                    rgb[0::3], rgb[1::3], rgb[2::3] = line[2::4], line[1::4], line[0::4]
                    start = 3 * ((y + row) * self.width + x)
                    self.pixels[start:start + 3 * w] = rgb
            return True
        if kind == 1:
            count = struct.unpack('>xHH', self.read(5))[1]
            self.read(6 * count)
        elif kind == 2:
            pass  # bell
        elif kind == 3:
            self.read(struct.unpack('>3xI', self.read(7))[0])
        else:
            raise ValueError(f'unknown server message {kind}')
        return False

    def save(self, path):
        tmp = path + '.tmp'
        with open(tmp, 'wb') as f:
            f.write(b'P6\n%d %d\n255\n' % (self.width, self.height))
            f.write(self.pixels)
        os.replace(tmp, path)


def main(argv):
    args = argv[1:]
    commands, seconds = None, 120.0
    while len(args) > 3:
        option, value = args[-2], args[-1]
        if option == '--commands':
            commands = value
        elif option == '--seconds':
            seconds = float(value)
        else:
            raise SystemExit(__doc__)
        args = args[:-2]
    if len(args) != 3:
        raise SystemExit(__doc__)
    host, port, out = args[0], int(args[1]), args[2]
    deadline = time.monotonic() + seconds
    viewer = Viewer(host, port, timeout=10)
    viewer.handshake()
    print(f'connected to "{viewer.name}", {viewer.width}x{viewer.height}', flush=True)
    fifo = os.open(commands, os.O_RDONLY | os.O_NONBLOCK) if commands else None
    pending = b''
    while True:
        left = deadline - time.monotonic()
        if left <= 0:
            return 0
        ready, _, _ = select.select([viewer.sock] + ([fifo] if fifo is not None else []), [], [], left)
        if viewer.sock in ready or viewer.buf:
            if viewer.message():
                viewer.save(out)
                viewer.request(incremental=True)
        if fifo is not None and fifo in ready:
            chunk = os.read(fifo, 4096)
            if not chunk:  # no writer left
                os.close(fifo)
                fifo = None
            pending += chunk
            while b'\n' in pending:
                line, pending = pending.split(b'\n', 1)
                words = line.decode().split()
                if words == ['quit']:
                    return 0
                if len(words) >= 2 and words[0] == 'key':
                    viewer.keys([int(word, 0) for word in words[1:]])
                    print(f'key {" ".join(words[1:])} sent', flush=True)
                elif words:
                    raise ValueError(f'unknown command {line!r}')


if __name__ == '__main__':
    try:
        sys.exit(main(sys.argv))
    except (OSError, EOFError, ValueError, struct.error) as e:
        print(f'rfb.py: {e}', file=sys.stderr)
        sys.exit(1)
