#!/usr/bin/env python3
"""Draws the panel's fixed pictures (our own simple artwork) as PNG files in src/panel/art/.

Run again after changing a drawing; the PNG files are committed and embedded in the DLL."""
import math
import os
import struct
import zlib

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "src", "panel", "art")


def png(path, width, height, pixel):
    """pixel(x, y) -> (r, g, b) in 0..1 floats, sampled 2x2 per pixel."""
    rows = bytearray()
    for y in range(height):
        rows.append(0)
        for x in range(width):
            acc = [0.0, 0.0, 0.0]
            for sy in (0.25, 0.75):
                for sx in (0.25, 0.75):
                    c = pixel(x + sx, y + sy)
                    for i in range(3):
                        acc[i] += c[i]
            rows.extend(int(max(0.0, min(1.0, v / 4.0)) * 255 + 0.5) for v in acc)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
    data += chunk(b"IDAT", zlib.compress(bytes(rows), 9)) + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(data)


def mix(a, b, t):
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(3))


def rgb(h):
    return tuple(int(h[i:i + 2], 16) / 255.0 for i in (0, 2, 4))


WHITE = (1.0, 1.0, 1.0)


def in_ellipse(x, y, cx, cy, rx, ry):
    return ((x - cx) / rx) ** 2 + ((y - cy) / ry) ** 2 <= 1.0


def in_round_rect(x, y, x0, y0, x1, y1, r):
    if x < x0 or x > x1 or y < y0 or y > y1:
        return False
    cx = min(max(x, x0 + r), x1 - r)
    cy = min(max(y, y0 + r), y1 - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def bubble(x, y, cx, cy, rx, ry):
    """A chat bubble: an ellipse with a tail at its lower left."""
    if in_ellipse(x, y, cx, cy, rx, ry):
        return True
    # tail: a triangle below the left part
    tx0, ty0 = cx - rx * 0.55, cy + ry * 0.55
    tx1, ty1 = cx - rx * 0.15, cy + ry * 0.8
    tx2, ty2 = cx - rx * 0.85, cy + ry * 1.35
    d = (ty1 - ty2) * (tx0 - tx2) + (tx2 - tx1) * (ty0 - ty2)
    a = ((ty1 - ty2) * (x - tx2) + (tx2 - tx1) * (y - ty2)) / d
    b = ((ty2 - ty0) * (x - tx2) + (tx0 - tx2) * (y - ty2)) / d
    return a >= 0 and b >= 0 and a + b <= 1


def logo(w, h):
    top, bottom = rgb("4f8ef7"), rgb("8a5cf6")

    def px(x, y):
        bg = (0.965, 0.973, 0.988)
        if not in_round_rect(x, y, 4, 4, w - 4, h - 4, 28):
            return bg
        c = mix(top, bottom, (x + y) / (w + h))
        cx, cy = w * 0.5, h * 0.44
        if bubble(x, y, cx, cy, w * 0.32, h * 0.24):
            for i in (-1, 0, 1):
                if in_ellipse(x, y, cx + i * w * 0.12, cy, w * 0.04, w * 0.04):
                    return c
            return WHITE
        return c
    return px


def loading(w, h):
    a, b = rgb("dbe8ff"), rgb("f3e8ff")
    circles = [(90, 70, 38, rgb("bcd4ff")), (610, 300, 54, rgb("e2d0ff")), (640, 60, 26, rgb("c7f0e6")),
               (120, 300, 30, rgb("ffe1c7")), (470, 50, 18, rgb("ffd6e5"))]

    def px(x, y):
        c = mix(a, b, x / w)
        for cx, cy, r, col in circles:
            if (x - cx) ** 2 + (y - cy) ** 2 <= r * r:
                c = col
        if bubble(x, y, w * 0.5, h * 0.45, 170, 95):
            c = WHITE
            for i in (-1, 0, 1):
                if in_ellipse(x, y, w * 0.5 + i * 60, h * 0.45, 16, 16):
                    c = mix(rgb("4f8ef7"), rgb("8a5cf6"), (i + 1) / 2)
        return c
    return px


def heart(x, y, cx, cy, s):
    u, v = (x - cx) / s, -(y - cy) / s
    return (u * u + v * v - 1) ** 3 - u * u * v * v * v <= 0


def donation(kind):
    back = [rgb("fff1e6"), rgb("e9f7ef"), rgb("fdeef4")][kind]
    ink = [rgb("c0703a"), rgb("3a9a63"), rgb("d0507a")][kind]

    def px(x, y):
        c = back
        if kind == 0:  # a cup
            if in_round_rect(x, y, 70, 80, 140, 150, 12) or (
                    in_ellipse(x, y, 146, 112, 18, 20) and not in_ellipse(x, y, 146, 112, 9, 11)):
                c = ink
            for i in range(3):
                sx = 88 + i * 17 + 5 * math.sin((y - 40) / 7.0)
                if 40 <= y <= 70 and abs(x - sx) < 2.5:
                    c = mix(ink, back, 0.4)
        elif kind == 1:  # a bowl
            if 95 <= y <= 150 and in_ellipse(x, y, 110, 95, 55, 55):
                c = ink
            for sx in (95, 125):
                if 30 <= y <= 95 and abs(x - (sx + (y - 30) * 0.15)) < 2.5:
                    c = mix(ink, back, 0.3)
        else:  # a heart
            if heart(x, y, 110, 100, 48):
                c = ink
        return c
    return px


def card(kind):
    ring = [rgb("4f8ef7"), rgb("3a9a63"), rgb("d0507a"), rgb("c0703a")][kind]

    def px(x, y):
        c = (0.965, 0.973, 0.988)
        if in_ellipse(x, y, 43, 40, 38, 38):
            c = mix(ring, WHITE, 0.75)
            if in_ellipse(x, y, 43, 31, 12, 12) or (in_ellipse(x, y, 43, 66, 24, 18) and y <= 70):
                c = ring
        return c
    return px


def main():
    os.makedirs(OUT, exist_ok=True)
    png(os.path.join(OUT, "logo.png"), 152, 144, logo(152, 144))
    png(os.path.join(OUT, "loading.png"), 712, 360, loading(712, 360))
    for i in range(3):
        png(os.path.join(OUT, "donation%d.png" % (i + 1)), 220, 190, donation(i))
    for i in range(4):
        png(os.path.join(OUT, "card%d.png" % (i + 1)), 86, 80, card(i))


if __name__ == "__main__":
    main()
