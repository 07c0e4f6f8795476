#!/usr/bin/env python3
"""Writes the launcher's icon: a 32x32 and a 16x16 image, 32 bits per pixel,
a white "K" on the product's blue, drawn here so that no binary is kept in
the sources. Usage: gen-icon.py OUT.ico"""
import struct
import sys

BLUE = (0xb0, 0x5a, 0x1e, 0xff)   # BGRA
WHITE = (0xff, 0xff, 0xff, 0xff)


def image(size):
    def is_k(x, y):
        # Stem on the left third, two strokes meeting at the middle.
        u, v = x / size, y / size
        if 0.22 <= u <= 0.36 and 0.15 <= v <= 0.85:
            return True
        d = abs(v - 0.5)
        return 0.36 <= u <= 0.80 and abs((u - 0.36) - d * 0.9) < 0.08 and 0.15 <= v <= 0.85

    rows = []
    for y in range(size - 1, -1, -1):  # bottom-up
        rows.append(b"".join(bytes(WHITE if is_k(x, y) else BLUE) for x in range(size)))
    xor = b"".join(rows)
    and_row = ((size + 31) // 32) * 4
    mask = bytes(and_row * size)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, len(xor) + len(mask), 0, 0, 0, 0)
    return header + xor + mask


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: gen-icon.py OUT.ico")
    images = [image(32), image(16)]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in zip((32, 16), images):
        out += struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    out += b"".join(images)
    with open(sys.argv[1], "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main()
