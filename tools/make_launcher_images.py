#!/usr/bin/env python3
"""Draws the launcher's stand-in pictures into assets/img/ as 32-bit TGA files.

Run once from anywhere: python3 tools/make_launcher_images.py [out_dir]
Shapes are signed-distance fields sampled 4 x 4 per pixel, so edges come out
smooth without an imaging library.
"""
import math
import os
import struct
import sys

SS = 4  # samples per pixel along each axis


def circle(cx, cy, r):
    return lambda x, y: math.hypot(x - cx, y - cy) - r


def capsule(ax, ay, bx, by, r):
    def d(x, y):
        px, py, vx, vy = x - ax, y - ay, bx - ax, by - ay
        t = max(0.0, min(1.0, (px * vx + py * vy) / (vx * vx + vy * vy)))
        return math.hypot(px - vx * t, py - vy * t) - r
    return d


def rbox(x0, y0, x1, y1, r):
    cx, cy, hx, hy = (x0 + x1) / 2, (y0 + y1) / 2, (x1 - x0) / 2 - r, (y1 - y0) / 2 - r

    def d(x, y):
        qx, qy = abs(x - cx) - hx, abs(y - cy) - hy
        return math.hypot(max(qx, 0), max(qy, 0)) + min(max(qx, qy), 0) - r
    return d


def union(*fs):
    return lambda x, y: min(f(x, y) for f in fs)


def minus(f, g):
    return lambda x, y: max(f(x, y), -g(x, y))


def stroke(f, width):
    return lambda x, y: abs(f(x, y)) - width / 2


class Canvas:
    def __init__(self, w, h):
        self.w, self.h = w, h
        self.px = [[0.0, 0.0, 0.0, 0.0] for _ in range(w * h)]  # premultiplied

    def fill(self, sdf, colour):
        """Paints `colour` (r, g, b, a in 0..255) over the inside of `sdf`."""
        r, g, b, a = (c / 255 for c in colour)
        for y in range(self.h):
            for x in range(self.w):
                inside = 0
                for sy in range(SS):
                    for sx in range(SS):
                        if sdf(x + (sx + 0.5) / SS, y + (sy + 0.5) / SS) <= 0:
                            inside += 1
                if inside:
                    self.over(x, y, r, g, b, a * inside / (SS * SS))

    def shade(self, fn):
        """Paints fn(x, y) -> (r, g, b, a) over every pixel."""
        for y in range(self.h):
            for x in range(self.w):
                r, g, b, a = (c / 255 for c in fn(x, y))
                self.over(x, y, r, g, b, a)

    def over(self, x, y, r, g, b, a):
        p = self.px[y * self.w + x]
        k = 1 - a
        p[0], p[1], p[2], p[3] = r * a + p[0] * k, g * a + p[1] * k, b * a + p[2] * k, a + p[3] * k

    def write_tga(self, path):
        out = bytearray(struct.pack('<BBBHHBHHHHBB', 0, 0, 2, 0, 0, 0, 0, 0, self.w, self.h, 32, 0x28))
        for r, g, b, a in self.px:
            if a > 0:
                r, g, b = r / a, g / a, b / a
            out += bytes(round(max(0.0, min(1.0, c)) * 255) for c in (b, g, r, a))
        with open(path, 'wb') as f:
            f.write(out)


def verdict(kind):
    c = Canvas(24, 24)
    if kind == 'ok':
        c.fill(union(capsule(5, 12.5, 10, 17.5, 1.8), capsule(10, 17.5, 19, 6.5, 1.8)), (72, 200, 110, 255))
    elif kind == 'warn':
        c.fill(union(capsule(12, 4.5, 12, 14, 2.0), circle(12, 19.5, 2.2)), (240, 180, 50, 255))
    elif kind == 'bad':
        c.fill(union(capsule(6, 6, 18, 18, 1.9), capsule(18, 6, 6, 18, 1.9)), (230, 75, 80, 255))
    else:
        c.fill(capsule(6, 12, 18, 12, 1.9), (150, 150, 160, 255))
    return c


def pad():
    c = Canvas(256, 112)
    line = (225, 228, 236, 255)
    body = union(circle(58, 60, 46), circle(198, 60, 46), rbox(58, 18, 198, 102, 6))
    c.fill(body, (40, 42, 52, 150))
    c.fill(stroke(body, 3), line)
    # Shoulder buttons sit along the top edge.
    c.fill(stroke(capsule(34, 14, 78, 9, 4), 2), line)
    c.fill(stroke(capsule(178, 9, 222, 14, 4), 2), line)
    # The d-pad.
    dpad = union(rbox(50, 38, 66, 82, 3), rbox(36, 52, 80, 68, 3))
    c.fill(stroke(dpad, 2.5), line)
    # Select and Start, tilted as on the pad.
    c.fill(stroke(capsule(106, 66, 118, 60, 4), 2), line)
    c.fill(stroke(capsule(138, 66, 150, 60, 4), 2), line)
    # Face buttons X (top), A (right), B (bottom), Y (left) in their colours.
    for cx, cy, col in ((198, 38, (120, 120, 230, 255)), (220, 60, (225, 70, 70, 255)),
                        (198, 82, (235, 190, 60, 255)), (176, 60, (80, 175, 95, 255))):
        c.fill(circle(cx, cy, 10), col[:3] + (90,))
        c.fill(stroke(circle(cx, cy, 10), 2.5), col)
    return c


def boxart():
    c = Canvas(256, 224)

    def gradient(x, y):
        t = y / 223
        glow = max(0.0, 1 - math.hypot(x - 128, y - 80) / 170) * 0.35
        return (18 + 10 * glow * 4 - 6 * t, 22 + 8 * glow * 4 - 8 * t, 40 + 30 * glow * 2 - 18 * t, 255)
    c.shade(gradient)
    c.fill(stroke(rbox(10, 10, 246, 214, 8), 2.5), (120, 130, 170, 255))
    c.fill(stroke(rbox(18, 18, 238, 206, 5), 1), (70, 78, 110, 255))
    return c


def memcard():
    c = Canvas(32, 32)
    notch = lambda x, y: (18 - (x - y)) / math.sqrt(2)  # the clipped top-right corner
    card = minus(rbox(6, 2, 26, 30, 2), notch)
    c.fill(card, (70, 80, 110, 255))
    c.fill(stroke(card, 1.5), (200, 205, 220, 255))
    c.fill(rbox(9, 13, 23, 22, 1.5), (225, 228, 236, 255))  # label
    for i in range(4):  # contacts
        c.fill(rbox(9.5 + i * 3.5, 25, 11.5 + i * 3.5, 28.5, 0.5), (220, 180, 80, 255))
    return c


def brand_mark():
    c = Canvas(44, 33)
    violet = (154, 92, 255, 255)
    # A diamond with a play triangle cut out of it: the launcher's mark
    # beside the title.
    diamond = lambda x, y: (abs(x - 22) * 0.75 + abs(y - 16.5)) - 14.5
    triangle = lambda x, y: max(18 - x, (x - 18) * 0.6 + abs(y - 16.5) - 5.5)
    c.fill(minus(diamond, triangle), violet)
    c.fill(stroke(diamond, 1.2), (236, 238, 246, 200))
    return c


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    out_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, 'assets', 'img')
    os.makedirs(out_dir, exist_ok=True)
    pictures = {'verdict_%s.tga' % k: verdict(k) for k in ('ok', 'warn', 'bad', 'none')}
    pictures.update({'pad.tga': pad(), 'boxart.tga': boxart(), 'memcard.tga': memcard(),
                     'brand_mark.tga': brand_mark()})
    for name, canvas in pictures.items():
        canvas.write_tga(os.path.join(out_dir, name))
        print(os.path.join(out_dir, name))


if __name__ == '__main__':
    main()
