#!/usr/bin/env python3
"""Draws the application icon of VELK Wallet: a white V on a blue rounded square.

Writes the scalable SVG and a PNG for every hicolor size under icons/hicolor/ beside this
script, in the layout of the XDG icon theme (hicolor/<n>x<n>/apps/org.uvelk.wallet.png,
hicolor/scalable/apps/org.uvelk.wallet.svg). The PNGs are rendered here, from the same shapes
as the SVG, with 4 x 4 samples per pixel; the output is the same on every run.

    python3 platform/shell/desktop/make_icons.py
"""

import os
import struct
import zlib

NAME = "org.uvelk.wallet"
SIZES = (16, 24, 32, 48, 64, 128, 256)
GRID = 256.0  # the shapes below are on a 256 x 256 grid

# The rounded square and its vertical gradient.
SQUARE = (16.0, 16.0, 240.0, 240.0)
RADIUS = 52.0
TOP = (0x4F, 0x8C, 0xFF)
BOTTOM = (0x1E, 0x4F, 0xC8)
# The V, a polygon, and its colour.
V = ((58.0, 62.0), (100.0, 62.0), (128.0, 152.0), (156.0, 62.0), (198.0, 62.0), (148.0, 196.0), (108.0, 196.0))
MARK = (0xFF, 0xFF, 0xFF)
SAMPLES = 4

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "icons", "hicolor")


def in_square(x, y):
    x0, y0, x1, y1 = SQUARE
    if x < x0 or x > x1 or y < y0 or y > y1:
        return False
    cx = min(max(x, x0 + RADIUS), x1 - RADIUS)
    cy = min(max(y, y0 + RADIUS), y1 - RADIUS)
    return (x - cx) ** 2 + (y - cy) ** 2 <= RADIUS ** 2


def in_polygon(x, y, points):
    inside = False
    n = len(points)
    for i in range(n):
        xa, ya = points[i]
        xb, yb = points[(i + 1) % n]
        if (ya > y) != (yb > y) and x < xa + (y - ya) * (xb - xa) / (yb - ya):
            inside = not inside
    return inside


def render(size):
    scale = GRID / size
    rows = []
    for py in range(size):
        row = bytearray([0])  # filter type 0 for this row
        for px in range(size):
            square = mark = 0
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    x = (px + (sx + 0.5) / SAMPLES) * scale
                    y = (py + (sy + 0.5) / SAMPLES) * scale
                    if in_square(x, y):
                        square += 1
                        if in_polygon(x, y, V):
                            mark += 1
            if square == 0:
                row += bytes(4)
                continue
            t = min(max(((py + 0.5) * scale - SQUARE[1]) / (SQUARE[3] - SQUARE[1]), 0.0), 1.0)
            base = [TOP[i] + (BOTTOM[i] - TOP[i]) * t for i in range(3)]
            share = mark / square
            colour = [round(base[i] + (MARK[i] - base[i]) * share) for i in range(3)]
            alpha = round(255 * square / (SAMPLES * SAMPLES))
            row += bytes(colour + [alpha])
        rows.append(bytes(row))
    return png(size, b"".join(rows))


def png(size, raw):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def svg():
    x0, y0, x1, y1 = SQUARE
    hexa = lambda c: "#%02x%02x%02x" % c
    points = " ".join("%g,%g" % p for p in V)
    return (
        '<svg xmlns="http://www.w3.org/2000/svg" width="256" height="256" viewBox="0 0 256 256">\n'
        "  <title>VELK Wallet</title>\n"
        '  <defs>\n'
        '    <linearGradient id="face" x1="0" y1="%g" x2="0" y2="%g" gradientUnits="userSpaceOnUse">\n'
        '      <stop offset="0" stop-color="%s"/>\n'
        '      <stop offset="1" stop-color="%s"/>\n'
        "    </linearGradient>\n"
        "  </defs>\n"
        '  <rect x="%g" y="%g" width="%g" height="%g" rx="%g" fill="url(#face)"/>\n'
        '  <polygon points="%s" fill="%s"/>\n'
        "</svg>\n"
    ) % (y0, y1, hexa(TOP), hexa(BOTTOM), x0, y0, x1 - x0, y1 - y0, RADIUS, points, hexa(MARK))


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as out:
        out.write(data)


def main():
    write(os.path.join(OUT, "scalable", "apps", NAME + ".svg"), svg().encode())
    for size in SIZES:
        write(os.path.join(OUT, "%dx%d" % (size, size), "apps", NAME + ".png"), render(size))


if __name__ == "__main__":
    main()
