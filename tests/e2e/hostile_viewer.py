#!/usr/bin/python3
"""Clients of the web port that misbehave, for the end-to-end tests. Each
stops by itself (bounded in bytes and time) and prints one line of what
happened.

    hostile_viewer.py pings HOST PORT          pings and never reads, until closed (at most 128 MB)
    hostile_viewer.py flood HOST PORT          "next 6" and "scale" as fast as it can, until closed (at most 20 s)
    hostile_viewer.py churn HOST PORT SECONDS  4 at a time: opens, asks "next 6", closes
    hostile_viewer.py scales HOST PORT SECONDS reads every frame and asks the next at 6 and 5.999999999 in turn
    hostile_viewer.py stall HOST PORT SECONDS  16 viewers that ask "next 6" every 10 s and never read
    hostile_viewer.py pongs HOST PORT VIEWERS  each takes one frame at scale 1, then sends empty pongs and never
                                               reads (at most 15 s)
    hostile_viewer.py fragments HOST PORT VIEWERS  the same with one message of endless empty fragments
    hostile_viewer.py unasked HOST PORT SECONDS  16 viewers that never read and send a pong every 3 s
    hostile_viewer.py background HOST PORT SECONDS  a tab in the background holding its scale's turn, then a
                                               viewer that asks its own; says the width it got
    hostile_viewer.py sixteen HOST PORT SECONDS 16 viewers at 16 scales near 6 that read, then all leave
"""
import socket
import sys
import threading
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


def frame(opcode, payload, final=True):
    # Masked with 0, as a client must mask.
    return bytes([(0x80 if final else 0) | opcode, 0x80 | len(payload), 0, 0, 0, 0]) + payload


def upgraded(s):
    response = b''
    while b'\r\n\r\n' not in response:
        more = s.recv(1)
        if not more:
            return False
        response += more
    return response.startswith(b'HTTP/1.1 101')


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


def still_open(host, port, seconds, every, message):
    """16 viewers that never read send message(i) every so many seconds;
    returns how many the server has not closed at the end."""
    viewers, end = [], time.monotonic() + float(seconds)
    for _ in range(16):
        try:
            viewers.append(open_viewer(host, port, 4096))
        except OSError:
            pass

    def send_round():
        for i, s in enumerate(list(viewers)):
            try:
                s.sendall(message(i))
            except OSError:
                viewers.remove(s)
    while time.monotonic() < end:
        send_round()
        time.sleep(min(every, max(0, end - time.monotonic())))
    # A connection the server has reset fails the second send after it.
    for _ in range(2):
        send_round()
        time.sleep(0.2)
    return len(viewers)


def stall(host, port, seconds):
    left = still_open(host, port, seconds, 10, lambda i: frame(0x1, b'next 6'))
    print('%d of 16 stalled viewers still open after %s s' % (left, seconds), flush=True)


def endless(host, port, viewers, start, repeated):
    """Viewers that take one frame, then send start and repeated back to back
    without reading, each on a thread, for at most 15 s."""
    results = []

    def one():
        try:
            s = open_viewer(host, port)
            s.settimeout(10)
            if not upgraded(s):
                results.append('refused')
                return
            s.sendall(frame(0x1, b'next 1'))
            if read_message(s) is None:
                results.append('closed before its frame')
                return
            s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
            s.sendall(start)
            burst = repeated * 1000
            sent, end = 0, time.monotonic() + 15
            s.settimeout(5)
            while time.monotonic() < end and sent < 256 << 20:
                s.sendall(burst)
                sent += len(burst)
            results.append('open after %d kB' % (sent >> 10))
        except OSError as error:
            results.append('closed (%s)' % type(error).__name__)
    threads = [threading.Thread(target=one) for _ in range(int(viewers))]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    closed = sum(r.startswith('closed') for r in results)
    print('%d of %d viewers closed: %s' % (closed, len(results), ', '.join(sorted(set(results)))), flush=True)


def pongs(host, port, viewers):
    endless(host, port, viewers, b'', frame(0xa, b''))


def fragments(host, port, viewers):
    endless(host, port, viewers, frame(0x1, b'n', final=False), frame(0x0, b'', final=False))


def unasked(host, port, seconds):
    left = still_open(host, port, seconds, 3, lambda i: frame(0xa, b'') if i % 2 else frame(0xa, b'%d' % i))
    print('%d of 16 viewers sending unasked pongs still open after %s s' % (left, seconds), flush=True)


def reader(host, port, request):
    """A viewer that reads its frames (answering pings) on a thread; the
    width of the last frame it got is in its list."""
    s = open_viewer(host, port)
    s.settimeout(10)
    if not upgraded(s):
        return None, None
    widths, stop = [], threading.Event()

    def run():
        try:
            while not stop.is_set():
                message = read_message(s)
                if message is None:
                    return
                widths.append(int.from_bytes(message[:4], 'big'))
        except OSError:
            pass
    s.sendall(frame(0x1, request))
    thread = threading.Thread(target=run, daemon=True)
    thread.start()
    return s, (widths, stop, thread)


def background(host, port, seconds):
    tab, (tab_widths, _, _) = reader(host, port, b'next 1')
    time.sleep(1.2)
    # Others come and spend the second's new pictures.
    for scale in (3, 4, 5, 6):
        s, (widths, stop, thread) = reader(host, port, b'next %d' % scale)
        end = time.monotonic() + 5
        while not widths and time.monotonic() < end:
            time.sleep(0.01)
        stop.set()
        s.close()
    tab.sendall(frame(0x1, b'next 1.5'))  # then nothing more: it only reads and answers pings
    time.sleep(1.5)
    late, (widths, stop, thread) = reader(host, port, b'next 2')
    end = time.monotonic() + float(seconds)
    while time.monotonic() < end and (not widths or widths[-1] != 960):
        late.sendall(frame(0x1, b'next 2'))
        time.sleep(0.5)
    print('a later viewer at scale 2 got %s pixels wide after the tab in the background'
          % (widths[-1] if widths else 'nothing'), flush=True)
    stop.set()
    late.close()
    tab.close()


def sixteen(host, port, seconds):
    viewers, end = [], time.monotonic() + float(seconds)
    for k in range(16):
        scale = b'%g' % (6 - k / 16)
        s, (widths, stop, thread) = reader(host, port, b'next ' + scale)
        viewers.append((s, scale, widths, stop))
    asked = [0] * 16
    while time.monotonic() < end:
        for i, (s, scale, widths, stop) in enumerate(viewers):
            # One more frame each time one came: credit stays small.
            while asked[i] < len(widths):
                asked[i] += 1
                s.sendall(frame(0x1, b'next ' + scale))
        time.sleep(0.02)
    for s, scale, widths, stop in viewers:
        stop.set()
        s.close()
    print('16 viewers near scale 6 took %d frames and left' % sum(len(v[2]) for v in viewers), flush=True)


if __name__ == '__main__':
    {'pings': pings, 'flood': flood, 'churn': churn, 'scales': scales, 'stall': stall, 'pongs': pongs,
     'fragments': fragments, 'unasked': unasked, 'background': background,
     'sixteen': sixteen}[sys.argv[1]](*sys.argv[2:])
