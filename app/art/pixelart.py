#!/usr/bin/env python3
"""Turns the text pixel art of the program's icons into resources.

An art file holds a palette ("X = rrggbb" lines after "palette") and icons ("icon NAME" followed by rows of palette
characters, all icons of a file the same size). Magenta (ff00ff) is the transparent colour of the image lists.

  pixelart.py bmp  ART OUT.bmp          all icons side by side as one 24-bit bitmap strip
  pixelart.py cpp  ART OUT.cpp SYMBOL   the same bitmap file as a C++ byte array SYMBOL and SYMBOLSize
  pixelart.py ico  ART OUT.ico          the first icon as a Windows icon at its size and at twice its size
"""
import struct
import sys


def parse(path):
    palette, icons, current, mode = {}, [], None, None
    with open(path, encoding="ascii") as f:
        for raw in f:
            line = raw.rstrip("\n")
            if not line.strip() or line.lstrip().startswith("#"):
                continue
            if line == "palette":
                mode = "palette"
                continue
            if line.startswith("icon "):
                current = (line[5:].strip(), [])
                icons.append(current)
                mode = "icon"
                continue
            if mode == "palette":
                key, value = line.split("=")
                palette[key.strip()] = int(value.strip(), 16)
            elif mode == "icon":
                current[1].append(line.strip())
    size = len(icons[0][1])
    for name, rows in icons:
        if len(rows) != size or any(len(r) != size for r in rows):
            sys.exit(f"{path}: icon {name} is not {size} x {size}")
        for r in rows:
            for c in r:
                if c not in palette:
                    sys.exit(f"{path}: icon {name} uses '{c}', which the palette lacks")
    return palette, icons, size


def bmp_bytes(palette, icons, size):
    width, height = size * len(icons), size
    stride = (width * 3 + 3) & ~3
    pixels = bytearray()
    for y in range(height - 1, -1, -1):  # bottom-up rows
        row = bytearray()
        for _, rows in icons:
            for c in rows[y]:
                rgb = palette[c]
                row += bytes((rgb & 0xFF, (rgb >> 8) & 0xFF, rgb >> 16))
        row += bytes(stride - len(row))
        pixels += row
    header = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    file_header = struct.pack("<2sIHHI", b"BM", 14 + 40 + len(pixels), 0, 0, 14 + 40)
    return file_header + header + bytes(pixels)


def ico_image(palette, rows, size, scale):
    n = size * scale
    xor = bytearray()
    and_stride = ((n + 31) // 32) * 4
    mask = bytearray()
    for y in range(n - 1, -1, -1):
        bits = 0
        mask_row = bytearray(and_stride)
        for x in range(n):
            rgb = palette[rows[y // scale][x // scale]]
            transparent = rgb == 0xFF00FF
            xor += bytes((rgb & 0xFF, (rgb >> 8) & 0xFF, rgb >> 16, 0 if transparent else 0xFF)) if not transparent \
                else bytes(4)
            if transparent:
                mask_row[x // 8] |= 0x80 >> (x % 8)
        mask += mask_row
    header = struct.pack("<IiiHHIIiiII", 40, n, 2 * n, 1, 32, 0, len(xor) + len(mask), 0, 0, 0, 0)
    return header + bytes(xor) + bytes(mask)


def ico_bytes(palette, icons, size):
    rows = icons[0][1]
    images = [ico_image(palette, rows, size, 1), ico_image(palette, rows, size, 2)]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for scale, image in zip((1, 2), images):
        n = size * scale
        out += struct.pack("<BBBBHHII", n % 256, n % 256, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
    return out + b"".join(images)


def main():
    kind, art, out = sys.argv[1], sys.argv[2], sys.argv[3]
    palette, icons, size = parse(art)
    if kind == "bmp":
        data = bmp_bytes(palette, icons, size)
        open(out, "wb").write(data)
    elif kind == "ico":
        open(out, "wb").write(ico_bytes(palette, icons, size))
    elif kind == "cpp":
        symbol = sys.argv[4]
        data = bmp_bytes(palette, icons, size)
        lines = [", ".join(str(b) for b in data[i:i + 24]) for i in range(0, len(data), 24)]
        with open(out, "w") as f:
            f.write(f"// Generated from {art.split('/')[-1]} by pixelart.py.\n#include <cstddef>\n")
            f.write(f"extern const unsigned char {symbol}[] = {{\n  " + ",\n  ".join(lines) + "};\n")
            f.write(f"extern const size_t {symbol}Size = sizeof {symbol};\n")
    else:
        sys.exit("unknown kind " + kind)


if __name__ == "__main__":
    main()
