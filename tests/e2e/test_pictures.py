"""Pictures on the screen, read back exactly: centring at each rotation, the
turn, zoom and pan commands of each profile, auto-rotate, fits that fill
the view, and every source depth (palette, 5-6-5 and 5-5-5, RGB and BGR,
RGBA, alpha that says nothing, grey with a transparent grey, JPEG through
the display format).

What a picture should look like comes from `scaled`, a plain model of the
area-averaging box filter (16.16 weights, the two passes, the pack per
depth; 5-6-5 pictures averaged in quarter and eighth steps and rounded
once); a few values per case are also stated by hand, so that the model and
the program cannot be wrong the same way unnoticed."""
import os
import struct
import zlib
from dataclasses import dataclass

import numpy as np
from PIL import Image

from checks import screen_is
from fixtures import write_prefs
from harness import Case
from profiles import PROFILES
from layers import LABEL_FREE_ROWS
from program import hold_steady

W, H = 320, 240
ZOOM_MAX = 0x40000

# glintbox.pref: fit_mode, auto_fit, auto_rotate, reset_to_top
PREFS_100 = b'\x00\x00\x00\x01'            # auto-fit off: pictures show at 100%
PREFS_AUTO_ROTATE = b'\x00\x01\x01\x01'
PREFS_FIT_INSIDE = b'\x00\x01\x00\x01'       # the defaults
PREFS_FIT_OUTSIDE = b'\x01\x01\x00\x01'
PREFS_FIT_OUTSIDE_AUTO_ROTATE = b'\x01\x01\x01\x01'

RED, GREEN, BLUE, WHITE_8 = (255, 0, 0), (0, 255, 0), (0, 0, 255), (255, 255, 255)


# ---------------------------------------------------------------- model ----

@dataclass
class Picture:
    path: str
    chans: np.ndarray   # h x w x N, the channel values the scaler reads
    kind: str           # 'rgb8' (1 and 3 bytes), '565' (2 bytes) or 'rgba' (4 bytes)

    @property
    def w(self):
        return self.chans.shape[1]

    @property
    def h(self):
        return self.chans.shape[0]


def _boxes(start, inc, n, limit):
    """Source indices and 16.16 weights (the overlap) of n boxes of width
    inc from start: the parts first / whole / rest add up to exactly that."""
    lo = start + np.arange(n, dtype=np.int64) * inc
    k = inc // 0x10000 + 2
    p = (lo >> 16)[:, None] + np.arange(k)
    w = np.clip(np.minimum(lo[:, None] + inc, (p + 1) << 16) - np.maximum(lo[:, None], p << 16), 0, None)
    assert not np.any(w[p >= limit]), 'a box reaches outside the picture'
    return np.minimum(p, limit - 1), w


def scaled(pic, zoom, inv, src_x, src_y, w, h):
    """The view pixels (h x w RGB565) that the scaler computes."""
    px, wx = _boxes(src_x, inv, w, pic.w)
    py, wy = _boxes(src_y, inv, h, pic.h)
    rows = np.unique(py)
    sums = (pic.chans[rows][:, px, :].astype(np.int64) * wx[None, :, :, None]).sum(axis=2)
    if pic.kind == '565':
        # row averages in quarter steps, the mean in eighths, rounded once
        row_buf = (4 * zoom * sums) >> 32
        acc = (row_buf[np.searchsorted(rows, py)] * wy[:, :, None, None]).sum(axis=1)
        c = (((2 * zoom * acc) >> 32) + 5) >> 3
        r, g, b = c[..., 0], c[..., 1], c[..., 2]
        return (r << 11 | g << 5 | b).astype(np.uint16)
    row_buf = ((zoom * sums) >> 32) & 0xFF
    acc = (row_buf[np.searchsorted(rows, py)] * wy[:, :, None, None]).sum(axis=1)
    if pic.kind == 'rgba':
        a = ((zoom * acc[..., 3]) >> 32) & 0xFF
        m = ((zoom * (a * 0x10000 // 255)) >> 16) & 0xFFFFFFFF
        c = ((m[..., None] * acc[..., :3]) >> 32) & 0xFF
    else:
        c = ((zoom * acc) >> 32) & 0xFF
    r, g, b = c[..., 0], c[..., 1], c[..., 2]
    return ((r >> 3) << 11 | (g >> 2) << 5 | b >> 3).astype(np.uint16)


def fit_zoom(pic, rotation=0, outside=False):
    """The fit zoom the viewer applies: the first zoom at which the picture
    is as wide as the view or as tall (rounded up), the smaller of the two
    to fit inside, the larger to cover; then clamped to the zoom range."""
    vw, vh = (W, H) if rotation % 2 == 0 else (H, W)
    zx, zy = -(-(vw << 16) // pic.w), -(-(vh << 16) // pic.h)
    return min(max(max(zx, zy) if outside else min(zx, zy), 655), ZOOM_MAX)


def inverse(zoom):
    return 0x4000 if zoom >= ZOOM_MAX else (1 << 32) // zoom


def shown(pic, zoom, pan=(0, 0), rotation=0):
    """The whole screen for `pic` at `zoom`, the shown part's top-left at
    `pan` (in range), turned `rotation` quarter turns clockwise and centred
    on black; and the rectangle it takes on the screen."""
    inv = inverse(zoom)
    sw, sh = (pic.w * zoom) >> 16, (pic.h * zoom) >> 16
    vw, vh = (W, H) if rotation % 2 == 0 else (H, W)
    w, h = min(sw, vw), min(sh, vh)
    assert 0 <= pan[0] <= sw - w and 0 <= pan[1] <= sh - h, 'pan out of range'
    part = scaled(pic, zoom, inv, pan[0] * inv, pan[1] * inv, w, h)
    turned = np.rot90(part, -rotation)
    th, tw = turned.shape
    x, y = (W - tw) // 2, (H - th) // 2
    screen = np.zeros((H, W), np.uint16)
    screen[y:y + th, x:x + tw] = turned
    return screen, (x, y, tw, th)


def corner_with(shot, rect, value):
    """Which corner of rect on the screen shows value ('top-left', ...)."""
    x, y, w, h = rect
    corners = {'top-left': (x, y), 'top-right': (x + w - 1, y),
               'bottom-left': (x, y + h - 1), 'bottom-right': (x + w - 1, y + h - 1)}
    return [name for name, (cx, cy) in corners.items() if shot[cy, cx] == value]


# ------------------------------------------------------------- fixtures ----

def rgb_to_565_chans(rgb):
    a = rgb.astype(np.int64)
    return np.dstack([a[..., 0] >> 3, a[..., 1] >> 2, a[..., 2] >> 3])


def as_held(path, rgb, kind='rgb8'):
    """A PNG or a GIF is held as 5-6-5, cut from its 8-bit channels; others as read."""
    if path.endswith(('.png', '.gif')):
        return Picture(path, rgb_to_565_chans(rgb), '565')
    return Picture(path, rgb.astype(np.int64), kind)


def save_rgb(path, rgb):
    """PNG (RGB bytes), BMP and TGA (BGR bytes) through PIL: 3 bytes a pixel."""
    Image.fromarray(rgb, 'RGB').save(path)
    return as_held(path, rgb)


def over_black(rgba):
    """Each channel times alpha / 255, rounded down, as the decoder lays it."""
    a = rgba.astype(np.int64)
    f = a[..., 3] * 257 + (a[..., 3] == 255)
    return (a[..., :3] * f[..., None]) >> 16


def save_rgba(path, rgba):
    Image.fromarray(rgba, 'RGBA').save(path)
    return Picture(path, rgb_to_565_chans(over_black(rgba)), '565')


def save_palette(path, rgb):
    """A palette picture (PNG or GIF): one index a pixel, exact colours."""
    colours, index = np.unique(rgb.reshape(-1, 3), axis=0, return_inverse=True)
    assert len(colours) <= 256
    im = Image.fromarray(index.reshape(rgb.shape[:2]).astype(np.uint8), 'P')
    im.putpalette(colours.astype(np.uint8).tobytes())
    im.save(path)
    return as_held(path, rgb)


def save_bmp16(path, rgb, bits565):
    """A 16-bit BMP: 5-6-5 with its masks (BI_BITFIELDS), or 5-5-5, the
    format's default without masks (BI_RGB)."""
    a = rgb.astype(np.uint32)
    if bits565:
        words, masks, compression = (a[..., 0] >> 3) << 11 | (a[..., 1] >> 2) << 5 | a[..., 2] >> 3, \
            struct.pack('<3I', 0xF800, 0x07E0, 0x001F), 3
        chans = rgb_to_565_chans(rgb)
    else:
        words, masks, compression = (a[..., 0] >> 3) << 10 | (a[..., 1] >> 3) << 5 | a[..., 2] >> 3, b'', 0
        # green widened to 6 bits by a shift: its 31 becomes 62
        chans = np.dstack([a[..., 0] >> 3, (a[..., 1] >> 3) << 1, a[..., 2] >> 3]).astype(np.int64)
    h, w = words.shape
    row = w * 2 + (-w * 2) % 4
    data = b''.join(words[y].astype('<u2').tobytes().ljust(row, b'\0') for y in range(h - 1, -1, -1))
    offset = 14 + 40 + len(masks)
    header = struct.pack('<2sIHHI', b'BM', offset + len(data), 0, 0, offset)
    info = struct.pack('<IiiHHIIiiII', 40, w, h, 1, 16, compression, len(data), 2835, 2835, 0, 0)
    with open(path, 'wb') as f:
        f.write(header + info + masks + data)
    return Picture(path, chans, '565')


def save_bmp32(path, rgb):
    """A 32-bit BI_RGB BMP: B, G, R and a fourth byte of 0, which SDL_image
    reads as alpha 0 everywhere. Shown opaque."""
    h, w = rgb.shape[:2]
    bgrx = np.zeros((h, w, 4), np.uint8)
    bgrx[..., :3] = rgb[..., ::-1]
    data = bgrx[::-1].tobytes()
    header = struct.pack('<2sIHHI', b'BM', 54 + len(data), 0, 0, 54)
    info = struct.pack('<IiiHHIIiiII', 40, w, h, 1, 32, 0, len(data), 2835, 2835, 0, 0)
    with open(path, 'wb') as f:
        f.write(header + info + data)
    return Picture(path, opaque(rgb), 'rgba')


def save_xpm(path, rgb):
    """An XPM; with more than 256 colours SDL_image gives it 4 bytes a pixel
    without alpha. Shown opaque."""
    colours, index = np.unique(rgb.reshape(-1, 3), axis=0, return_inverse=True)
    chars = 'abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ'
    assert len(colours) <= len(chars) ** 2
    codes = [chars[i // len(chars)] + chars[i % len(chars)] for i in range(len(colours))]
    h, w = rgb.shape[:2]
    lines = ['"%d %d %d 2"' % (w, h, len(colours))]
    lines += ['"%s c #%02X%02X%02X"' % (codes[i], *c) for i, c in enumerate(colours)]
    index = index.reshape(h, w)
    lines += ['"%s"' % ''.join(codes[i] for i in row) for row in index]
    with open(path, 'w') as f:
        f.write('/* XPM */\nstatic char *p[] = {\n' + ',\n'.join(lines) + '};\n')
    return Picture(path, opaque(rgb), 'rgba')


def opaque(rgb):
    a = np.full(rgb.shape[:2] + (4,), 255, np.int64)
    a[..., :3] = rgb
    return a


def grey_565_chans(grey):
    g = grey.astype(np.int64)
    return np.dstack([g >> 3, g >> 2, g >> 3])


def save_grey_trns(path, grey, transparent):
    """A grey PNG with one grey transparent (a tRNS chunk): SDL_image gives
    it as grey and alpha bytes, shown as the grey itself."""
    Image.fromarray(grey, 'L').save(path, transparency=int(transparent))
    return Picture(path, grey_565_chans(grey), '565')


def png_chunk(kind, data):
    return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))


def save_grey_trns_bits(path, depth):
    """A 32x32 grey PNG at 4 or 16 bits with its brightest grey transparent
    (a tRNS chunk): every 4-bit grey occurs; the 16-bit greys vary in both
    bytes, with a transparent border. As the grey values PIL decodes
    (16-bit ones cut to 8 bits, as SDL_image does)."""
    y, x = np.mgrid[0:32, 0:32]
    if depth == 4:
        v = (x + 3 * y) % 16
        rows = [(r[0::2] << 4 | r[1::2]).astype(np.uint8).tobytes() for r in v]
    else:
        edge = (x == 0) | (y == 0) | (x == 31) | (y == 31)
        v = np.where(edge, 0xFFFF, (x * 0x0801 + y * 0x0743) & 0xFFFF)
        rows = [r.astype('>u2').tobytes() for r in v]
    pixels = zlib.compress(b''.join(b'\0' + r for r in rows))
    with open(path, 'wb') as f:
        f.write(b'\x89PNG\r\n\x1a\n' + png_chunk(b'IHDR', struct.pack('>IIBBBBB', 32, 32, depth, 0, 0, 0, 0)) +
                png_chunk(b'tRNS', struct.pack('>H', (1 << depth) - 1)) + png_chunk(b'IDAT', pixels) +
                png_chunk(b'IEND', b''))
    a = np.asarray(Image.open(path))
    grey = (a >> 8 if a.dtype != np.uint8 else a).astype(np.uint8)
    return Picture(path, grey_565_chans(grey), '565')


def save_jpeg(path, rgb):
    """A JPEG becomes 5-6-5 through the display format. PIL and SDL_image
    decode with the same libjpeg, and SDL's conversion keeps the top 5/6/5
    bits, so the decoded pixels cut to 5/6/5 are what the scaler reads."""
    Image.fromarray(rgb, 'RGB').save(path, quality=90)
    decoded = np.asarray(Image.open(path).convert('RGB'))
    return Picture(path, rgb_to_565_chans(decoded), '565')


def marked(w=100, h=50):
    """White, with a red 11x7 block at the top-left corner (wider than tall,
    so a mirror or a transposition shows), a green one top right, a blue
    one bottom left; odd sizes, so that no edge falls between the pixel
    pairs that the turns copy together."""
    a = np.full((h, w, 3), 255, np.uint8)
    a[:7, :11] = RED
    a[:5, -5:] = GREEN
    a[-5:, :5] = BLUE
    return a


def noise(w, h, seed=1):
    """Every window of it is unlike every other: a pan off by one shows."""
    return np.random.default_rng(seed).integers(0, 256, (h, w, 3), np.uint8)


def checker_and_patches(alpha=False):
    """640x480 (fitted at exactly 50%): the left half a 1-pixel black and
    white checker, the right half four solid patches. With alpha: white at
    alpha 128 in place of red, green at 128, blue transparent."""
    y, x = np.mgrid[0:480, 0:640]
    a = np.zeros((480, 640, 4), np.uint8)
    a[..., 3] = 255
    a[((x + y) % 2 == 1) & (x < 320), :3] = 255
    a[:240, 320:480, :3] = RED
    a[:240, 480:, :3] = GREEN
    a[240:, 320:480, :3] = BLUE
    a[240:, 480:, :3] = (200, 100, 50)
    if alpha:
        a[:240, 320:480] = (255, 255, 255, 128)
        a[:240, 480:, 3] = 128
        a[240:, 320:480, 3] = 0
        return a
    return a[..., :3].copy()


# ---------------------------------------------------------------- tests ----

class PictureTests:
    profile = None

    # -- commands, per profile

    def press(self, app, command):
        raise NotImplementedError

    def hold(self, app, *directions):
        raise NotImplementedError

    def release(self, app, *directions):
        raise NotImplementedError

    def launch(self, pic_path, prefs=None):
        if prefs is not None:
            write_prefs(self.tmp, prefs)
        return self.start(self.profile, [pic_path], **self.start_args())

    def start_args(self):
        return {}

    def pics(self):
        d = os.path.join(self.tmp, 'pics')
        os.makedirs(d, exist_ok=True)
        return d

    def expect(self, app, screen, rows=LABEL_FREE_ROWS, timeout=10.0):
        return app.wait_for(screen_is(screen, rows), timeout=timeout)

    def command(self, app, command, screen):
        """Gives a command and waits for its screen (a zoom or turn pressed
        while the loader is busy acts once the picture is in)."""
        return self.press_until(app, lambda: self.press(app, command), screen_is(screen, LABEL_FREE_ROWS))

    def finish(self, app):
        self.assertQuits(app)

    # -- centring and turning

    def test_turns_at_100_percent(self):
        """The 100x50 shown part at each rotation, turned either way: at
        (110,95), or (135,70) as 50x100, the red mark in the corner the
        turn takes it to, black all around."""
        pic = save_rgb(os.path.join(self.pics(), 'm.png'), marked())
        app = self.launch(pic.path, PREFS_100)
        steps = [(None, 0, (110, 95, 100, 50), 'top-left'),
                 ('cw', 1, (135, 70, 50, 100), 'top-right'),
                 ('cw', 2, (110, 95, 100, 50), 'bottom-right'),
                 ('cw', 3, (135, 70, 50, 100), 'bottom-left'),
                 ('cw', 0, (110, 95, 100, 50), 'top-left'),
                 ('ccw', 3, (135, 70, 50, 100), 'bottom-left'),
                 ('ccw', 2, (110, 95, 100, 50), 'bottom-right'),
                 ('ccw', 1, (135, 70, 50, 100), 'top-right'),
                 ('ccw', 0, (110, 95, 100, 50), 'top-left')]
        for command, rotation, rect, corner in steps:
            with self.subTest(command=command, rotation=rotation):
                screen, where = shown(pic, 0x10000, rotation=rotation)
                self.assertEqual(where, rect)
                if command:
                    shot = self.command(app, command, screen)
                else:
                    shot = self.expect(app, screen)
                self.assertEqual(corner_with(shot, rect, 0xF800), [corner])
        # No zoom label (the zoom never changed); once the name label has
        # gone, the whole screen is the picture on black.
        self.expect(app, screen, rows=None)
        self.finish(app)

    def test_turns_fit_inside(self):
        """With auto-fit on, a turn fits the picture to the turned view, and
        the fit fills the view's limiting side: 100x50 is 320x160 at zoom
        209716 (3.2 rounded up), and turned 240x120 at zoom 157287, shown
        120x240 at (100,0); no column or row of the view is left black."""
        pic = save_rgb(os.path.join(self.pics(), 'm.png'), marked())
        app = self.launch(pic.path)
        for command, rotation, zoom, rect, corner in [
                (None, 0, 209716, (0, 40, 320, 160), 'top-left'),
                ('cw', 1, 157287, (100, 0, 120, 240), 'top-right'),
                ('ccw', 0, 209716, (0, 40, 320, 160), 'top-left'),
                ('ccw', 3, 157287, (100, 0, 120, 240), 'bottom-left')]:
            with self.subTest(command=command, rotation=rotation):
                self.assertEqual(fit_zoom(pic, rotation), zoom)
                screen, where = shown(pic, zoom, rotation=rotation)
                self.assertEqual(where, rect)
                shot = self.command(app, command, screen) if command else self.expect(app, screen)
                self.assertEqual(corner_with(shot, rect, 0xF800), [corner])
        self.finish(app)

    def test_fits_fill_the_view(self):
        """Pictures whose fit used to fall a pixel short of the view:
        100x75 (as 4000x3000) fills the whole screen, 192x108 (as 1920x1080)
        is 320x180 from the left edge to the right, 602x339 (as 6028x3391)
        turned is 135x240 from the top to the bottom, and fit outside covers
        the screen, also turned by auto-rotate. Read back exactly."""
        d = self.pics()
        cases = [
            # size, prefs, rotation, shown rect (stated by hand)
            ((100, 75), PREFS_FIT_INSIDE, 0, (0, 0, 320, 240)),
            ((192, 108), PREFS_FIT_INSIDE, 0, (0, 30, 320, 180)),
            ((602, 339), PREFS_FIT_INSIDE, 1, (92, 0, 135, 240)),
            ((192, 108), PREFS_FIT_OUTSIDE, 0, (0, 0, 320, 240)),
            ((108, 192), PREFS_FIT_OUTSIDE_AUTO_ROTATE, 3, (0, 0, 320, 240)),
        ]
        for size, prefs, rotation, rect in cases:
            with self.subTest(size=size, prefs=prefs, rotation=rotation):
                pic = save_rgb(os.path.join(d, '%dx%d.png' % size), noise(*size, seed=size[0]))
                outside = prefs[0] == 1
                screen, where = shown(pic, fit_zoom(pic, 0, outside))
                turned, turned_where = shown(pic, fit_zoom(pic, rotation, outside), rotation=rotation)
                self.assertEqual(turned_where, rect)
                app = self.launch(pic.path, prefs)
                try:
                    if rotation == 1:
                        self.expect(app, screen)
                        self.command(app, 'cw', turned)
                    else:
                        self.expect(app, turned)
                    self.finish(app)
                finally:
                    app.kill()

    # -- zoom

    def zoom_label_chars(self, shot):
        """How many characters the bottom right label spans (white text
        right-aligned 2 pixels from the edge), or 0 when there is none."""
        xs = np.nonzero(np.any(shot[230:238, :] == 0xFFFF, axis=0))[0]
        return 0 if not len(xs) else (W - 2 - xs.min() + 7) // 8

    def test_zoom_steps(self):
        """100% in once: 125x62 centred at (97,89), label "100x50 125%";
        out once: zoom 0xFFFF, 99x49 at (110,95), labelled 100%; out again:
        0xCCCB, 79x39 at (120,100), "100x50 80%"."""
        pic = save_rgb(os.path.join(self.pics(), 'm.png'), marked())
        app = self.launch(pic.path, PREFS_100)
        self.expect(app, shown(pic, 0x10000)[0])
        for command, zoom, rect, label in [('zoom_in', 0x14000, (97, 89, 125, 62), '100x50 125%'),
                                           ('zoom_out', 0xFFFF, (110, 95, 99, 49), '100x50 100%'),
                                           ('zoom_out', 0xCCCB, (120, 100, 79, 39), '100x50 80%')]:
            with self.subTest(command=command, zoom=hex(zoom)):
                screen, where = shown(pic, zoom)
                self.assertEqual(where, rect)
                shot = self.command(app, command, screen)
                self.assertEqual(self.zoom_label_chars(shot), len(label))
                # the label is timed: gone a second after it first showed
                self.expect(app, screen, rows=(LABEL_FREE_ROWS[0], H))
        self.finish(app)

    def test_fit_clamped_to_400_percent(self):
        """A 2x2 checker fits at 120x and shows at 400%: 8x8 of 4x4
        blocks at (156,116). Zooming in stays there; one step out (zoom
        0x33330, 6x6 at (157,117)) blends the seams."""
        rgb = np.array([[WHITE_8, RED], [BLUE, WHITE_8]], np.uint8)
        pic = save_rgb(os.path.join(self.pics(), 'c.png'), rgb)
        app = self.launch(pic.path)
        screen, where = shown(pic, ZOOM_MAX)
        self.assertEqual(where, (156, 116, 8, 8))
        self.assertEqual(screen[116:124:4, 156:164:4].tolist(), [[0xFFFF, 0xF800], [0x001F, 0xFFFF]])
        self.assertTrue(np.all(screen[116:120, 160:164] == 0xF800))
        self.expect(app, screen)
        self.press(app, 'zoom_in')
        hold_steady(app, screen_is(screen, LABEL_FREE_ROWS), 0.2)
        screen, where = shown(pic, 0x33330)
        self.assertEqual(where, (157, 117, 6, 6))
        self.command(app, 'zoom_out', screen)
        self.finish(app)

    # -- panning

    def test_pan_to_the_bounds(self):
        """An 800x600 picture at 100%: held right, then down, it stops with
        its right and bottom edges at the screen's; turned clockwise the
        pan comes back into range, and the held directions follow the
        display (right goes to the picture's top, down to its right edge)."""
        pic = save_rgb(os.path.join(self.pics(), 'n.png'), noise(800, 600))
        app = self.launch(pic.path, PREFS_100)
        self.expect(app, shown(pic, 0x10000)[0])
        for direction, rotation, pan in [(None, 0, (0, 0)),
                                         ('right', 0, (480, 0)),
                                         ('down', 0, (480, 360)),
                                         ('cw', 1, (520, 280)),   # centre (640,480) kept, y held to 280
                                         ('right', 1, (520, 0)),
                                         ('up', 1, (0, 0)),
                                         ('down', 1, (560, 0))]:
            with self.subTest(direction=direction, pan=pan):
                screen = shown(pic, 0x10000, pan, rotation)[0]
                if direction is None:
                    self.expect(app, screen)
                elif direction == 'cw':
                    self.command(app, 'cw', screen)
                else:
                    self.hold(app, direction)
                    try:
                        self.expect(app, screen)
                        hold_steady(app, screen_is(screen, LABEL_FREE_ROWS), 0.25)
                    finally:
                        self.release(app, direction)
        self.finish(app)

    # -- auto-rotate

    def test_auto_rotate_portrait(self):
        """With auto-rotate on, a portrait picture shows a quarter turn
        counter-clockwise (its top at the left edge), a landscape one as it
        is; a turn made by the user is not kept for the next picture."""
        d = self.pics()
        tall = marked(30, 80)
        tall[:4, 11:] = GREEN          # a green top edge, right of the red mark
        p = save_rgb(os.path.join(d, 'p.png'), tall)
        q = save_rgb(os.path.join(d, 'q.png'), marked(80, 30))
        app = self.launch(p.path, PREFS_AUTO_ROTATE)
        portrait, rect = shown(p, ZOOM_MAX, rotation=3)   # 120x320 in the turned view
        self.assertEqual(rect, (0, 60, 320, 120))
        shot = self.expect(app, portrait)
        self.assertTrue(np.all(shot[60:180, 0] != 0xFFFF), 'the top edge is not at the left')
        self.assertEqual(corner_with(shot, rect, 0xF800), ['bottom-left'])
        landscape = shown(q, ZOOM_MAX)[0]
        self.command(app, 'next', landscape)
        self.command(app, 'cw', shown(q, 0x30000, rotation=1)[0])   # turned, 80 fits 240 at 3x
        self.command(app, 'prev', portrait)
        self.finish(app)

    # -- depths

    def test_depths(self):
        """The checker and patches at exactly 50% in every source layout:
        each 2x2 box of the checker averages to 127 grey (0x7BEF; 0x8410 from
        5-6-5, which rounds, and PNGs are held in it), the
        patches keep their colours as far as the format stores them. Then
        one step in (62.5%, boxes of 1.6 pixels, shown from (40,30))."""
        d = self.pics()
        rgb, rgba = checker_and_patches(), checker_and_patches(alpha=True)
        cases = [
            # (maker, file, hand-stated values at (80,60) checker, (200,60), (280,60), (200,180), (280,180))
            # a PNG or a GIF is held as 5-6-5, whose mean of the checker rounds up
            (save_palette, 'pal.png', (0x8410, 0xF800, 0x07E0, 0x001F, 0xCB26)),
            (save_palette, 'pal.gif', (0x8410, 0xF800, 0x07E0, 0x001F, 0xCB26)),
            (save_rgb, 'rgb.png', (0x8410, 0xF800, 0x07E0, 0x001F, 0xCB26)),
            (save_rgb, 'bgr.bmp', (0x7BEF, 0xF800, 0x07E0, 0x001F, 0xCB26)),
            (save_rgb, 'bgr.tga', (0x7BEF, 0xF800, 0x07E0, 0x001F, 0xCB26)),
            # 5-6-5 rounds the checker's mean (15.5, 31.5, 15.5) up, where 8 bits truncate 127.5
            (lambda p, a: save_bmp16(p, a, True), '565.bmp', (0x8410, 0xF800, 0x07E0, 0x001F, 0xCB26)),
            # 5-5-5: green keeps 5 bits (widened: 31 -> 62, 100 -> 96)
            (lambda p, a: save_bmp16(p, a, False), '555.bmp', (0x83F0, 0xF800, 0x07C0, 0x001F, 0xCB06)),
            # alpha: white at 128 is 127 grey (0x7BEF), green at 128 0x03E0, blue at 0 black
            (save_rgba, 'rgba.png', (0x8410, 0x7BEF, 0x03E0, 0x0000, 0xCB26)),
        ]
        spots = [(80, 60), (200, 60), (280, 60), (200, 180), (280, 180)]
        for maker, name, values in cases:
            with self.subTest(name):
                pic = maker(os.path.join(d, name), rgba if name.endswith('rgba.png') else rgb)
                screen, rect = shown(pic, 0x8000)
                self.assertEqual(rect, (0, 0, W, H))
                self.assertEqual(tuple(int(screen[y, x]) for x, y in spots), values)
                app = self.launch(pic.path)
                try:
                    self.expect(app, screen)
                    self.command(app, 'zoom_in', shown(pic, 0xA000, (40, 30))[0])
                    self.finish(app)
                finally:
                    app.kill()   # a failed case leaves no window over the next one

    def test_jpeg_through_the_display_format(self):
        """A JPEG arrives as 5-6-5 (2 bytes): at 100% every pixel is the
        decoded one cut to 5/6/5 bits; one step in (125%) blends them,
        rounded to the nearest 5/6/5 value."""
        pic = save_jpeg(os.path.join(self.pics(), 'j.jpg'), np.ascontiguousarray(noise(160, 120, 2) // 2 + 64))
        app = self.launch(pic.path, PREFS_100)
        self.expect(app, shown(pic, 0x10000)[0])
        self.command(app, 'zoom_in', shown(pic, 0x14000)[0])
        self.finish(app)

    def test_photos_fitted_as_they_decode(self):
        """A JPEG larger than the view, named on the command line, is
        fitted by the loader as its rows come in: exactly the fit of the
        whole picture, landscape and standing (turned by auto-rotate). The
        next one, a step away, is fitted the same way."""
        d = self.pics()
        wide = save_jpeg(os.path.join(d, 'a.jpg'), noise(800, 600, 3))
        tall = save_jpeg(os.path.join(d, 'b.jpg'), noise(450, 700, 4))
        app = self.launch(wide.path, PREFS_AUTO_ROTATE)
        self.expect(app, shown(wide, fit_zoom(wide))[0])
        self.command(app, 'next', shown(tall, fit_zoom(tall, 3), rotation=3)[0])
        self.finish(app)

    def test_opaque_and_grey_pictures(self):
        """Pictures whose alpha says nothing show their colours, not black: a
        32-bit BMP (alpha 0 everywhere) and an XPM of 300 colours (no alpha).
        Grey PNGs with a transparent grey show their greys, not false
        colours: at 8, 4 and 16 bits. Fitted, exactly."""
        d = self.pics()
        rng = np.random.default_rng(9)
        grey = rng.integers(0, 256, (30, 40), np.uint8)
        cases = [
            lambda: save_bmp32(os.path.join(d, 'x.bmp'), noise(50, 30, 3)),
            lambda: save_xpm(os.path.join(d, 'x.xpm'), noise(20, 15, 4)),
            lambda: save_grey_trns(os.path.join(d, 'g.png'), grey, grey[0, 0]),
            lambda: save_grey_trns_bits(os.path.join(d, 'g4.png'), 4),
            lambda: save_grey_trns_bits(os.path.join(d, 'g16.png'), 16),
        ]
        for make in cases:
            pic = make()
            with self.subTest(os.path.basename(pic.path)):
                screen, rect = shown(pic, fit_zoom(pic))
                app = self.launch(pic.path, PREFS_FIT_INSIDE)
                try:
                    shot = self.expect(app, screen)
                    x, y, w, h = rect
                    self.assertGreater(len(np.unique(shot[max(y, 11):min(y + h, 229), x:x + w])), 8)
                    self.finish(app)
                finally:
                    app.kill()

    def test_flat_jpeg_keeps_its_colour(self):
        """A flat rgb(181,190,222) JPEG is 0xB5FB through the display format,
        and stays exactly that fitted in (100x75 at 3.2) and out (500x375
        at 0.64), and one zoom step out from there."""
        for size in [(100, 75), (500, 375)]:
            with self.subTest(size=size):
                pic = save_jpeg(os.path.join(self.pics(), 'flat%d.jpg' % size[0]),
                                np.full((size[1], size[0], 3), (181, 190, 222), np.uint8))
                screen = shown(pic, fit_zoom(pic))[0]
                self.assertTrue(np.all(screen == 0xB5FB))
                out, (x, y, w, h) = shown(pic, (fit_zoom(pic) * 0xCCCC) >> 16)
                self.assertTrue(np.all(out[y:y + h, x:x + w] == 0xB5FB))
                app = self.launch(pic.path, PREFS_FIT_INSIDE)
                try:
                    self.expect(app, screen)
                    self.command(app, 'zoom_out', out)
                    self.finish(app)
                finally:
                    app.kill()


class Keys(PictureTests, Case):
    profile = 'keys'
    ARROWS = {'up': 'Up', 'right': 'Right', 'down': 'Down', 'left': 'Left'}

    def press(self, app, command):
        app.key(self.k('viewer', command))

    def hold(self, app, *directions):
        app.keydown(*[self.ARROWS[d] for d in directions])

    def release(self, app, *directions):
        app.keyup(*[self.ARROWS[d] for d in directions])

    def test_too_big_to_hold_whole_at_100_percent(self):
        """A PNG of 9.6 MB whole, in 7 MB (GLINTBOX_MEMORY_MB=14), named at
        100%: held reduced, the screen settles on its own pixels with no key,
        and held right to its edge, on its own pixels there, from the bands
        the frames ask for on the way."""
        pic = save_rgb(os.path.join(self.pics(), 'big.png'), noise(2400, 2000))
        write_prefs(self.tmp, PREFS_100)
        app = self.start('keys', [pic.path], env={'GLINTBOX_MEMORY_MB': '14'})
        self.expect(app, shown(pic, 0x10000)[0], timeout=10)
        self.hold(app, 'right')
        try:
            self.expect(app, shown(pic, 0x10000, (2400 - W, 0))[0], timeout=10)
        finally:
            self.release(app, 'right')
        self.finish(app)


class Joy(PictureTests, Case):
    """Commands and directions from the joystick's buttons."""
    profile = 'joy'
    STICK = {'up': 0, 'right': 6, 'down': 4, 'left': 2}

    def setUp(self):
        super().setUp()
        self.js = self.joystick()

    def start_args(self):
        return {'env': self.js.env()}

    def press(self, app, command):
        self.js.press(PROFILES['joy'].button('viewer', command))

    def hold(self, app, *directions):
        self.js.down(*[self.STICK[d] for d in directions])

    def release(self, app, *directions):
        self.js.up(*[self.STICK[d] for d in directions])

    def finish(self, app):
        self.assertQuits(app)
        self.assertEqual(app.stdout, 'found joystick: fake js\n')
