#!/usr/bin/env python3
"""Draws the application icon and writes every size the build and the installer take.

Run from this folder; the outputs are committed. A dark rounded square holding a short
waveform of five bars, drawn with 4x4 supersampling.
"""
import struct
import zlib

INK = (43, 39, 35)
BAR = (246, 244, 241)
BARS = [0.34, 0.62, 0.9, 0.58, 0.3]  # heights as a share of the square


def coverage(n, x, y):
    """Which colour covers point (x, y) of a unit square drawn n pixels wide: None, INK or BAR."""
    r = 0.22
    inset = 0.04
    lo, hi = inset, 1 - inset
    cx = min(max(x, lo + r), hi - r)
    cy = min(max(y, lo + r), hi - r)
    if x < lo or x > hi or y < lo or y > hi or (x - cx) ** 2 + (y - cy) ** 2 > r * r:
        return None
    w = 0.085
    gap = 0.06
    total = len(BARS) * w + (len(BARS) - 1) * gap
    left = (1 - total) / 2
    for i, h in enumerate(BARS):
        bx0 = left + i * (w + gap)
        if bx0 <= x <= bx0 + w:
            y0 = 0.5 - h * 0.6 / 2
            y1 = 0.5 + h * 0.6 / 2
            # Rounded ends.
            ex = bx0 + w / 2
            if y0 + w / 2 <= y <= y1 - w / 2 or (x - ex) ** 2 + (y - (y0 + w / 2)) ** 2 <= (w / 2) ** 2 or (
                x - ex
            ) ** 2 + (y - (y1 - w / 2)) ** 2 <= (w / 2) ** 2:
                return BAR
    return INK


def render(n):
    s = 4
    out = bytearray()
    for py in range(n):
        for px in range(n):
            acc = [0, 0, 0, 0]
            for sy in range(s):
                for sx in range(s):
                    c = coverage(n, (px + (sx + 0.5) / s) / n, (py + (sy + 0.5) / s) / n)
                    if c:
                        acc[0] += c[0]
                        acc[1] += c[1]
                        acc[2] += c[2]
                        acc[3] += 1
            k = acc[3]
            if k == 0:
                out += bytes(4)
            else:
                out += bytes([round(acc[0] / k), round(acc[1] / k), round(acc[2] / k), round(255 * k / (s * s))])
    return bytes(out)


def png(n, rgba):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    raw = b"".join(b"\x00" + rgba[y * n * 4 : (y + 1) * n * 4] for y in range(n))
    return (
        b"\x89PNG\r\n\x1a\n"
        + chunk(b"IHDR", struct.pack(">IIBBBBB", n, n, 8, 6, 0, 0, 0))
        + chunk(b"IDAT", zlib.compress(raw, 9))
        + chunk(b"IEND", b"")
    )


def ico(images):
    head = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    dirs, blobs = b"", b""
    for n, data in images:
        dirs += struct.pack("<BBBBHHII", n % 256, n % 256, 0, 0, 1, 32, len(data), offset + len(blobs))
        blobs += data
    return head + dirs + blobs


def icns(entries):
    body = b"".join(kind + struct.pack(">I", len(data) + 8) + data for kind, data in entries)
    return b"icns" + struct.pack(">I", len(body) + 8) + body


def main():
    sizes = {n: render(n) for n in (32, 128, 256)}
    pngs = {n: png(n, sizes[n]) for n in sizes}
    open("icon-32x32.rgba", "wb").write(sizes[32])
    open("32x32.png", "wb").write(pngs[32])
    open("128x128.png", "wb").write(pngs[128])
    open("128x128@2x.png", "wb").write(pngs[256])
    open("icon.ico", "wb").write(ico([(32, pngs[32]), (128, pngs[128]), (256, pngs[256])]))
    open("icon.icns", "wb").write(icns([(b"icp5", pngs[32]), (b"ic07", pngs[128]), (b"ic08", pngs[256])]))


if __name__ == "__main__":
    main()
