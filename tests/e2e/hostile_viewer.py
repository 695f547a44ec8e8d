#!/usr/bin/python3
"""Clients of the web port that misbehave, for the end-to-end tests. Each
stops by itself (bounded in bytes and time) and prints one line of what
happened.

    hostile_viewer.py pings HOST PORT          pings and never reads, until closed (at most 128 MB)
    hostile_viewer.py flood HOST PORT          "next 6" and "scale" as fast as it can, until closed (at most 20 s)
    hostile_viewer.py churn HOST PORT SECONDS  4 at a time: opens, asks "next 6", closes
    hostile_viewer.py scales HOST PORT SECONDS reads every frame and asks the next at 6 and 5.999999999 in turn
    hostile_viewer.py stall HOST PORT SECONDS  16 viewers that ask "next 6" every 10 s and never read
"""
import socket
import sys
import time


def host_field(host, port):
    return ('[%s]:%s' % (host, port) if ':' in host else '%s:%s' % (host, port)).encode()


def open_viewer(host, port, read_buffer=None):
    s = socket.create_connection((host, int(port)), timeout=10)
    if read_buffer:
        s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, read_buffer)
    s.sendall(b'GET /ws HTTP/1.1\r\nHost: ' + host_field(host, port) + b'\r\nUpgrade: websocket\r\n'
              b'Connection: Upgrade\r\nSec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n')
    return s


def frame(opcode, payload):
    # Masked with 0, as a client must mask.
    return bytes([0x80 | opcode, 0x80 | len(payload), 0, 0, 0, 0]) + payload


def pings(host, port):
    s = open_viewer(host, port, 4096)
    s.settimeout(20)
    burst = frame(0x9, b'p' * 60) * 1000
    sent = 0
    try:
        while sent < 128 << 20:
            s.sendall(burst)
            sent += len(burst)
        print('still open after %d kB of pings' % (sent >> 10), flush=True)
    except OSError as error:
        print('closed after %d kB of pings (%s)' % (sent >> 10, type(error).__name__), flush=True)


def flood(host, port):
    s = open_viewer(host, port)
    s.settimeout(5)
    burst = b''.join(frame(0x1, b'next 6') + frame(0x1, b'scale %d.%09d' % (5, i)) for i in range(500))
    sent, end = 0, time.monotonic() + 20
    try:
        while time.monotonic() < end:
            s.sendall(burst)
            sent += len(burst)
            s.setblocking(False)
            try:
                if s.recv(1 << 16) == b'':
                    break
            except BlockingIOError:
                pass
            s.setblocking(True)
            s.settimeout(5)
        print('flood ended after %d kB' % (sent >> 10), flush=True)
    except OSError as error:
        print('closed after %d kB of requests (%s)' % (sent >> 10, type(error).__name__), flush=True)


def churn(host, port, seconds):
    end, count = time.monotonic() + float(seconds), 0
    while time.monotonic() < end:
        viewers = []
        for _ in range(4):
            try:
                s = open_viewer(host, port)
                s.sendall(frame(0x1, b'next 6'))
                viewers.append(s)
            except OSError:
                pass
        for s in viewers:
            s.close()
        count += len(viewers)
        time.sleep(0.01)
    print('%d viewers came and went' % count, flush=True)


def read_message(s):
    """One whole message from the server (frames unmasked); None at the end."""
    def exactly(n):
        data = b''
        while len(data) < n:
            more = s.recv(n - len(data))
            if not more:
                return None
            data += more
        return data
    message = b''
    while True:
        head = exactly(2)
        if head is None:
            return None
        length = head[1] & 0x7f
        if length >= 126:
            extended = exactly(2 if length == 126 else 8)
            length = int.from_bytes(extended, 'big')
        payload = exactly(length)
        if payload is None:
            return None
        if head[0] & 0x0f == 0x8:
            return None
        if head[0] & 0x0f in (0x9, 0xa):
            if head[0] & 0x0f == 0x9:
                s.sendall(frame(0xa, payload))
            continue
        message += payload
        if head[0] & 0x80:
            return message


def scales(host, port, seconds):
    s = open_viewer(host, port)
    s.settimeout(20)
    response = b''
    while b'\r\n\r\n' not in response:
        response += s.recv(1)
    s.sendall(frame(0x1, b'next 6'))
    frames, end = 0, time.monotonic() + float(seconds)
    while time.monotonic() < end:
        if read_message(s) is None:
            print('closed after %d frames' % frames, flush=True)
            return
        frames += 1
        s.sendall(frame(0x1, b'next 5.999999999' if frames % 2 else b'next 6'))
    print('%d frames in %s s' % (frames, seconds), flush=True)


def stall(host, port, seconds):
    viewers, end, rounds = [], time.monotonic() + float(seconds), 0
    for _ in range(16):
        try:
            viewers.append(open_viewer(host, port, 4096))
        except OSError:
            pass
    while time.monotonic() < end:
        for s in list(viewers):
            try:
                s.sendall(frame(0x1, b'next 6'))
            except OSError:
                viewers.remove(s)
        rounds += 1
        time.sleep(min(10, max(0, end - time.monotonic())))
    # A connection the server has reset fails the second send after it.
    for _ in range(2):
        for s in list(viewers):
            try:
                s.sendall(frame(0x1, b'next 6'))
            except OSError:
                viewers.remove(s)
        time.sleep(0.2)
    print('%d of 16 stalled viewers still open after %s s' % (len(viewers), seconds), flush=True)


if __name__ == '__main__':
    {'pings': pings, 'flood': flood, 'churn': churn, 'scales': scales, 'stall': stall}[sys.argv[1]](*sys.argv[2:])
