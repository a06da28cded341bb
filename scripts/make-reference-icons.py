#!/usr/bin/env python3
"""Draws the scene-tree icons of reference meshes into resources/icons/ (run once; the PNGs are committed).

referencemesh.png: a shaded sphere-like blob (a scanned surface); referencemeshgroup.png: the same blob
cut by a darker wedge (a part of the surface). 32x32 RGBA with 4x4 supersampling, standard library only.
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


def shade(x, y, wedge):
    cx, cy, r = 16.0, 16.5, 13.0
    dx, dy = (x - cx) / r, (y - cy) / r
    d2 = dx * dx + dy * dy
    if d2 > 1.0:
        return None
    z = math.sqrt(1.0 - d2)
    light = max(0.0, -0.45 * dx - 0.55 * dy + 0.70 * z)
    base = (150, 156, 168)
    if wedge and dx > -0.15 and dy < 0.25 and dy > -0.9 + dx * 0.3:
        base = (236, 150, 60)
    k = 0.35 + 0.65 * light
    return tuple(min(255, b * k + 40 * light ** 8) for b in base)


def draw(wedge):
    pixels = []
    for y in range(SIZE):
        row = []
        for x in range(SIZE):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(SS):
                for sx in range(SS):
                    c = shade(x + (sx + 0.5) / SS, y + (sy + 0.5) / SS, wedge)
                    if c is None:
                        continue
                    for i in range(3):
                        acc[i] += c[i]
                    acc[3] += 1
            n = SS * SS
            if acc[3] == 0:
                row.append((0, 0, 0, 0))
            else:
                row.append((acc[0] / acc[3], acc[1] / acc[3], acc[2] / acc[3], 255 * acc[3] / n))
        pixels.append(row)
    return pixels


if __name__ == "__main__":
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "resources", "icons")
    write_png(os.path.join(out, "referencemesh.png"), draw(False))
    write_png(os.path.join(out, "referencemeshgroup.png"), draw(True))
