#!/usr/bin/python3
"""Renders the 8x8 font table to a PNG, to check the glyphs by eye.

    /usr/bin/python3 scripts/font-sheet.py [--latin1] [out.png]

Reads the glyph rows from src/font/glyphs.cpp: codes 0 to 127, U+00A0 to
U+00FF, and the box drawn for any other character and for each byte that is
no part of a UTF-8 character. The sheet shows every glyph enlarged on a
pixel grid, then sample lines at the display's own scale (x2 so they can be
seen) as the selector and the outlined labels draw them. With --latin1 only
the Latin-1 glyphs and the box (docs/font-latin1.png is that sheet).
Needs PIL (Debian's python3-pil, so run it with /usr/bin/python3).
"""
import pathlib
import re
import sys

from PIL import Image, ImageDraw

ROOT = pathlib.Path(__file__).resolve().parent.parent
ROW_BYTES = re.compile(r"\{\s*(0x[0-9A-Fa-f]{2}(?:\s*,\s*0x[0-9A-Fa-f]{2}){7})\s*\}")


def read_glyphs(path):
    glyphs = [[int(b, 16) for b in m.group(1).split(",")]
              for m in ROW_BYTES.finditer(path.read_text())]
    return glyphs


def draw_glyph(img, glyph, x, y, colour, scale=1):
    px = img.load()
    for r, byte in enumerate(glyph):
        for k in range(8):
            if byte & (0x80 >> k):
                for dy in range(scale):
                    for dx in range(scale):
                        px[x + k * scale + dx, y + r * scale + dy] = colour


def glyph_for(glyphs, ch):
    """The glyph of one character (a str, bad bytes as surrogateescape gives them)."""
    code = ord(ch)
    if code < 128:
        return glyphs[code]
    if 0xA0 <= code <= 0xFF:
        return glyphs[128 + code - 0xA0]
    return glyphs[-1]


def draw_text(img, glyphs, x, y, text, colour, scale):
    for i, ch in enumerate(text):
        draw_glyph(img, glyph_for(glyphs, ch), x + 8 * i * scale, y, colour, scale)


def draw_outlined(img, glyphs, x, y, text, scale):
    s = scale
    for dx, dy in ((-1, 0), (0, -1), (1, 0), (0, 1)):
        draw_text(img, glyphs, x + dx * s, y + dy * s, text, (0, 0, 0), s)
    draw_text(img, glyphs, x, y, text, (255, 255, 255), s)


def main():
    args = sys.argv[1:]
    latin1 = '--latin1' in args
    args = [a for a in args if a != '--latin1']
    out = pathlib.Path(args[0] if args else "font-sheet.png")
    glyphs = read_glyphs(ROOT / "src/font/glyphs.cpp")
    if len(glyphs) != 128 + 96 + 1:
        sys.exit("expected 225 glyphs (128, 96 and the box), found %d" % len(glyphs))

    if latin1:
        shown = [("%X" % (0xA0 + i), glyphs[128 + i]) for i in range(96)] + [("box", glyphs[-1])]
        samples = [
            "caf\u00e9 na\u00efve \u00c5ngstr\u00f6m Stra\u00dfe Espa\u00f1a",
            "\u00c0\u00c9\u00ce\u00d5\u00dc \u00e0\u00e9\u00ee\u00f5\u00fc \u00e7\u00c7 \u00f8\u00d8 \u00e6\u00c6 \u00fe\u00de \u00f0\u00d0",
            "\u00a9 \u00b0 \u00b1 \u00bd \u00ab\u00bb \u00a3 \u00a5 \u00a7 \u00bf\u00a1 \u20ac\u65e5 bad\udcff",
        ]
    else:
        shown = [(str(c), glyphs[c]) for c in range(128)]
        shown += [("%X" % (0xA0 + i), glyphs[128 + i]) for i in range(96)] + [("box", glyphs[-1])]
        samples = [
            "The quick brown fox jumps over the lazy dog.",
            "THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG!",
            "0123456789 +-*/=<>()[]{} #$%&@^_`~|\\ ?!.,:;'\"",
            "Il1| O0o gjpqy rn m vw DSC_0042.JPG 3/12",
            "caf\u00e9 na\u00efve.png  \u20ac bad\udcff",
        ]

    zoom, cell = 5, 8 * 5 + 14          # enlarged glyph plus room for its code
    rows = (len(shown) + 15) // 16
    width = max(16 * cell + 10, 8 * 2 * max(len(s) for s in samples) + 20)
    height = rows * cell + 20 + len(samples) * 24 + 60
    img = Image.new("RGB", (width, height), (32, 32, 40))
    pen = ImageDraw.Draw(img)

    for i, (label, glyph) in enumerate(shown):
        gx = 10 + (i % 16) * cell
        gy = 10 + (i // 16) * cell
        pen.rectangle([gx - 1, gy - 1, gx + 8 * zoom, gy + 8 * zoom], outline=(70, 70, 90))
        pen.line([gx + 7 * zoom, gy, gx + 7 * zoom, gy + 8 * zoom - 1], fill=(50, 50, 64))
        pen.line([gx, gy + 7 * zoom, gx + 8 * zoom - 1, gy + 7 * zoom], fill=(50, 50, 64))
        draw_glyph(img, glyph, gx, gy, (255, 255, 255), zoom)
        pen.text((gx, gy + 8 * zoom + 1), label, fill=(150, 150, 170))

    y = 10 + rows * cell
    for i, text in enumerate(samples):
        draw_text(img, glyphs, 10, y + i * 24, text, (0x68, 0xE0, 0x90), 2)
    y += len(samples) * 24 + 6
    pen.rectangle([0, y - 4, width, y + 40], fill=(200, 120, 60))
    draw_outlined(img, glyphs, 12, y + 2, "Caf\u00e9 cr\u00e8me 1/12  100%", 2)
    draw_outlined(img, glyphs, 12, y + 22, "Glintbox v0.10", 2)
    img.save(out)
    print(out)


if __name__ == "__main__":
    main()
