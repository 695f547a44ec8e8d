#!/usr/bin/python3
"""Clients of the web port that misbehave, for the end-to-end tests. Each
stops by itself (bounded in bytes and time) and prints one line of what
happened.

    hostile_viewer.py pings HOST PORT          pings and never reads, until closed (at most 128 MB)
    hostile_viewer.py flood HOST PORT          "next 6" and "scale" as fast as it can, until closed (at most 20 s)
    hostile_viewer.py churn HOST PORT SECONDS  4 at a time: opens, asks "next 6", closes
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


if __name__ == '__main__':
    {'pings': pings, 'flood': flood, 'churn': churn}[sys.argv[1]](*sys.argv[2:])
