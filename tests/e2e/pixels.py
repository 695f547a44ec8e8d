#!/usr/bin/env python3
"""Reads the dashboard's instruments off a screenshot of its client area.

    pixels.py IMAGE.ppm [--base EMPTY.ppm] [--scale F] CHECK...

Checks (all must hold; each prints what it measured):
    rpm=V kmh=V turbo=V   the needle of that gauge points at value V (within 3 degrees)
    gear=C                the gear cell lights exactly the segments of character C
    rpmdisp=S speeddisp=S the number gauge reads S, e.g. 0.000, 35.0 or 240.
    bar=F                 the rpm bar is filled to fraction F (within 0.04), measured
                          against --base, a screenshot with the bar empty
    px:X,Y=RRGGBB[~T]     pixel X,Y has that colour (each channel within T, default 24)
    tick=rpm tick=kmh     the 12 o'clock major tick of that gauge, in a screenshot at
                          scale factor F (--scale, before it), is drawn at that
                          resolution: down its middle column each end shades from
                          face to black within one pixel. A face drawn at factor 1
                          and scaled up takes F pixels for the same.

The geometry is that of the window layout, in client pixels:
- angular gauges: centre at (Left + (Width-1)/2, Top + (Height-1)/2), dial
  diameter D = min(Width, Height) - 1, inner radius R = D/2 - 0.02 D - 0.02 D
  (outer and inner bevel); needle angle = start + sweep * (v - Min)/(Max - Min),
  screen degrees clockwise from 3 o'clock; sampled 0.45..0.7 R from the centre,
  past the centre cap (0.123 D across) and inside the tip (0.78 R).
- seven-segment cells: the control's width shared equally by the cells; in a
  cell of w x h, side = min(w, h), segments 0.13 side wide, indents 0.1 w and
  0.1 h, decimal point 0.13 side across, 0.04 w from the right and 0.1 h from
  the bottom; the digit's right edge keeps half a segment clear of the point.
"""
import math
import sys

GAUGES = {  # left, top, width, height, min, max, start angle, sweep
    'rpm': (0, 40, 177, 161, 0.0, 8000.0, 135.0, 270.0),
    'kmh': (296, 40, 185, 169, 0.0, 240.0, 135.0, 270.0),
    'turbo': (160, 176, 153, 145, -1.0, 1.0, 130.0, 165.0),
}
DISPLAYS = {  # left, top, width, height, cells
    'rpmdisp': (24, 264, 108, 40, 4),
    'speeddisp': (344, 264, 108, 40, 3),
    'gear': (208, 80, 57, 73, 1),
}
SEGMENTS = {  # a top, b upper right, c lower right, d bottom, e lower left, f upper left, g middle
    '0': 'abcdef', '1': 'bc', '2': 'abdeg', '3': 'abcdg', '4': 'bcfg', '5': 'acdfg',
    '6': 'acdefg', '7': 'abc', '8': 'abcdefg', '9': 'abcdfg', '-': 'g', 'A': 'abcefg', ' ': '',
}
BAR = (0, 0, 481, 17)
NEEDLE_TOLERANCE = 3.0


def read_ppm(path):
    with open(path, 'rb') as f:
        data = f.read()
    fields, pos = [], 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b'#':
            pos = data.index(b'\n', pos) + 1
            continue
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[pos:end])
        pos = end
    if fields[0] != b'P6' or int(fields[3]) != 255:
        raise SystemExit(f'{path}: not an 8-bit PPM')
    return int(fields[1]), int(fields[2]), data[pos + 1:]


class Image:
    def __init__(self, path):
        self.w, self.h, self.data = read_ppm(path)

    def rgb(self, x, y):
        x, y = int(math.floor(x)), int(math.floor(y))
        if not (0 <= x < self.w and 0 <= y < self.h):
            return None
        i = 3 * (y * self.w + x)
        return tuple(self.data[i:i + 3])


def is_needle(c):
    # Orange-red 0xFF4500, shaded or smoothed, but not the pale face or black ticks.
    return c is not None and c[0] >= 140 and c[0] - c[1] >= 80 and c[0] - c[2] >= 110


def needle_angle(img, name):
    left, top, w, h, lo, hi, start, sweep = GAUGES[name]
    cx, cy = left + (w - 1) / 2, top + (h - 1) / 2
    d = min(w, h) - 1
    r = d / 2 - 0.04 * d
    sx = sy = 0.0
    hits = 0
    for k in range(6):
        radius = (0.45 + 0.05 * k) * r
        for step in range(720):
            a = math.radians(step / 2)
            if is_needle(img.rgb(cx + 0.5 + radius * math.cos(a), cy + 0.5 + radius * math.sin(a))):
                sx += math.cos(a)
                sy += math.sin(a)
                hits += 1
    if hits == 0:
        return None, 0, 0
    spread = math.degrees(math.sqrt(max(0.0, -2 * math.log(max(1e-12, math.hypot(sx, sy) / hits)))))
    return math.degrees(math.atan2(sy, sx)) % 360, hits, spread


def expected_angle(name, value):
    _, _, _, _, lo, hi, start, sweep = GAUGES[name]
    v = min(max(value, lo), hi)
    return (start + sweep * (v - lo) / (hi - lo)) % 360


def cell_points(cw, ch):
    side = min(cw, ch)
    hw = 0.13 * side / 2
    dp = 0.13 * side
    dot_left, dot_top = cw - 0.04 * cw - dp, ch - 0.1 * ch - dp
    right = min(cw - 0.1 * cw, dot_left - hw / 2)
    ax0, ay0, ax1, ay1 = 0.1 * cw, 0.1 * ch, right, ch - 0.1 * ch
    x0, x1, y0, y1 = ax0 + hw, ax1 - hw, ay0 + hw, ay1 - hw
    xm, ym = (x0 + x1) / 2, (ay0 + ay1) / 2
    return {
        'a': (xm, y0), 'b': (x1, (y0 + ym) / 2), 'c': (x1, (ym + y1) / 2), 'd': (xm, y1),
        'e': (x0, (ym + y1) / 2), 'f': (x0, (y0 + ym) / 2), 'g': (xm, ym),
        '.': (dot_left + dp / 2, dot_top + dp / 2),
    }


def lit(c):
    return c is not None and c[1] >= 150  # lit green or its yellow core; unlit is 0x003800


def read_display(img, name):
    left, top, w, h, cells = DISPLAYS[name]
    cw = w / cells
    points = cell_points(cw, h)
    shown = []
    for i in range(cells):
        on = {s for s, (x, y) in points.items() if lit(img.rgb(left + i * cw + x, top + y))}
        segs = ''.join(sorted(on - {'.'}))
        chars = [k for k, v in SEGMENTS.items() if v == segs]
        shown.append((chars[0] if chars else '?' + segs + '?') + ('.' if '.' in on else ''))
    return ''.join(shown)


def bar_fraction(img, base):
    left, top, w, h = BAR
    y = top + h // 2
    last = None
    for x in range(left, left + w):
        a, b = img.rgb(x, y), base.rgb(x, y)
        if a and b and max(abs(a[i] - b[i]) for i in range(3)) > 40:
            last = x
    return 0.0 if last is None else (last - left + 1) / w


def luminance(c):
    return 0.299 * c[0] + 0.587 * c[1] + 0.114 * c[2]


def tick_ends(img, name, scale):
    """Pixels of intermediate shade at the outer and inner end of the major
    tick at 270 degrees, down its middle; None where no tick is found."""
    left, top, w, h = GAUGES[name][:4]
    cx, cy = left + w / 2, top + h / 2
    d = min(w, h) - 1
    r = d / 2 - 0.04 * d
    x = cx * scale  # the tick (0.04 R wide) is centred on the dial's centre column
    ys = range(int((cy - 0.97 * r) * scale), int((cy - 0.76 * r) * scale) + 1)
    profile = [luminance(img.rgb(x, y)) for y in ys]
    face, dark = max(profile[0], profile[-1]), min(profile)
    if face - dark < 100:
        return None
    share = [(v - dark) / (face - dark) for v in profile]
    inside = [i for i, v in enumerate(share) if v < 0.15]
    first, last = inside[0], inside[-1]

    def shaded(i, step):
        n = 0
        while 0 <= i < len(share) and 0.15 <= share[i] <= 0.85:
            n, i = n + 1, i + step
        return n
    return shaded(first - 1, -1), shaded(last + 1, 1)


def main(argv):
    if len(argv) < 2:
        raise SystemExit(__doc__)
    img = Image(argv[1])
    base = None
    scale = 1.0
    ok = True
    args = argv[2:]
    while args:
        check = args.pop(0)
        if check == '--base':
            base = Image(args.pop(0))
            continue
        if check == '--scale':
            scale = float(args.pop(0))
            continue
        key, _, want = check.partition('=')
        if key in GAUGES:
            exp = expected_angle(key, float(want))
            got, hits, spread = needle_angle(img, key)
            if got is None:
                good, got_text = False, 'no needle found'
            else:
                diff = abs((got - exp + 180) % 360 - 180)
                good = diff <= NEEDLE_TOLERANCE and spread < 20
                got_text = f'{got:.1f} deg ({hits} pixels, spread {spread:.1f})'
            print(f'{"ok  " if good else "BAD "}{key} needle for {want}: expected {exp:.1f} deg, measured {got_text}')
        elif key in DISPLAYS:
            got = read_display(img, key)
            good = got == want
            print(f'{"ok  " if good else "BAD "}{key}: expected {want!r}, reads {got!r}')
        elif key == 'bar':
            if base is None:
                raise SystemExit('bar= needs --base EMPTY.ppm before it')
            got = bar_fraction(img, base)
            good = abs(got - float(want)) <= 0.04
            print(f'{"ok  " if good else "BAD "}bar: expected {float(want):.3f}, measured {got:.3f}')
        elif key == 'tick':
            ends = tick_ends(img, want, scale)
            good = ends is not None and max(ends) <= 1
            print(f'{"ok  " if good else "BAD "}{want} tick at factor {scale:g}: '
                  + ('not found' if ends is None else
                     f'{ends[0]} shaded pixel(s) at its outer end, {ends[1]} at its inner end'))
        elif key.startswith('px:'):
            x, y = (int(v) for v in key[3:].split(','))
            colour, _, tol = want.partition('~')
            exp = tuple(int(colour[i:i + 2], 16) for i in (0, 2, 4))
            got = img.rgb(x, y)
            good = got is not None and all(abs(got[i] - exp[i]) <= int(tol or 24) for i in range(3))
            print(f'{"ok  " if good else "BAD "}pixel {x},{y}: expected {colour}, is '
                  f'{"outside" if got is None else "%02x%02x%02x" % got}')
        else:
            raise SystemExit(f'unknown check {check!r}')
        ok &= good
    return 0 if ok else 1


if __name__ == '__main__':
    sys.exit(main(sys.argv))
