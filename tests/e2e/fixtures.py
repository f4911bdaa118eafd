"""Pictures and folders the tests make, and what a solid fixture picture
looks like on the screen."""
import os

import numpy as np

from checks import pixel_near, screen_is
from layers import LABEL_FREE_ROWS
from screen import rgb565

# Solid colours survive any area-averaging scale unchanged, so a fitted
# picture shows its colour at the centre of the screen.
FIXTURE_COLOURS = {
    'red': (255, 0, 0), 'green': (0, 255, 0), 'blue': (0, 0, 255), 'yellow': (255, 255, 0),
    'magenta': (255, 0, 255), 'cyan': (0, 255, 255),
}


def make_picture(path, colour, size=(64, 48)):
    """A solid picture; the format follows the extension (.png is 24-bit,
    .rgba.png 32-bit with alpha, .gif/.bmp/.jpg as usual)."""
    from PIL import Image
    rgb = FIXTURE_COLOURS[colour]
    os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
    if path.endswith('.rgba.png'):
        Image.new('RGBA', size, rgb + (255,)).save(path)
    elif path.endswith('.gif'):
        Image.new('RGB', size, rgb).convert('P', palette=Image.ADAPTIVE, colors=4).save(path)
    elif path.endswith(('.jpg', '.jpeg')):
        Image.new('RGB', size, rgb).save(path, quality=95)
    else:
        Image.new('RGB', size, rgb).save(path)
    return path


# The standard folder: entries 0 "../", 1 "sub/", then 2..5 the pictures.
STANDARD_PICTURES = [('a.bmp', 'red'), ('b.gif', 'green'), ('c.jpg', 'blue'), ('d.png', 'yellow')]


def make_standard_folder(root):
    pics = os.path.join(root, 'pics')
    for name, colour in STANDARD_PICTURES:
        make_picture(os.path.join(pics, name), colour)
    make_picture(os.path.join(pics, 'sub', 'e.png'), 'magenta')
    with open(os.path.join(pics, 'notes.txt'), 'w') as f:
        f.write('not a picture\n')
    return pics


def read_bytes(path):
    with open(path, 'rb') as f:
        return f.read()


def write_prefs(cwd, data):
    """glintbox.pref before a start: fit_mode, auto_fit, auto_rotate, reset_to_top."""
    with open(os.path.join(cwd, 'glintbox.pref'), 'wb') as f:
        f.write(data)


def shows_picture(colour, w=320, h=240):
    """A fitted solid fixture picture: its colour at the centre of the view
    (JPEG-coded ones within a few steps)."""
    c = pixel_near(w // 2, h // 2, rgb565(*FIXTURE_COLOURS[colour]))
    c.what = 'the %s picture at the centre' % colour
    return c


def picture_on_black(colour, rect=(32, 24, 256, 192), size=(320, 240)):
    """A solid fixture picture exactly in its colour over `rect`, black
    around it, in the rows clear of labels. A 64x48 one fits at 500%, shown
    at 400%: 256x192 at (32,24). (The JPEG blue decodes as (0,0,254), which
    is still 0x001F.)"""
    x, y, w, h = rect
    expected = np.zeros(size[::-1], np.uint16)
    expected[y:y + h, x:x + w] = rgb565(*FIXTURE_COLOURS[colour])
    c = screen_is(expected, LABEL_FREE_ROWS)
    c.what = 'the %s picture %dx%d at (%d,%d) on black' % (colour, w, h, x, y)
    return c
