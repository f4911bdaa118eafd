#!/usr/bin/python3
"""make-demo-pictures.py [DIR]: a folder of generated, photo-like pictures
(default demo/ at the repository root) in the formats the viewer reads:
JPEG, PNG 24-bit, PNG 32-bit with alpha, palette PNG, GIF and BMP, with a
portrait one, a large 3000x2000 one and a subfolder. Pictures already
there are kept. Needs numpy and PIL (Debian's /usr/bin/python3)."""
import os
import sys
import zlib

import numpy as np
from PIL import Image

rng = np.random.default_rng(0)


def grid(w, h):
    y, x = np.mgrid[0:h, 0:w].astype(np.float32)
    return x / w, y / h


def smooth_noise(w, h, cells, octaves=4):
    """Value noise: coarse random grids, upscaled smoothly and summed."""
    out = np.zeros((h, w), np.float32)
    amp, total = 1.0, 0.0
    for o in range(octaves):
        n = cells * 2 ** o
        g = rng.random((n + 1, n + 1)).astype(np.float32)
        layer = np.asarray(Image.fromarray(g).resize((w, h), Image.BICUBIC))
        out += amp * layer
        total += amp
        amp *= 0.5
    return out / total


def to_image(rgb):
    return Image.fromarray(np.clip(rgb, 0, 255).astype(np.uint8), 'RGB')


def landscape(w, h):
    """Sky, sun, two mountain ridges and a lake that mirrors them."""
    x, y = grid(w, h)
    sky = np.dstack([90 + 120 * y, 140 + 80 * y, 230 - 40 * y])
    sun = np.exp(-(((x - 0.72) * w / h) ** 2 + (y - 0.22) ** 2) / 0.004)[..., None]
    img = sky + sun * np.array([255, 220, 120]) * 0.9
    horizon = 0.62
    ridge_far = horizon - 0.18 - 0.08 * np.sin(x * 7.1) - 0.05 * smooth_noise(w, 1, 8, 3)[0]
    ridge_near = horizon - 0.08 - 0.05 * np.sin(x * 13 + 1) - 0.06 * smooth_noise(w, 1, 16, 3)[0]
    far = (y > ridge_far) & (y < horizon)
    near = (y > ridge_near) & (y < horizon)
    tex = smooth_noise(w, h, 24)[..., None]
    img = np.where(far[..., None], np.array([95, 110, 150]) * (0.8 + 0.4 * tex), img)
    img = np.where(near[..., None], np.array([50, 95, 55]) * (0.7 + 0.6 * tex), img)
    # The lake: the picture above the horizon, mirrored, darkened and rippled.
    rows = np.arange(h)
    src = np.clip((2 * horizon * h - rows).astype(int), 0, h - 1)
    shift = (3 * np.sin(rows * 0.9)).astype(int)
    cols = np.clip(np.arange(w)[None, :] + shift[:, None], 0, w - 1)
    lake = img[src[:, None], cols] * 0.6 + np.array([10, 30, 50])
    img = np.where((y >= horizon)[..., None], lake, img)
    img += rng.normal(0, 4, img.shape)
    return to_image(img)


def flowers(w, h):
    """A meadow of soft coloured blobs on green."""
    x, y = grid(w, h)
    img = np.dstack([40 + 60 * y, 110 + 60 * smooth_noise(w, h, 6), 40 + 20 * x])
    for _ in range(60):
        cx, cy, r = rng.random(), rng.random(), 0.01 + 0.04 * rng.random()
        colour = rng.choice([[230, 60, 90], [250, 210, 60], [240, 240, 250], [160, 80, 200]])
        d = ((x - cx) * w / h) ** 2 + (y - cy) ** 2
        m = np.exp(-d / (r * r))[..., None]
        img = img * (1 - m) + m * np.array(colour)
    img += rng.normal(0, 3, img.shape)
    return to_image(img)


def glass(w, h):
    """Translucent rings on a transparent background (RGBA)."""
    x, y = grid(w, h)
    rgba = np.zeros((h, w, 4), np.float32)
    for i in range(7):
        cx, cy, r = 0.2 + 0.6 * rng.random(), 0.2 + 0.6 * rng.random(), 0.1 + 0.15 * rng.random()
        d = np.sqrt(((x - cx) * w / h) ** 2 + (y - cy) ** 2)
        ring = np.clip(1 - np.abs(d - r) / 0.03, 0, 1)
        colour = np.array([rng.integers(60, 255), rng.integers(60, 255), rng.integers(60, 255)])
        rgba[..., :3] = rgba[..., :3] * (1 - ring[..., None]) + ring[..., None] * colour
        rgba[..., 3] = np.maximum(rgba[..., 3], ring * 230)
    return Image.fromarray(rgba.astype(np.uint8), 'RGBA')


def clouds(w, h):
    x, y = grid(w, h)
    n = smooth_noise(w, h, 5, 5)
    c = np.clip((n - 0.45) * 3, 0, 1)[..., None]
    sky = np.dstack([70 + 60 * y, 120 + 60 * y, 220 + 0 * y])
    return to_image(sky * (1 - c) + c * 245)


def bricks(w, h):
    y, x = np.mgrid[0:h, 0:w]
    row = y // 24
    xs = x + (row % 2) * 24
    mortar = (y % 24 < 3) | (xs % 48 < 3)
    tint = smooth_noise(w, h, 12)[..., None]
    brick = np.array([150, 60, 40]) * (0.75 + 0.5 * tint) + rng.normal(0, 6, (h, w, 3))
    return to_image(np.where(mortar[..., None], np.array([190, 185, 175]), brick))


def tower(w, h):
    """Portrait: a lighthouse against an evening sky."""
    x, y = grid(w, h)
    img = np.dstack([200 - 120 * y, 120 - 40 * y, 150 + 40 * y])
    body = (np.abs(x - 0.5) < 0.06 + 0.05 * y) & (y > 0.25) & (y < 0.85)
    stripes = ((y * 12).astype(int) % 2 == 0)
    img = np.where(body[..., None], np.where(stripes[..., None], [230, 230, 225], [200, 40, 40]), img)
    lamp = np.exp(-(((x - 0.5) * w / h) ** 2 + (y - 0.22) ** 2) / 0.0015)[..., None]
    img = img + lamp * np.array([255, 240, 160])
    img = np.where((y > 0.85)[..., None], np.array([60, 50, 40]) * (0.8 + 0.4 * smooth_noise(w, h, 20)[..., None]), img)
    return to_image(img + rng.normal(0, 3, img.shape))


def night(w, h):
    x, y = grid(w, h)
    img = np.dstack([10 + 20 * y, 15 + 25 * y, 40 + 50 * y])
    stars = rng.random((h, w)) > 0.997
    img[stars] = 255
    moon = (((x - 0.3) * w / h) ** 2 + (y - 0.3) ** 2) < 0.006
    img[moon] = [235, 235, 210]
    return to_image(img)


def big(img):
    """3000x2000: twice the size, with fresh grain so it does not look blown up."""
    a = np.asarray(img.resize((3000, 2000), Image.BICUBIC), np.int16)
    return to_image(a + rng.integers(-4, 5, a.shape, dtype=np.int16))


def main():
    repo = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(repo, 'demo')
    more = os.path.join(out, 'more')
    os.makedirs(more, exist_ok=True)
    pictures = [
        ('lake.jpg', lambda: landscape(640, 480).save(os.path.join(out, 'lake.jpg'), quality=90)),
        ('meadow.png', lambda: flowers(800, 600).save(os.path.join(out, 'meadow.png'))),
        ('rings.png', lambda: glass(480, 360).save(os.path.join(out, 'rings.png'))),
        ('poster.png', lambda: landscape(400, 300).quantize(64).save(os.path.join(out, 'poster.png'))),
        ('clouds.gif', lambda: clouds(320, 240).quantize(128).save(os.path.join(out, 'clouds.gif'))),
        ('wall.bmp', lambda: bricks(512, 384).save(os.path.join(out, 'wall.bmp'))),
        ('lighthouse.jpg', lambda: tower(480, 720).save(os.path.join(out, 'lighthouse.jpg'), quality=90)),
        ('big-lake.jpg', lambda: big(landscape(1500, 1000)).save(os.path.join(out, 'big-lake.jpg'), quality=85)),
        ('more/night.jpg', lambda: night(640, 400).save(os.path.join(more, 'night.jpg'), quality=90)),
        ('more/small-meadow.png', lambda: flowers(160, 120).save(os.path.join(more, 'small-meadow.png'))),
    ]
    made = 0
    global rng
    for name, make in pictures:
        if not os.path.exists(os.path.join(out, name)):
            rng = np.random.default_rng(zlib.crc32(name.encode()))  # the same picture every time
            make()
            made += 1
    print('%s: %d pictures (%d made now)' % (out, len(pictures), made))


if __name__ == '__main__':
    main()
