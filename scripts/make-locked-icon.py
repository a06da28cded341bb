#!/usr/bin/env python3
"""Draws the read-only mark of the symmetry plane list into resources/icons/locked.png (run once; the PNG is
committed).

A closed padlock: a grey shackle over a warm orange body with a dark keyhole. 32x32 RGBA with 4x4
supersampling, standard library only.
"""
import math
import os
import struct
import zlib

SIZE = 32
SS = 4


def write_png(path, pixels):
    raw = b"".join(b"\x00" + bytes(sum(([int(c) for c in p] for p in row), [])) for row in pixels)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


# The body: a rounded rectangle; the shackle: half a ring above it with two straight legs into the body.
BODY_LEFT, BODY_RIGHT, BODY_TOP, BODY_BOTTOM, BODY_RADIUS = 6.0, 26.0, 14.0, 29.0, 2.5
SHACKLE_CX, SHACKLE_CY, SHACKLE_R, SHACKLE_W = 16.0, 11.0, 6.5, 2.6


def in_body(x, y):
    if x < BODY_LEFT or x > BODY_RIGHT or y < BODY_TOP or y > BODY_BOTTOM:
        return False
    # Round the four corners.
    cx = min(max(x, BODY_LEFT + BODY_RADIUS), BODY_RIGHT - BODY_RADIUS)
    cy = min(max(y, BODY_TOP + BODY_RADIUS), BODY_BOTTOM - BODY_RADIUS)
    return (x - cx) ** 2 + (y - cy) ** 2 <= BODY_RADIUS ** 2


def in_shackle(x, y):
    half = SHACKLE_W / 2.0
    if y <= SHACKLE_CY:
        d = math.hypot(x - SHACKLE_CX, y - SHACKLE_CY)
        return abs(d - SHACKLE_R) <= half
    if y <= BODY_TOP + 1.0:
        return abs(x - (SHACKLE_CX - SHACKLE_R)) <= half or abs(x - (SHACKLE_CX + SHACKLE_R)) <= half
    return False


def in_keyhole(x, y):
    if (x - 16.0) ** 2 + (y - 20.0) ** 2 <= 2.2 ** 2:
        return True
    return abs(x - 16.0) <= 1.0 and 20.0 <= y <= 25.0


def shade(x, y):
    if in_body(x, y):
        if in_keyhole(x, y):
            return (60, 40, 20)
        # Lit from above: lighter at the top of the body.
        k = 1.0 - 0.35 * (y - BODY_TOP) / (BODY_BOTTOM - BODY_TOP)
        return (255 * k, 180 * k, 90 * k)
    if in_shackle(x, y):
        k = 0.8 + 0.2 * (SHACKLE_CY + SHACKLE_R - y) / (2 * SHACKLE_R)
        return (190 * k, 194 * k, 204 * k)
    return None


def draw():
    pixels = []
    for y in range(SIZE):
        row = []
        for x in range(SIZE):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(SS):
                for sx in range(SS):
                    c = shade(x + (sx + 0.5) / SS, y + (sy + 0.5) / SS)
                    if c is None:
                        continue
                    for i in range(3):
                        acc[i] += c[i]
                    acc[3] += 1
            if acc[3] == 0:
                row.append((0, 0, 0, 0))
            else:
                row.append((min(255, acc[0] / acc[3]), min(255, acc[1] / acc[3]), min(255, acc[2] / acc[3]),
                            255 * acc[3] / (SS * SS)))
        pixels.append(row)
    return pixels


if __name__ == "__main__":
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "resources", "icons")
    write_png(os.path.join(out, "locked.png"), draw())
