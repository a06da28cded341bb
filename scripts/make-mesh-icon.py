#!/usr/bin/env python3
"""Draws the scene-tree icon of retopology meshes into resources/icons/mesh.png (run once; the PNG is committed).

A 2x2 quad cage in blue with dark edges and vertex dots, slightly in perspective: the light mesh built over a
scan. 32x32 RGBA with 4x4 supersampling, standard library only.
"""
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


# Corners of the cage (top narrower than the bottom), bilinear in (u, v).
TOP_LEFT, TOP_RIGHT = (8.0, 5.0), (24.0, 5.0)
BOTTOM_LEFT, BOTTOM_RIGHT = (3.0, 27.0), (29.0, 27.0)


def to_uv(x, y):
    v = (y - TOP_LEFT[1]) / (BOTTOM_LEFT[1] - TOP_LEFT[1])
    if v < 0.0 or v > 1.0:
        return None
    left = TOP_LEFT[0] + (BOTTOM_LEFT[0] - TOP_LEFT[0]) * v
    right = TOP_RIGHT[0] + (BOTTOM_RIGHT[0] - TOP_RIGHT[0]) * v
    if x < left or x > right:
        return None
    return (x - left) / (right - left), v, right - left


def point(u, v):
    top = (TOP_LEFT[0] + (TOP_RIGHT[0] - TOP_LEFT[0]) * u, TOP_LEFT[1])
    bottom = (BOTTOM_LEFT[0] + (BOTTOM_RIGHT[0] - BOTTOM_LEFT[0]) * u, BOTTOM_LEFT[1])
    return top[0] + (bottom[0] - top[0]) * v, top[1] + (bottom[1] - top[1]) * v


DOTS = [point(u / 2.0, v / 2.0) for u in range(3) for v in range(3)]


def shade(x, y):
    for (px, py) in DOTS:
        if (x - px) ** 2 + (y - py) ** 2 <= 2.6 ** 2:
            return (255, 150, 40)
    uv = to_uv(x, y)
    if uv is None:
        return None
    u, v, width = uv
    height = BOTTOM_LEFT[1] - TOP_LEFT[1]
    for k in (0.0, 0.5, 1.0):
        if abs(u - k) * width < 0.9 or abs(v - k) * height < 0.9:
            return (30, 45, 80)
    light = 0.75 + 0.25 * (1.0 - v)
    return (110 * light, 150 * light, 205 * light)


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
                row.append((acc[0] / acc[3], acc[1] / acc[3], acc[2] / acc[3], 255 * acc[3] / (SS * SS)))
        pixels.append(row)
    return pixels


if __name__ == "__main__":
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "resources", "icons")
    write_png(os.path.join(out, "mesh.png"), draw())
