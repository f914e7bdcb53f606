#!/usr/bin/env python3
"""Draws the two images of a KMZ archive and writes them as byte arrays into
kmz_images.cpp beside this script:

  Arrow                the heading icon, 46 x 52 pixels: a white arrow with a
                       dark outline pointing up (north) on a clear ground;
                       the viewer tints it with the style's colour and turns
                       it by the style's heading.
  CorvaneKalmanLegend  the colour legend, 149 x 442 pixels: one row per
                       fix-type row, a swatch of its KML colour and its name.

Run it once when a drawing or the colour table changes:
    python3 src/convert/kmz_images.py
Only the standard library is used (zlib for the PNG data)."""

import os
import struct
import zlib

# Fix-type rows and their KML colours (as written in the KML: bbggrr).
ROWS = [
    ("Autonomous", 0xCC1800), ("DGNSS", 0x3F593F), ("SBAS", 0x38AC8D), ("RTK Float", 0x0064FF),
    ("RTK Fixed", 0x00004D), ("Wide Area RTK Float", 0xCF6BAA), ("Wide Area RTK Fixed", 0xCF008F),
    ("Service Level 1", 0xB1937B), ("Service Level 2", 0x986262), ("Service Level 3", 0x3F3F3F),
    ("Service Level 2+3", 0x3F0891), ("Service Level 2+4", 0xD96E26), ("Service Level 4", 0x1456B8),
    ("CDGPS", 0x5500CC), ("Autonomous-Kalman", 0x0000FF), ("DGNSS-Kalman", 0xFFFF00),
    ("SBAS-Kalman", 0xFF00FF), ("CDGPS-Kalman", 0x00FFFF), ("SBAS+-Kalman", 0x00FF00),
    ("CDGPS+-Kalman", 0xAB5522), ("Service Level 1-Kalman", 0xAAAAAA), ("Precise Service", 0x5555AA),
    ("Regional Service Coarse", 0xBCDC1A), ("Regional Service Fine", 0x34DC1A),
    ("INS - Autonomous", 0x7D3032), ("INS - DGNSS", 0x176A7F), ("INS - RTK", 0x0BB2DC),
    ("INS - SBAS", 0x6790EF), ("INS - Precise Service-Carrier", 0xEF6794),
    ("INS - Precise Service-Code", 0x444E59), ("INS - Satellite Service-Precise", 0x809DC0),
]

# A 3 x 5 capital font: five rows of three pixels per glyph.
FONT = {
    "A": "010101111101101", "B": "110101110101110", "C": "011100100100011", "D": "110101101101110",
    "E": "111100110100111", "F": "111100110100100", "G": "011100101101011", "H": "101101111101101",
    "I": "111010010010111", "K": "101101110101101", "L": "100100100100111", "M": "101111111101101",
    "N": "110101101101101", "O": "010101101101010", "P": "110101110100100", "R": "110101110101101",
    "S": "011100010001110", "T": "111010010010010", "U": "101101101101111", "V": "101101101101010",
    "W": "101101111111101", "X": "101101010101101", "Y": "101101010010010", "Z": "111001010100111",
    "J": "001001001101010", "Q": "010101101111011",
    "0": "111101101101111", "1": "010110010010111", "2": "110001010100111", "3": "110001010001110",
    "4": "101101111001001", "5": "111100110001110", "6": "011100111101111", "7": "111001010010010",
    "8": "111101111101111", "9": "111101111001110",
    "+": "000010111010000", "-": "000000111000000", " ": "000000000000000",
}


def png(width, height, rgba):
    """PNG bytes of 8-bit RGBA pixels, row after row."""
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    raw = b"".join(b"\x00" + bytes(rgba[y * width * 4:(y + 1) * width * 4]) for y in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def inside(poly, x, y):
    """Even-odd test of a point against a polygon."""
    hit = False
    for i in range(len(poly)):
        (x0, y0), (x1, y1) = poly[i], poly[(i + 1) % len(poly)]
        if (y0 > y) != (y1 > y) and x < x0 + (y - y0) * (x1 - x0) / (y1 - y0):
            hit = not hit
    return hit


def edge_distance(poly, x, y):
    best = 1e9
    for i in range(len(poly)):
        (x0, y0), (x1, y1) = poly[i], poly[(i + 1) % len(poly)]
        dx, dy = x1 - x0, y1 - y0
        t = max(0.0, min(1.0, ((x - x0) * dx + (y - y0) * dy) / (dx * dx + dy * dy)))
        best = min(best, ((x0 + t * dx - x) ** 2 + (y0 + t * dy - y) ** 2) ** 0.5)
    return best


def arrow():
    w, h = 46, 52
    poly = [(23, 2), (43, 26), (31, 26), (31, 50), (15, 50), (15, 26), (3, 26)]
    px = []
    n = 4  # samples per pixel side
    for y in range(h):
        for x in range(w):
            fill = line = 0
            for sy in range(n):
                for sx in range(n):
                    px_, py_ = x + (sx + 0.5) / n, y + (sy + 0.5) / n
                    if edge_distance(poly, px_, py_) <= 1.2:
                        line += 1
                    elif inside(poly, px_, py_):
                        fill += 1
            cover = fill + line
            if cover == 0:
                px += [0, 0, 0, 0]
                continue
            grey = round(255 * fill / cover + 40 * line / cover)
            px += [grey, grey, grey, round(255 * cover / (n * n))]
    return png(w, h, px)


def legend():
    w, h = 149, 442
    px = [255] * (w * h * 4)

    def put(x, y, rgb):
        i = (y * w + x) * 4
        px[i:i + 4] = [rgb[0], rgb[1], rgb[2], 255]

    for x in range(w):  # frame
        put(x, 0, (0, 0, 0))
        put(x, h - 1, (0, 0, 0))
    for y in range(h):
        put(0, y, (0, 0, 0))
        put(w - 1, y, (0, 0, 0))
    for row, (name, colour) in enumerate(ROWS):
        top = 4 + row * 14
        rgb = (colour & 0xFF, (colour >> 8) & 0xFF, colour >> 16)  # the KML order is bbggrr
        for y in range(top + 2, top + 12):
            for x in range(4, 16):
                edge = y in (top + 2, top + 11) or x in (4, 15)
                put(x, y, (0, 0, 0) if edge else rgb)
        x = 20
        for ch in name.upper():
            glyph = FONT[ch]
            for gy in range(5):
                for gx in range(3):
                    if glyph[gy * 3 + gx] == "1":
                        put(x + gx, top + 5 + gy, (0, 0, 0))
            x += 4
        assert x <= w - 2, name
    return png(w, h, px)


def c_array(name, data):
    lines = [f"extern const uint8_t {name}[] = {{"]
    for i in range(0, len(data), 16):
        lines.append("    " + ", ".join(f"0x{b:02X}" for b in data[i:i + 16]) + ",")
    lines.append("};")
    lines.append(f"extern const uint32_t {name}Size = {len(data)};")
    return "\n".join(lines) + "\n"


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    text = ("// Generated by kmz_images.py (beside this file), which draws the images.\n"
            "// PNG images of a KMZ archive: the heading arrow and the fix-type legend.\n"
            "#include \"convert/kmz_images.h\"\n\n" + c_array("Arrow", arrow()) + "\n" +
            c_array("CorvaneKalmanLegend", legend()))
    with open(os.path.join(here, "kmz_images.cpp"), "w") as f:
        f.write(text)


if __name__ == "__main__":
    main()
