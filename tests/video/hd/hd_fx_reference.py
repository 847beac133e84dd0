#!/usr/bin/env python3
"""Independent reference for the HD post-effect known answers.

Works the effects out in float64 straight from their formulas (plain loops,
no running sums) and refuses any image whose result would hinge on a float
rounding: every truncated quantity must sit clear of an integer boundary, so
the float32 code under test has to land on the same integers.  Prints the
expected rows as C++ initialisers for hd_fx_test.cpp.
"""
import math

EPS = 1e-4


def trunc(x, what):
    f = x - math.floor(x)
    if abs(x - round(x)) > 1e-12 and (f < EPS or f > 1 - EPS):
        raise SystemExit(f"{what}: {x!r} is too close to an integer")
    return int(math.trunc(x))


def downsample(img, w, h, v):
    bw, bh = w // v, h // v
    out = [[[0.0] * 3 for _ in range(bw)] for _ in range(bh)]
    for y in range(bh):
        for x in range(bw):
            for c in range(3):
                s = sum(img[y * v + dy][x * v + dx][c] for dy in range(v) for dx in range(v))
                out[y][x][c] = s / (255.0 * v * v)
    return out


def box(im, r):
    h, w = len(im), len(im[0])
    tmp = [[[0.0] * 3 for _ in range(w)] for _ in range(h)]
    for y in range(h):
        for x in range(w):
            xs = [i for i in range(x - r, x + r + 1) if 0 <= i < w]
            for c in range(3):
                tmp[y][x][c] = sum(im[y][i][c] for i in xs) / len(xs)
    out = [[[0.0] * 3 for _ in range(w)] for _ in range(h)]
    for y in range(h):
        ys = [i for i in range(y - r, y + r + 1) if 0 <= i < h]
        for x in range(w):
            for c in range(3):
                out[y][x][c] = sum(tmp[i][x][c] for i in ys) / len(ys)
    return out


def blur(im, r):
    return box(box(im, r), r)


def pack(im, what):
    return [[[max(0, min(255, trunc(im[y][x][c] * 255, what))) for c in range(3)]
             for x in range(len(im[0]))] for y in range(len(im))]


def sample(p, m, cx, ax, wy, c):
    u = (p[m][cx][c] * (256 - ax) + p[m][cx + 1][c] * ax) // 256
    l = (p[m + 1][cx][c] * (256 - ax) + p[m + 1][cx + 1][c] * ax) // 256
    return (u * (256 - wy) + l * wy) // 256


def apply(img, w, h, prm, emissive=None):
    v = 2 if w < 1024 else 4
    base = downsample(img, w, h, v)
    bw, bh = w // v, h // v
    pdof = pglow = None
    if prm["tiltshift"] > 0:
        pdof = pack(blur(base, 3), "dof")
    if prm["bloom"] > 0:
        t = prm["bloom_threshold"]
        glow = []
        for row in base:
            out = []
            for px in row:
                y = 0.2126 * px[0] + 0.7152 * px[1] + 0.0722 * px[2]
                g = (y - t) / (1 - t + 0.001) if y > t else 0.0
                out.append([ch * g for ch in px])
            glow.append(out)
        if emissive is not None:
            em = downsample(emissive, w, h, v)
            glow = [[[glow[y][x][c] + em[y][x][c] for c in range(3)] for x in range(bw)] for y in range(bh)]
        pglow = pack(blur(glow, 4), "glow")
    cx0, cax = [], []
    for x in range(w):
        j = (x + 0.5) / v - 0.5
        cx = min(max(0, int(math.trunc(j))), bw - 2)
        cx0.append(cx)
        cax.append(max(0, min(255, trunc((j - cx) * 255, "cax"))))
    bloom256 = trunc(prm["bloom"] * 256, "bloom256")
    sat256 = trunc(prm["saturation"] * 256 + 0.5, "sat256")
    con256 = trunc(prm["contrast"] * 256 + 0.5, "con256")
    vig = trunc(prm["vignette"] * 1.2 / ((w / 2) ** 2 + (h / 2) ** 2) * 65536 * 65536, "vig")
    out = []
    for y in range(h):
        t = (y + 0.5) / v - 0.5
        m = min(max(0, int(math.trunc(t))), bh - 2)
        wy = max(0, min(256, trunc((t - m) * 256, "wy")))
        a = 0
        if pdof:
            d = abs(y / h - prm["focus_center"]) - prm["focus_width"]
            edge = 0.5 - prm["focus_width"]
            s = 0 if d <= 0 else 1 if d >= edge else (d / edge) ** 2
            a = trunc(s * prm["tiltshift"] * 256, "A")
        ry = trunc((y - h / 2) ** 2, "ry")
        row = []
        for x in range(w):
            c = list(img[y][x])
            for i in range(3):
                if a:
                    c[i] += ((sample(pdof, m, cx0[x], cax[x], wy, i) - c[i]) * a) >> 8
                if pglow:
                    c[i] += (bloom256 * sample(pglow, m, cx0[x], cax[x], wy, i)) >> 8
            if sat256 != 256:
                l = (c[1] * 183 + c[2] * 19 + c[0] * 54) >> 8
                c = [l + ((sat256 * (ch - l)) >> 8) for ch in c]
            if con256 != 256:
                c = [((con256 * (ch - 128)) >> 8) + 128 for ch in c]
            if vig:
                vcol = trunc((x - w / 2) ** 2, "vcol")
                f = 65536 - ((vig * (ry + vcol)) >> 16)
                f = max(f, 0)
                c = [(ch * f) >> 16 for ch in c]
            c = [max(0, min(255, ch)) for ch in c]
            row.append((c[0] << 16) | (c[1] << 8) | c[2])
        out.append(row)
    return out


DEFAULTS = dict(tiltshift=0, focus_center=0.55, focus_width=0.18, bloom=0, bloom_threshold=0.75,
                vignette=0, contrast=1, saturation=1)

# The fixtures, mirrored in hd_fx_test.cpp.
W = H = 32


def scene(x, y):
    # Hard-edged stripes and a box over a ramp, so the blurs have work to do.
    r = 255 if (x // 4) % 2 == 0 else 0
    g = (x * 7 + y * 3) % 256
    b = 200 if 10 <= x < 20 and 8 <= y < 24 else 16
    return (r, g, b)


def bright_square(x, y):
    return (255, 255, 255) if 12 <= x < 20 and 12 <= y < 20 else (0, 0, 0)


def red_patch(x, y):
    return (255, 0, 0) if 4 <= x < 8 and 4 <= y < 8 else (0, 0, 0)


def image(fn):
    return [[fn(x, y) for x in range(W)] for y in range(H)]


def show(name, rows, picks):
    print(f"// {name}")
    for y in picks:
        print(f"  {{{y}, {{" + ", ".join(f"0x{p:06X}" for p in rows[y]) + "}},")


if __name__ == "__main__":
    tilt = dict(DEFAULTS, tiltshift=1, focus_center=0.5, focus_width=0.125)
    show("tilt-shift on scene", apply(image(scene), W, H, tilt), [0, 6, 31])
    tilt_half = dict(tilt, tiltshift=0.5)
    show("tilt-shift 0.5 on scene", apply(image(scene), W, H, tilt_half), [0])
    bloom = dict(DEFAULTS, bloom=1, bloom_threshold=0.5)
    show("bloom 1 threshold 0.5 on bright square", apply(image(bright_square), W, H, bloom), [10, 16])
    black = [[(0, 0, 0)] * W for _ in range(H)]
    show("bloom 2 with emissive red patch on black", apply(black, W, H, dict(bloom, bloom=2), image(red_patch)), [5, 12])
