#!/usr/bin/env python3
"""Draws the program's images: icon 128 (32x32, 256-colour palette PNG),
bitmap 131 (88x31, 24-bit BMP) and cursor 132 (32x32 black, white and
transparent PNG; hot spot (6, 0) is in resources.tsv).

Standard library only. Run from anywhere; writes beside this script.
"""
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))


def png(path, width, height, palette, rows, transparent=None):
    """Writes an 8-bit palette PNG; rows hold palette indices."""
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    raw = b"".join(b"\0" + bytes(r) for r in rows)
    out = b"\x89PNG\r\n\x1a\n"
    out += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 3, 0, 0, 0))
    out += chunk(b"PLTE", b"".join(bytes(c) for c in palette))
    if transparent is not None:
        out += chunk(b"tRNS", bytes(0 if i == transparent else 255 for i in range(len(palette))))
    out += chunk(b"IDAT", zlib.compress(raw, 9))
    out += chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(out)


def bmp24(path, width, height, pixels):
    """Writes a bottom-up 24-bit BMP; pixels[y][x] = (r, g, b)."""
    stride = (width * 3 + 3) & ~3
    data = b""
    for y in range(height - 1, -1, -1):
        row = b"".join(bytes((b, g, r)) for (r, g, b) in pixels[y])
        data += row + b"\0" * (stride - len(row))
    header = struct.pack("<2sIHHI", b"BM", 54 + len(data), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    with open(path, "wb") as f:
        f.write(header + info + data)


def draw_icon():
    """A padlock beside a screw clamp."""
    palette = [(0, 0, 0)] * 256
    names = {
        "clear": (255, 0, 255), "outline": (40, 40, 48), "gold": (222, 170, 40),
        "gold_hi": (250, 214, 100), "gold_lo": (160, 110, 20), "steel": (150, 156, 170),
        "steel_hi": (215, 220, 230), "blue": (40, 80, 170), "blue_hi": (90, 130, 220),
        "hole": (30, 24, 16),
    }
    index = {}
    for i, (name, rgb) in enumerate(names.items()):
        palette[i] = rgb
        index[name] = i
    img = [[index["clear"]] * 32 for _ in range(32)]

    def fill(x0, y0, x1, y1, colour):
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                img[y][x] = index[colour]

    def frame(x0, y0, x1, y1, colour):
        for x in range(x0, x1 + 1):
            img[y0][x] = img[y1][x] = index[colour]
        for y in range(y0, y1 + 1):
            img[y][x0] = img[y][x1] = index[colour]

    # Padlock shackle: a steel arch.
    for y in range(4, 16):
        for x in range(3, 18):
            dx, dy = x - 10, y - 10
            r2 = dx * dx + dy * dy
            if y <= 10 and 16 <= r2 <= 42:
                img[y][x] = index["steel_hi" if r2 < 26 else "steel"]
            elif y > 10 and (x in (4, 5, 15, 16)):
                img[y][x] = index["steel"]
    # Padlock body.
    fill(2, 14, 18, 29, "gold")
    fill(3, 15, 17, 16, "gold_hi")
    fill(3, 27, 17, 28, "gold_lo")
    frame(2, 14, 18, 29, "outline")
    fill(9, 19, 11, 21, "hole")
    fill(10, 22, 10, 25, "hole")
    # Screw clamp: a C-frame with a screw through its upper jaw.
    fill(21, 6, 30, 8, "blue")
    fill(28, 6, 30, 27, "blue")
    fill(21, 25, 30, 27, "blue")
    fill(22, 7, 29, 7, "blue_hi")
    fill(29, 7, 29, 26, "blue_hi")
    fill(23, 2, 24, 21, "steel")
    fill(23, 2, 23, 21, "steel_hi")
    fill(20, 2, 27, 3, "outline")
    fill(21, 21, 26, 23, "steel")
    frame(21, 21, 26, 23, "outline")
    png(os.path.join(HERE, "icon128.png"), 32, 32, palette, img, transparent=index["clear"])


HAND = [
    "     ##",
    "    #..#",
    "    #..#",
    "    #..#",
    "    #..#",
    "    #..###",
    "    #..#..###",
    "    #..#..#..##",
    " ## #..#..#..#.#",
    "#..##........#..#",
    "#...#...........#",
    " #..............#",
    "  #.............#",
    "  #.............#",
    "   #...........#",
    "   #...........#",
    "    #.........#",
    "    #.........#",
    "    ###########",
]


def draw_cursor():
    """A pointing hand; the fingertip is the hot spot (6, 0)."""
    palette = [(255, 0, 255), (0, 0, 0), (255, 255, 255)]
    img = [[0] * 32 for _ in range(32)]
    for y, line in enumerate(HAND):
        for x, ch in enumerate(line):
            if ch == "#":
                img[y][x] = 1
            elif ch == ".":
                img[y][x] = 2
    png(os.path.join(HERE, "cursor132.png"), 32, 32, palette, img, transparent=0)


FONT = {  # 5x7 capitals
    "T": ["#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."],
    "A": [".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"],
    "R": ["####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"],
    "V": ["#...#", "#...#", "#...#", "#...#", "#...#", ".#.#.", "..#.."],
    "I": ["#####", "..#..", "..#..", "..#..", "..#..", "..#..", "#####"],
    "K": ["#...#", "#..#.", "#.#..", "##...", "#.#..", "#..#.", "#...#"],
}


def draw_banner():
    """88x31: the name on a blue gradient."""
    w, h = 88, 31
    px = [[(0, 0, 0)] * w for _ in range(h)]
    for y in range(h):
        for x in range(w):
            t = x / (w - 1)
            px[y][x] = (int(20 + 30 * t), int(60 + 90 * t), int(150 + 60 * t))
    for x in range(w):
        px[0][x] = px[h - 1][x] = (10, 30, 80)
    for y in range(h):
        px[y][0] = px[y][w - 1] = (10, 30, 80)
    text = "TARVIK"
    scale = 2
    left = (w - (len(text) * 6 - 1) * scale) // 2
    top = (h - 7 * scale) // 2
    for i, ch in enumerate(text):
        for gy, line in enumerate(FONT[ch]):
            for gx, bit in enumerate(line):
                if bit != "#":
                    continue
                for sy in range(scale):
                    for sx in range(scale):
                        x = left + (i * 6 + gx) * scale + sx
                        y = top + gy * scale + sy
                        px[y][x] = (255, 255, 255)
                        if x + 1 < w and y + 1 < h and px[y + 1][x + 1] != (255, 255, 255):
                            px[y + 1][x + 1] = (10, 30, 80)
    bmp24(os.path.join(HERE, "bitmap131.bmp"), w, h, px)


if __name__ == "__main__":
    draw_icon()
    draw_cursor()
    draw_banner()
