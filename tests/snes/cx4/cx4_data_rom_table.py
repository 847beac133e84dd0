#!/usr/bin/env python3
"""Writes cx4_data_rom.txt: the CX4 data ROM from its closed forms, computed
with exact integers and 80-digit arithmetic (mpmath), independently of the
C++ code it checks. Run from this folder; prints entries whose real value lies
within 1e-9 of an integer, where a double-precision computation could land on
the other side.
"""
import math
import mpmath

mpmath.mp.dps = 80
M24 = 0xFFFFFF


def floor_near(x, where):
    f = mpmath.floor(x)
    if min(x - f, f + 1 - x) < mpmath.mpf('1e-9'):
        print(f"close to an integer at {where}: {mpmath.nstr(x, 30)}")
    return int(f)


def entries():
    out = [0] * 1024
    out[0] = 0xFFFFFF
    for i in range(1, 256):
        out[i] = 0x800000 // i
    for k in range(256):
        out[256 + k] = math.isqrt(k << 40)
    pi = mpmath.pi
    for k in range(128):
        out[512 + k] = floor_near(mpmath.sin(k * pi / 256) * 2**24, 512 + k) & M24
        # The asin factor is the decimal literal the chip's table is defined with.
        out[640 + k] = floor_near(mpmath.asin(mpmath.mpf(k) / 128) * mpmath.mpf('5340353.715440872'),
                                  640 + k) & M24
        out[768 + k] = 0x10000 if k == 64 else floor_near(mpmath.tan(k * pi / 256) * 65536, 768 + k) & M24
        c = floor_near(mpmath.cos(k * pi / 256) * 2**24, 896 + k)
        out[896 + k] = 0xFFFFFF if c > 0xFFFFFF else c & M24
    return out


if __name__ == '__main__':
    rows = entries()
    with open('cx4_data_rom.txt', 'w') as f:
        f.write('# CX4 data ROM, 1024 entries of 24 bits, 8 per line in index order (from cx4_data_rom_table.py)\n')
        for r in range(0, 1024, 8):
            f.write(' '.join(f'{v:06X}' for v in rows[r:r + 8]) + '\n')
