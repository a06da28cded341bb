#!/usr/bin/env python3
"""Draws the tools' cursor images into resources/tools/<tool>/ (run once; the PNGs are committed).

Pointer cursors are a white arrow with a black outline (hot spot 1, 1) and a small badge that tells the
tool; brush cursors are a ring with a centre dot (hot spot 11, 11). Everything is drawn with 4x4
supersampling and written as 8-bit RGBA PNG with the standard library only.
"""
import math
import os
import struct
import sys
import zlib

SIZE = 32
SS = 4  # supersampling per axis


def seg_dist(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    length2 = dx * dx + dy * dy
    t = 0.0 if length2 == 0 else max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / length2))
    cx, cy = ax + t * dx, ay + t * dy
    return math.hypot(px - cx, py - cy)


def inside(px, py, poly):
    hit = False
    n = len(poly)
    for i in range(n):
        ax, ay = poly[i]
        bx, by = poly[(i + 1) % n]
        if (ay > py) != (by > py):
            x = ax + (py - ay) * (bx - ax) / (by - ay)
            if px < x:
                hit = not hit
    return hit


def poly_dist(px, py, poly):
    n = len(poly)
    return min(seg_dist(px, py, *poly[i], *poly[(i + 1) % n]) for i in range(n))


class Canvas:
    def __init__(self, size=SIZE):
        self.size = size
        self.px = [[(0.0, 0.0, 0.0, 0.0) for _ in range(size)] for _ in range(size)]

    def paint(self, coverage, colour):
        """coverage(x, y) -> bool at sample points; colour (r, g, b) painted over what is there."""
        n = self.size
        for y in range(n):
            for x in range(n):
                hits = 0
                for sy in range(SS):
                    for sx in range(SS):
                        if coverage(x + (sx + 0.5) / SS, y + (sy + 0.5) / SS):
                            hits += 1
                if not hits:
                    continue
                a = hits / (SS * SS)
                r0, g0, b0, a0 = self.px[y][x]
                out_a = a + a0 * (1 - a)
                mix = lambda c, c0: (c * a + c0 * a0 * (1 - a)) / out_a
                self.px[y][x] = (mix(colour[0], r0), mix(colour[1], g0), mix(colour[2], b0), out_a)

    def stroke(self, segments, width, colour):
        self.paint(lambda x, y: any(seg_dist(x, y, *s) <= width / 2 for s in segments), colour)

    def write(self, path):
        raw = b''
        for row in self.px:
            raw += b'\x00' + b''.join(bytes((round(r * 255), round(g * 255), round(b * 255), round(a * 255))) for r, g, b, a in row)
        def chunk(kind, data):
            return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data) & 0xffffffff)
        png = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', self.size, self.size, 8, 6, 0, 0, 0))
        png += chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b'')
        with open(path, 'wb') as f:
            f.write(png)


WHITE = (1.0, 1.0, 1.0)
BLACK = (0.0, 0.0, 0.0)
ARROW = [(1, 1), (1, 17), (5, 13.5), (8, 19.5), (10.5, 18.5), (7.5, 12.5), (12.5, 12.5)]


def arrow(canvas):
    canvas.paint(lambda x, y: inside(x, y, ARROW) or poly_dist(x, y, ARROW) <= 0.6, BLACK)
    canvas.paint(lambda x, y: inside(x, y, ARROW) and poly_dist(x, y, ARROW) >= 1.1, WHITE)


def badge(canvas, segments, width=1.6):
    """A glyph in the lower right corner: black strokes on a white halo."""
    canvas.stroke(segments, width + 2.2, WHITE)
    canvas.stroke(segments, width, BLACK)


def circle_segments(cx, cy, r, steps=40, start=0.0, end=2 * math.pi):
    pts = [(cx + r * math.cos(start + (end - start) * i / steps), cy + r * math.sin(start + (end - start) * i / steps))
           for i in range(steps + 1)]
    return [(pts[i][0], pts[i][1], pts[i + 1][0], pts[i + 1][1]) for i in range(steps)]


GLYPHS = {
    'plus': [(19, 24, 29, 24), (24, 19, 24, 29)],
    'square': [(19, 19, 29, 19), (29, 19, 29, 29), (29, 29, 19, 29), (19, 29, 19, 19)],
    'up': [(24, 30, 24, 19), (20, 23, 24, 19), (28, 23, 24, 19), (19, 30, 29, 30)],
    'slide': [(18, 24, 30, 24), (18, 24, 21, 21), (18, 24, 21, 27), (30, 24, 27, 21), (30, 24, 27, 27)],
    'knife': [(18, 30, 30, 18), (27, 18, 30, 21)],
    'circle': circle_segments(24, 24, 5),
    'shell': [(18, 20, 26, 20), (26, 20, 26, 28), (26, 28, 18, 28), (18, 28, 18, 20),
              (22, 17, 30, 17), (30, 17, 30, 25)],
    'bridge': [(19, 18, 19, 30), (29, 18, 29, 30), (19, 24, 29, 24)],
    'patch': [(19, 19, 29, 19), (29, 19, 29, 29), (29, 29, 19, 29), (19, 29, 19, 19), (24, 19, 24, 29), (19, 24, 29, 24)],
    'draw': [(18, 28, 21, 20), (21, 20, 24, 28), (24, 28, 27, 20), (27, 20, 30, 28)],
    'tubes': circle_segments(24, 24, 5.5, start=0, end=2 * math.pi) + [(18.5, 24, 18.5, 30), (29.5, 24, 29.5, 30)],
    'guides': circle_segments(30, 30, 11, steps=12, start=math.pi, end=1.5 * math.pi),
    'slice': [(17, 24, 31, 24), (17, 21, 17, 27), (31, 21, 31, 27)],
    'weld': [(20, 24, 28, 24)] + circle_segments(19, 24, 2, steps=12) + circle_segments(29, 24, 2, steps=12),
    'intersect': [(19, 19, 29, 29), (29, 19, 19, 29)],
    'loop': circle_segments(24, 24, 5, steps=40),
    'ring': [(19, 18, 19, 30), (24, 18, 24, 30), (29, 18, 29, 30)],
}


def pointer(glyph):
    c = Canvas()
    arrow(c)
    if glyph:
        badge(c, GLYPHS[glyph])
    return c


def brush():
    """A ring of radius 10 around the hot spot (11, 11) with a centre dot."""
    c = Canvas(24)
    ring = circle_segments(11.5, 11.5, 10, steps=64)
    c.stroke(ring, 3.2, BLACK)
    c.stroke(ring, 1.2, WHITE)
    c.paint(lambda x, y: math.hypot(x - 11.5, y - 11.5) <= 1.8, BLACK)
    c.paint(lambda x, y: math.hypot(x - 11.5, y - 11.5) <= 0.9, WHITE)
    return c


# tool folder -> {file: image}
CURSORS = {
    'referencemask': {'cursor.png': brush},
    'referenceguides': {'cursor.png': lambda: pointer('guides'), 'cursor_weld.png': lambda: pointer('weld'),
                        'cursor_intersect.png': lambda: pointer('intersect')},
    'simpleedit': {'cursor.png': lambda: pointer('square'), 'cursor_loop.png': lambda: pointer('loop'),
                   'cursor_ring.png': lambda: pointer('ring'), 'cursor_brush.png': brush},
    'simplecreate': {'cursor.png': lambda: pointer('plus')},
    'draw': {'cursor.png': lambda: pointer('draw'), 'cursor_weld.png': lambda: pointer('weld'),
             'cursor_intersect.png': lambda: pointer('intersect')},
    'bridge': {'cursor.png': lambda: pointer('bridge')},
    'slide': {'cursor.png': lambda: pointer('slide')},
    'tubes': {'cursor.png': lambda: pointer('tubes')},
    'brushedit': {'cursor.png': brush},
    'extrude': {'cursor.png': lambda: pointer('up')},
    'slice': {'cursor.png': lambda: pointer('slice')},
    'cut': {'cursor.png': lambda: pointer('knife')},
    'circle': {'cursor.png': lambda: pointer('circle')},
    'shell': {'cursor.png': lambda: pointer('shell')},
    'patch': {'cursor.png': lambda: pointer('patch'), 'cursor_weld.png': lambda: pointer('weld'),
              'cursor_intersect.png': lambda: pointer('intersect')},
}


def main():
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'resources', 'tools')
    for tool, files in CURSORS.items():
        folder = os.path.join(root, tool)
        os.makedirs(folder, exist_ok=True)
        for name, make in files.items():
            make().write(os.path.join(folder, name))
    return 0


if __name__ == '__main__':
    sys.exit(main())
