#!/usr/bin/env python3
"""Finds the dashboard's client area on a screenshot of a whole screen.

    client_area.py SCREEN.ppm [TOP]

Prints x y width height of the bounding box of the largest connected region of
black pixels at or below row TOP (default 0): the window's background, which
surrounds the instruments. A title's black text lies apart from it.
"""
import sys

from pixels import read_ppm


def main(argv):
    w, h, data = read_ppm(argv[1])
    top = int(argv[2]) if len(argv) > 2 else 0
    black = bytearray(w * h)
    for i in range(top * w, w * h):
        black[i] = data[3 * i] <= 8 and data[3 * i + 1] <= 8 and data[3 * i + 2] <= 8
    seen = bytearray(w * h)
    best = None
    for start in range(w * h):
        if not black[start] or seen[start]:
            continue
        seen[start] = 1
        stack = [start]
        count, x0, y0, x1, y1 = 0, w, h, -1, -1
        while stack:
            i = stack.pop()
            count += 1
            x, y = i % w, i // w
            x0, y0, x1, y1 = min(x0, x), min(y0, y), max(x1, x), max(y1, y)
            for j in (i - 1 if x else -1, i + 1 if x + 1 < w else -1, i - w, i + w):
                if 0 <= j < w * h and black[j] and not seen[j]:
                    seen[j] = 1
                    stack.append(j)
        if best is None or count > best[0]:
            best = (count, x0, y0, x1 - x0 + 1, y1 - y0 + 1)
    if best is None:
        sys.exit('no black pixels')
    print(*best[1:])


if __name__ == '__main__':
    main(sys.argv)
