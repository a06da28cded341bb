#!/usr/bin/env python3
"""Draws the tool bar's button icons into resources/tools/<tool>/ (run once; the PNGs are committed).

Each tool gets "icon.png" (a light glyph on a dark rounded square) and "icon_h.png" (the same glyph in white
on the accent colour), 28 x 28 pixels. The glyphs are those of the tools' cursor badges, enlarged; the
drawing code is shared with make-tool-cursors.py.
"""
import importlib.util
import math
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
_spec = importlib.util.spec_from_file_location('cursors', os.path.join(HERE, 'make-tool-cursors.py'))
cursors = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(cursors)

SIZE = 28
BACKGROUND = (0.23, 0.23, 0.25)
GLYPH = (0.86, 0.86, 0.88)
ACCENT = (0.93, 0.55, 0.18)
WHITE = (1.0, 1.0, 1.0)


def rounded_square(x, y, inset=1.0, radius=5.0):
    lo, hi = inset, SIZE - inset
    cx = min(max(x, lo + radius), hi - radius)
    cy = min(max(y, lo + radius), hi - radius)
    return math.hypot(x - cx, y - cy) <= radius


def enlarge(segments):
    """Badge glyphs are drawn around (24, 24) of a 32-pixel cursor; centre them on the icon, 1.6 times."""
    s = 1.6
    c = SIZE / 2
    return [(c + (ax - 24) * s, c + (ay - 24) * s, c + (bx - 24) * s, c + (by - 24) * s) for ax, ay, bx, by in segments]


def ring_glyph(dot):
    """A brush: its outer ring with a centre dot (mask), or with the inner ring of its falloff (brush)."""
    segments = cursors.circle_segments(SIZE / 2, SIZE / 2, 8, steps=48)
    if dot:
        segments += cursors.circle_segments(SIZE / 2, SIZE / 2, 1.2, steps=12)
    else:
        segments += cursors.circle_segments(SIZE / 2, SIZE / 2, 3.5, steps=24)
    return segments


GLYPHS = {
    'referencemask': ring_glyph(True),
    'referenceguides': enlarge(cursors.GLYPHS['guides']),
    'simpleedit': enlarge(cursors.GLYPHS['square']),
    'simplecreate': enlarge(cursors.GLYPHS['plus']),
    'draw': enlarge(cursors.GLYPHS['draw']),
    'bridge': enlarge(cursors.GLYPHS['bridge']),
    'slide': enlarge(cursors.GLYPHS['slide']),
    'tubes': enlarge(cursors.GLYPHS['tubes']),
    'brushedit': ring_glyph(False),
    'extrude': enlarge(cursors.GLYPHS['up']),
    'slice': enlarge(cursors.GLYPHS['slice']),
    'cut': enlarge(cursors.GLYPHS['knife']),
    'circle': enlarge(cursors.GLYPHS['circle']),
    'shell': enlarge(cursors.GLYPHS['shell']),
    'patch': enlarge(cursors.GLYPHS['patch']),
}


def icon(segments, background, glyph):
    c = cursors.Canvas(SIZE)
    c.paint(lambda x, y: rounded_square(x, y), background)
    c.stroke(segments, 2.0, glyph)
    return c


def main():
    root = os.path.join(HERE, '..', 'resources', 'tools')
    for tool, segments in GLYPHS.items():
        folder = os.path.join(root, tool)
        os.makedirs(folder, exist_ok=True)
        icon(segments, BACKGROUND, GLYPH).write(os.path.join(folder, 'icon.png'))
        icon(segments, ACCENT, WHITE).write(os.path.join(folder, 'icon_h.png'))
    return 0


if __name__ == '__main__':
    sys.exit(main())
