#!/usr/bin/env python3
# Generates resources/textures/symplane.tga, the texture of the symmetry-plane square: a light grid of
# 8 x 8 cells with a solid border on a half-transparent white field (the drawing colour tints it).
# 128 x 128, 32-bit uncompressed TGA, bottom row first. Run once: scripts/make-symplane-texture.py OUT
import struct
import sys

size, cell = 128, 16
out = bytearray(struct.pack('<BBBHHBHHHHBB', 0, 0, 2, 0, 0, 0, 0, 0, size, size, 32, 8))
for y in range(size):
    for x in range(size):
        border = x < 2 or y < 2 or x >= size - 2 or y >= size - 2
        line = x % cell == 0 or y % cell == 0
        alpha = 255 if border else 200 if line else 110
        out += bytes((255, 255, 255, alpha))
with open(sys.argv[1] if len(sys.argv) > 1 else 'resources/textures/symplane.tga', 'wb') as f:
    f.write(out)
