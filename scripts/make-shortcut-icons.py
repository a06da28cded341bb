#!/usr/bin/env python3
"""Draws the two group icons of the keyboard shortcuts dialog into resources/icons/ (run once; the PNGs
are committed): "menugroup.png" (a menu: a rounded panel with three item bars) and "toolgroup.png" (a tool:
a pencil across a rounded panel). 20 x 20 pixels, 4x4 supersampled, 8-bit RGBA, standard library only.
"""
import math
import os
import struct
import zlib

SIZE = 20
SS = 4


def rounded_rect(px, py, x0, y0, x1, y1, r):
    cx = min(max(px, x0 + r), x1 - r)
    cy = min(max(py, y0 + r), y1 - r)
    return math.hypot(px - cx, py - cy) <= r and x0 <= px <= x1 and y0 <= py <= y1


def seg_dist(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(px - (ax + t * dx), py - (ay + t * dy))


def menu_pixel(x, y):
    if not rounded_rect(x, y, 2, 2, 18, 18, 3):
        return None
    for row in (6.5, 10.5, 14.5):
        if 5 <= x <= 15 and abs(y - row) <= 1.0:
            return (235, 235, 240, 255)
    return (86, 120, 170, 255)


def tool_pixel(x, y):
    # Pencil from lower left to upper right: a tip, a body and an eraser end.
    d = seg_dist(x, y, 5, 15, 15, 5)
    t = ((x - 5) + (15 - y)) / 20.0
    if d <= 2.2 and t >= 0.0:
        if t < 0.18:
            return (40, 40, 44, 255)
        if t < 0.3:
            return (236, 204, 150, 255)
        if t > 0.86:
            return (220, 120, 120, 255)
        return (240, 190, 70, 255)
    if rounded_rect(x, y, 2, 2, 18, 18, 3):
        return (92, 140, 96, 255)
    return None


def render(pixel):
    rows = []
    for y in range(SIZE):
        row = bytearray()
        for x in range(SIZE):
            acc = [0, 0, 0, 0]
            for sy in range(SS):
                for sx in range(SS):
                    p = pixel(x + (sx + 0.5) / SS, y + (sy + 0.5) / SS)
                    if p:
                        for i in range(3):
                            acc[i] += p[i] * p[3]
                        acc[3] += p[3]
            n = SS * SS
            a = acc[3] / n
            if a > 0:
                row += bytes([int(acc[0] / acc[3]), int(acc[1] / acc[3]), int(acc[2] / acc[3]), int(a)])
            else:
                row += bytes([0, 0, 0, 0])
        rows.append(bytes(row))
    return rows


def write_png(path, rows):
    raw = b"".join(b"\x00" + r for r in rows)

    def chunk(kind, data):
        c = struct.pack(">I", len(data)) + kind + data
        return c + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(raw, 9))
    png += chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


def main():
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "resources", "icons")
    write_png(os.path.join(root, "menugroup.png"), render(menu_pixel))
    write_png(os.path.join(root, "toolgroup.png"), render(tool_pixel))


if __name__ == "__main__":
    main()
