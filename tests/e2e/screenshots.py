#!/usr/bin/python3
"""screenshots.py PROGRAM DEMO_DIR OUT_DIR: the README's screenshots, taken
from the real program (glintbox-keys) in a private 320x240x16 Xvfb on the
demo pictures (scripts/make-demo-pictures.py):

    viewer.png    a picture just after it shows, with its name and zoom labels
    selector.png  the file selector on the demo folder (as the SD card where
                  a private mount namespace is permitted, else as "demo/")
    grid.png      the same with thumbnails on: the selector's grid
    menu.png      the options menu over a picture
    about.png     the about banner, while Left and Right are held
    no_card.png   the file selector with no card in (only where a private
                  mount namespace is permitted; elsewhere the old one stays)
    reason.png    a picture too big for the memory, with its reason, under
                  GLINTBOX_MEMORY_MB=64 so that the figure is the same anywhere

Each is saved once the screen shows what it is of, read back exactly."""
import os
import sys
import tempfile
import unittest

import numpy as np

sys.dont_write_bytecode = True   # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import paths  # noqa: E402
from checks import Check, all_pixels  # noqa: E402
from layers import GRID_CELL, GRID_INSET, grid_is, grid_layout, label_is, menu_is, read_text, selector_is  # noqa: E402
from program import NO_CARD, Program  # noqa: E402
from fixtures import write_prefs  # noqa: E402
from screen import BLACK, WHITE, save_png  # noqa: E402
from test_reasons import failed, make_big_bmp  # noqa: E402
from xserver import Xvfb  # noqa: E402

EXTENSIONS = ('.jpg', '.jpeg', '.tif', '.tiff', '.png', '.tga', '.gif', '.bmp', '.pcx', '.pnm', '.ppm',
              '.pgm', '.pbm', '.xpm', '.xcf', '.lbm', '.iff')


def listing(folder):
    """The folder as the selector lists it: "../", folders, then pictures."""
    names = sorted(os.listdir(folder))
    dirs = [n + '/' for n in names if os.path.isdir(os.path.join(folder, n))]
    pics = [n for n in names if os.path.isfile(os.path.join(folder, n)) and n.lower().endswith(EXTENSIONS)]
    return ['../'] + dirs + pics


def fit_label(path):
    """The zoom label of a picture fitted inside 320x240."""
    from PIL import Image
    w, h = Image.open(path).size
    z = min(320 * 65536 // w, 240 * 65536 // h, 0x40000)
    return '%dx%d %s%%' % (w, h, ('%.0f' if z > 6552 else '%.1f') % (100.0 * z / 65536))


def labels_read(name, zoom):
    """Both labels drawn: their white glyph pixels read as the texts."""
    def ok(s):
        return (read_text(s, 320 - 8 * len(name) - 2, 2, len(name), WHITE) == name
                and read_text(s, 320 - 8 * len(zoom) - 2, 230, len(zoom), WHITE) == zoom)
    return Check(ok, 'the labels "%s" and "%s"' % (name, zoom))


def name_label(folder, picture):
    entries = listing(folder)
    pics = [e for e in entries if not e.endswith('/')]
    return '%s %d/%d' % (picture, pics.index(picture) + 1, len(pics))


def picture_labels(demo, pic):
    """The name and fit-zoom labels of a freshly opened demo picture."""
    return labels_read(name_label(demo, pic), fit_label(os.path.join(demo, pic)))


def viewer(x, demo, out, cwd):
    pic = 'lake.jpg'
    app = Program(x, 'keys', [os.path.join(demo, pic)], cwd=cwd)
    try:
        shot = app.wait_for(picture_labels(demo, pic), 5)
        save_png(shot, os.path.join(out, 'viewer.png'))
        return app.quit()
    finally:
        app.kill()


def open_on_demo(x, demo, cwd):
    """The program on the demo folder as the card, else on "demo/", a link
    to it in the working folder; and the selector's title then."""
    try:
        return Program(x, 'keys', [], cwd=cwd, card=demo), '/mnt/sd0/'
    except unittest.SkipTest:
        os.symlink(demo, os.path.join(cwd, 'demo'))
        return Program(x, 'keys', ['demo'], cwd=cwd), 'demo/'


def thumbnails_drawn(entries, first):
    """Every picture cell of the first page holds a picture: more colours
    than a cell still to come (its frame on black) or a failed one has."""
    columns, rows, left = grid_layout((320, 240), 2)
    cw, ch = GRID_CELL
    cells = [i for i in range(min(columns * rows, len(entries))) if i >= first]

    def ok(shot):
        for i in cells:
            x, y = left + i % columns * cw, i // columns * ch
            inner = shot[y + GRID_INSET + 2:y + ch - GRID_INSET - 2, x + GRID_INSET + 2:x + cw - GRID_INSET - 2]
            if len(np.unique(inner)) < 16:
                return False
        return True
    return Check(ok, 'every picture cell drawn')


def selector_face(x, demo, out, cwd, thumbnails):
    """The selector on the demo folder, its cursor on the first picture: the
    list, or with thumbnails on the grid."""
    entries = listing(demo)
    first = next(i for i, e in enumerate(entries) if not e.endswith('/'))
    if thumbnails:
        write_prefs(cwd, b'\x00\x01\x00\x01\x01')
    app, title = open_on_demo(x, demo, cwd)
    shown = (grid_is(entries, first, first) & thumbnails_drawn(entries, first) if thumbnails
             else selector_is(title, entries, first))
    try:
        shot = app.wait_for(shown, 5)
        save_png(shot, os.path.join(out, ('grid' if thumbnails else 'selector') + '.png'))
        return app.quit()
    finally:
        app.kill()


def selector(x, demo, out, cwd):
    return selector_face(x, demo, out, cwd, thumbnails=False)


def grid(x, demo, out, cwd):
    return selector_face(x, demo, out, cwd, thumbnails=True)


def menu(x, demo, out, cwd):
    pic = 'meadow.png'
    app = Program(x, 'keys', [os.path.join(demo, pic)], cwd=cwd)
    try:
        app.wait_for(picture_labels(demo, pic), 5)
        app.key(app.profile.key('viewer', 'menu'))
        shot = app.wait_for(menu_is(2) & picture_labels(demo, pic))
        save_png(shot, os.path.join(out, 'menu.png'))
        return app.quit()
    finally:
        app.kill()


def about(x, demo, out, cwd):
    pic = 'lake.jpg'
    label = picture_labels(demo, pic)
    app = Program(x, 'keys', [os.path.join(demo, pic)], cwd=cwd)
    try:
        app.wait_for(label, 5)
        app.wait_for(~label, 3)                          # the timed labels gone
        app.keydown('Left', 'Right')
        try:
            version = Check(lambda s: read_text(s, 4, 230, 14, WHITE) == 'Glintbox v0.10', 'the about banner')
            shot = app.wait_for(version)
        finally:
            app.keyup('Left', 'Right')
        save_png(shot, os.path.join(out, 'about.png'))
        return app.quit()
    finally:
        app.kill()


def no_card(x, demo, out, cwd):
    try:
        app = Program(x, 'keys', [], cwd=cwd, card=NO_CARD)
    except unittest.SkipTest as e:
        sys.stderr.write('no_card.png not made again: %s\n' % e)
        return 0
    try:
        shot = app.wait_for(selector_is('/mnt/sd0/', ['../'], 0, note='No card found'), 5)
        save_png(shot, os.path.join(out, 'no_card.png'))
        return app.quit()
    finally:
        app.kill()


def reason(x, demo, out, cwd):
    pics = os.path.join(cwd, 'pics')
    os.mkdir(pics)
    # 8000 x 8000 x 3 bytes: 183.1 MB, rounded up.
    poster = make_big_bmp(os.path.join(pics, 'poster.bmp'))
    shown = (failed('Too big for the memory (needs 184 MB)') & label_is('name', 'poster.bmp 1/1', BLACK)
             & all_pixels(BLACK, (0, 11, 320, 208)))       # nothing between the labels
    app = Program(x, 'keys', [poster], cwd=cwd, env={'GLINTBOX_MEMORY_MB': '64'})
    try:
        shot = app.wait_for(shown, 5)
        save_png(shot, os.path.join(out, 'reason.png'))
        return app.quit()
    finally:
        app.kill()


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    exe, demo, out = sys.argv[1:]
    paths.PROGRAMS['keys'] = os.path.abspath(exe)
    demo, out = os.path.abspath(demo), os.path.abspath(out)
    with Xvfb() as x:
        for shoot in (viewer, selector, grid, menu, about, no_card, reason):
            with tempfile.TemporaryDirectory() as cwd:   # no preferences carried over
                status = shoot(x, demo, out, cwd)
            if status != 0:
                sys.exit('%s ended with status %d' % (exe, status))
            print(os.path.join(out, shoot.__name__ + '.png'))


if __name__ == '__main__':
    main()
