#!/usr/bin/env python3
"""Writes the fuzzers' seed inputs into seeds/; both fuzzers read this format.

An input is a sequence of records, each a 2-byte little-endian header and
the record's bytes; a filled record (top bit) repeats its at most 96 bytes up
to the length (see FuzzInput.h).
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def packet(gear=3, speed=10.0, rpm=3000.0, turbo=0.5, raw=None):
    """A 96-byte OutGauge datagram; raw maps offsets to 4-byte bit patterns."""
    b = bytearray(96)
    b[0:4] = struct.pack("<I", 123456)
    b[4:8] = b"XRT\0"
    b[10] = gear
    b[12:24] = struct.pack("<fff", speed, rpm, turbo)
    for offset, bits in (raw or {}).items():
        b[offset:offset + 4] = struct.pack("<I", bits)
    return bytes(b)


def record(payload, length=None):
    """A plain record, or with length a filled one repeating the payload."""
    if length is None:
        return struct.pack("<H", len(payload)) + payload
    return struct.pack("<H", 0x8000 | length) + payload[:96]


QNAN, SNAN, INF, NINF = 0x7FC00000, 0x7FA00000, 0x7F800000, 0xFF800000
SPEED, RPM, TURBO = 12, 16, 20

SEEDS = {
    "valid": record(packet()),
    "valid_sequence": record(packet(gear=1, speed=0.0, rpm=850.0, turbo=0.0))
    + record(packet(gear=4, speed=27.77777862548828125, rpm=7999.9, turbo=1.0))
    + record(packet(gear=0, speed=-10.0, rpm=-1.5, turbo=-1.0)),
    "empty_file": b"",
    "empty_datagram": record(b""),
    "empty_after_valid": record(packet()) + record(b""),
    "short_12": record(packet()) + record(packet(gear=7)[:12]),
    "short_1": record(b"\x05"),
    "short_odd_byte": b"\x07",
    "rpm_nan": record(packet(raw={RPM: QNAN})) + record(packet()),
    "rpm_inf": record(packet(raw={RPM: INF})),
    "rpm_2_63": record(packet(rpm=2.0**63)) + record(packet(rpm=-(2.0**63))),
    "rpm_wrap": record(packet(rpm=3000000000.0)) + record(packet(rpm=4294967296.0)),
    "speed_nan": record(packet(raw={SPEED: SNAN})),
    "speed_ninf": record(packet(raw={SPEED: NINF})),
    "speed_max": record(packet(speed=3.4028234663852886e38)),
    "turbo_qnan": record(packet()) + record(packet(raw={TURBO: QNAN})) + record(packet(turbo=0.25)),
    "turbo_snan": record(packet(raw={TURBO: SNAN})) + record(packet()),
    "turbo_inf": record(packet(raw={TURBO: INF})) + record(packet(raw={TURBO: NINF})),
    "long_100": record(packet() + b"tail"),
    "size_8192": record(packet(), 8192),
    "oversize_8193": record(packet(), 8193) + record(packet(gear=2)),
    "oversize_8400": record(packet(), 8400) + record(b"") + record(packet(gear=5)),
    "oversize_empty_fill": record(b"", 8300),
}

folder = os.path.join(HERE, "seeds")
os.makedirs(folder, exist_ok=True)
for name, data in SEEDS.items():
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)
