#!/usr/bin/python3
"""Renders the 8x8 font table to a PNG, to check the glyphs by eye.

    /usr/bin/python3 scripts/font-sheet.py [out.png]

Reads the glyph rows from src/font/glyphs.cpp (and the placeholder drawn for
bytes 128 to 255 from src/font/font.cpp). The sheet shows every code
enlarged on a pixel grid, then sample lines at the display's own scale (x2
so they can be seen) as the selector and the outlined labels draw them.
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


def placeholder():
    found = read_glyphs(ROOT / "src/font/font.cpp")
    return found[0] if found else [0] * 8


def draw_glyph(img, glyph, x, y, colour, scale=1):
    px = img.load()
    for r, byte in enumerate(glyph):
        for k in range(8):
            if byte & (0x80 >> k):
                for dy in range(scale):
                    for dx in range(scale):
                        px[x + k * scale + dx, y + r * scale + dy] = colour


def glyph_for(glyphs, spare, ch):
    return glyphs[ch] if ch < 128 else spare


def draw_text(img, glyphs, spare, x, y, text, colour, scale):
    for i, ch in enumerate(text.encode("utf-8")):
        draw_glyph(img, glyph_for(glyphs, spare, ch), x + 8 * i * scale, y, colour, scale)


def draw_outlined(img, glyphs, spare, x, y, text, scale):
    s = scale
    for dx, dy in ((-1, 0), (0, -1), (1, 0), (0, 1)):
        draw_text(img, glyphs, spare, x + dx * s, y + dy * s, text, (0, 0, 0), s)
    draw_text(img, glyphs, spare, x, y, text, (255, 255, 255), s)


def main():
    out = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else "font-sheet.png")
    glyphs = read_glyphs(ROOT / "src/font/glyphs.cpp")
    if len(glyphs) != 128:
        sys.exit("expected 128 glyphs, found %d" % len(glyphs))
    spare = placeholder()

    zoom, cell = 5, 8 * 5 + 14          # enlarged glyph plus room for its code
    samples = [
        "The quick brown fox jumps over the lazy dog.",
        "THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG!",
        "0123456789 +-*/=<>()[]{} #$%&@^_`~|\\ ?!.,:;'\"",
        "Il1| O0o gjpqy rn m vw DSC_0042.JPG 3/12",
        "caf\u00e9 na\u00efve.png  (bytes 128-255)",
    ]
    width = max(16 * cell + 10, 8 * 2 * max(len(s.encode()) for s in samples) + 20)
    height = 9 * cell + 20 + len(samples) * 24 + 60
    img = Image.new("RGB", (width, height), (32, 32, 40))
    pen = ImageDraw.Draw(img)

    for code in range(129):
        gx = 10 + (code % 16) * cell
        gy = 10 + (code // 16) * cell
        glyph = glyphs[code] if code < 128 else spare
        pen.rectangle([gx - 1, gy - 1, gx + 8 * zoom, gy + 8 * zoom], outline=(70, 70, 90))
        pen.line([gx + 7 * zoom, gy, gx + 7 * zoom, gy + 8 * zoom - 1], fill=(50, 50, 64))
        pen.line([gx, gy + 7 * zoom, gx + 8 * zoom - 1, gy + 7 * zoom], fill=(50, 50, 64))
        draw_glyph(img, glyph, gx, gy, (255, 255, 255), zoom)
        label = str(code) if code < 128 else "128+"
        pen.text((gx, gy + 8 * zoom + 1), label, fill=(150, 150, 170))

    y = 10 + 9 * cell
    for i, text in enumerate(samples):
        draw_text(img, glyphs, spare, 10, y + i * 24, text, (0x68, 0xE0, 0x90), 2)
    y += len(samples) * 24 + 6
    pen.rectangle([0, y - 4, width, y + 40], fill=(200, 120, 60))
    draw_outlined(img, glyphs, spare, 12, y + 2, "Label over a picture 1/12  100%", 2)
    draw_outlined(img, glyphs, spare, 12, y + 22, "Glintbox v0.10", 2)
    img.save(out)
    print(out)


if __name__ == "__main__":
    main()
