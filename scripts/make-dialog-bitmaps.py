#!/usr/bin/env python3
"""Draws the two bitmaps of the dialog resources as 16-colour BMP files.

  scripts/make-dialog-bitmaps.py [OUT_DIR]     (default ui/bitmaps)

- logo.bmp (85 x 80): the version box's mark of the printer line, a wide
  printer body on a stand with a sheet coming out of it, drawn here from
  rectangles and a circle.
- curve_background.bmp (63 x 52): the curve control's background, all black.

Both are bottom-up, 4 bits a pixel, with the 16 standard colours as palette,
so the output is the same byte for byte on every machine.
"""
import os
import struct
import sys

PALETTE = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
    (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192),
    (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]
BLACK, NAVY, GREY, SILVER, RED, BLUE, WHITE = 0, 4, 8, 7, 9, 12, 15


def bmp_bytes(width, height, pixels):
    """A BITMAPINFOHEADER file of 4-bit pixels; pixels[y][x], top row first."""
    row_bytes = ((width * 4 + 31) // 32) * 4
    data = bytearray()
    for y in range(height - 1, -1, -1):
        row = bytearray(row_bytes)
        for x in range(width):
            shift = 4 if x % 2 == 0 else 0
            row[x // 2] |= pixels[y][x] << shift
        data += row
    palette = b"".join(bytes((b, g, r, 0)) for r, g, b in PALETTE)
    offset = 14 + 40 + len(palette)
    header = struct.pack("<2sIHHI", b"BM", offset + len(data), 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 4, 0, len(data), 2835, 2835, 16, 0)
    return header + info + palette + bytes(data)


def fill(pixels, x0, y0, x1, y1, colour):
    """Fills the rectangle x0 <= x < x1, y0 <= y < y1."""
    for y in range(y0, y1):
        for x in range(x0, x1):
            pixels[y][x] = colour


def logo():
    width, height = 85, 80
    p = [[WHITE] * width for _ in range(height)]
    # The printer body: a wide navy box with a lighter top and a paper slot.
    fill(p, 6, 14, 79, 40, NAVY)
    fill(p, 6, 14, 79, 18, BLUE)
    fill(p, 12, 34, 73, 37, BLACK)
    # The control panel on the right: a grey plate with a red and a silver key.
    fill(p, 62, 21, 74, 30, GREY)
    fill(p, 64, 23, 67, 26, RED)
    fill(p, 69, 23, 72, 26, SILVER)
    # The roll seen end-on, a silver disc with a dark core, on the left.
    for y in range(height):
        for x in range(width):
            d = (x - 20) ** 2 + (y - 26) ** 2
            if d <= 36:
                p[y][x] = SILVER
            if d <= 4:
                p[y][x] = GREY
    # The sheet coming out of the slot, with a drawing of three lines on it.
    fill(p, 14, 36, 71, 62, WHITE)
    fill(p, 14, 36, 15, 62, GREY)
    fill(p, 70, 36, 71, 62, GREY)
    fill(p, 14, 61, 71, 62, GREY)
    fill(p, 20, 44, 50, 45, BLUE)
    fill(p, 20, 50, 62, 51, BLUE)
    fill(p, 20, 56, 40, 57, RED)
    # The stand: two legs and a foot bar.
    fill(p, 12, 40, 15, 74, GREY)
    fill(p, 70, 40, 73, 74, GREY)
    fill(p, 6, 74, 79, 77, BLACK)
    return bmp_bytes(width, height, p)


def curve_background():
    return bmp_bytes(63, 52, [[BLACK] * 63 for _ in range(52)])


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "ui", "bitmaps")
    os.makedirs(out, exist_ok=True)
    for name, data in (("logo.bmp", logo()), ("curve_background.bmp", curve_background())):
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
