#!/usr/bin/env python3
"""Draws the six arrow icons of the pie menus into resources/icons/ (run once; the PNGs are committed):
"piemenuexpandright.png" / "_h" and "piemenuexpandleft.png" / "_h" (a solid triangle pointing to the side on
which a sub-pie opens, light grey and accent orange when highlighted), and "backleft_h.png" / "backright_h.png"
(a hooked return arrow, accent orange, on the "Back" item). 16 x 16 pixels, 4x4 supersampled, 8-bit RGBA,
standard library only.
"""
import math
import os
import struct
import zlib

SIZE = 16
SS = 4
GREY = (225, 225, 230, 255)
ACCENT = (255, 180, 90, 255)


def in_triangle(px, py, a, b, c):
    def side(p, q, r):
        return (p[0] - r[0]) * (q[1] - r[1]) - (q[0] - r[0]) * (p[1] - r[1])
    p = (px, py)
    d1, d2, d3 = side(p, a, b), side(p, b, c), side(p, c, a)
    neg = d1 < 0 or d2 < 0 or d3 < 0
    pos = d1 > 0 or d2 > 0 or d3 > 0
    return not (neg and pos)


def expand_pixel(color, right):
    def pixel(x, y):
        if not right:
            x = SIZE - x
        return color if in_triangle(x, y, (5, 3), (5, 13), (12, 8)) else None
    return pixel


def back_pixel(color, left):
    # A hook: a half ring on one side and a straight shaft ending in an arrow head on the other.
    def pixel(x, y):
        if not left:
            x = SIZE - x
        ring = math.hypot(x - 9.5, y - 7.5)
        if x >= 9.5 and 3.0 <= ring <= 5.0:
            return color
        if 5.5 <= x <= 9.5 and 10.5 <= y <= 12.5:
            return color
        if in_triangle(x, y, (2, 11.5), (6.5, 7.5), (6.5, 15.5)):
            return color
        return None
    return pixel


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
            a = acc[3] / (SS * SS)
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
    icons = {
        "piemenuexpandright.png": expand_pixel(GREY, True),
        "piemenuexpandright_h.png": expand_pixel(ACCENT, True),
        "piemenuexpandleft.png": expand_pixel(GREY, False),
        "piemenuexpandleft_h.png": expand_pixel(ACCENT, False),
        "backleft_h.png": back_pixel(ACCENT, True),
        "backright_h.png": back_pixel(ACCENT, False),
    }
    for name, pixel in icons.items():
        write_png(os.path.join(root, name), render(pixel))


if __name__ == "__main__":
    main()
