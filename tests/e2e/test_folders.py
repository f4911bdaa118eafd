"""Folders as the selector lists them, read back exactly: the line it shows
when there is nothing to pick (no card, an empty folder, one without
pictures) and the same words on the viewer's screen once it is closed, none
of them left beside the menu opened over them; a
folder of more names than the list holds, walked to its end, and a picture
named past its cut; the PNM family listed and shown; names in UTF-8, and
one that is not, in the selector and the name label."""
import os

import numpy as np
from PIL import Image

from checks import screen_is
from fixtures import make_picture, picture_on_black
from harness import Case
from layers import LABEL_FREE_ROWS, MENU_PANEL, label_is, menu_panel, note_is, selector_is
from profiles import PROFILES
from program import NO_CARD, tap_until
from screen import BLACK, WHITE

LIST_NAMES = 10000   # the list holds "../" and this many names


def pnm_pictures(folder):
    """(name, expected screen) for one picture of each PNM kind, 64x48, so
    fitted at 400%: 256x192 at (32, 24)."""
    os.makedirs(folder, exist_ok=True)
    bits = Image.new('1', (64, 48), 1)                # white, its bottom half black
    bits.paste(0, (0, 24, 64, 48))
    grey = Image.new('L', (64, 48), 128)
    red = Image.new('RGB', (64, 48), (255, 0, 0))
    blue = Image.new('RGB', (64, 48), (0, 0, 255))
    out = []
    for name, im, top, bottom in (('a.pbm', bits, WHITE, BLACK), ('b.pgm', grey, 0x8410, 0x8410),
                                  ('c.ppm', red, 0xF800, 0xF800), ('d.pnm', blue, 0x001F, 0x001F)):
        im.save(os.path.join(folder, name), format='PPM')   # P4, P5 and P6 by the mode
        screen = np.zeros((240, 320), np.uint16)
        screen[24:120, 32:288] = top
        screen[120:216, 32:288] = bottom
        out.append((name, screen))
    return out


def menu_alone():
    """The whole screen: the options menu's panel at its start on black."""
    expected = np.zeros((240, 320), np.uint16)
    x, y, w, h = MENU_PANEL
    expected[y:y + h, x:x + w] = menu_panel(2)
    c = screen_is(expected)
    c.what = 'the menu alone on black'
    return c


class FolderTests:
    profile = None

    def test_nothing_to_pick_is_said_in_the_selector_and_on_the_screen(self):
        empty = os.path.join(self.tmp, 'empty')
        os.mkdir(empty)
        plain = os.path.join(self.tmp, 'plain')
        os.makedirs(os.path.join(plain, 'sub'))
        with open(os.path.join(plain, 'notes.txt'), 'w') as f:
            f.write('not a picture\n')
        root = PROFILES[self.profile].default_root
        cases = [('an empty card', empty, ['../'], 'Empty folder'),
                 ('a card without pictures', plain, ['../', 'sub/'], 'No pictures here'),
                 ('no card', NO_CARD, ['../'], 'No card found')]
        for what, card, entries, note in cases:
            with self.subTest(what):
                app = self.start(self.profile, [], card=card)
                app.wait_for(selector_is(root, entries, 0, note=note))
                # Closed with no picture to show: the same words.
                self.press_until(app, self.k('selector', 'close'), note_is(note))
                # The menu over them: the panel on black, nothing of the words beside it.
                self.press_until(app, self.k('viewer', 'menu'), menu_alone())
                self.press_until(app, self.k('menu', 'close'), note_is(note))
                # And open again, the selector says it once more.
                self.press_until(app, self.k('viewer', 'selector'), selector_is(root, entries, 0, note=note))
                self.assertQuits(app)
                self.assertEqual(app.stdout, '')

    def big_folder(self):
        """10,005 pictures: p00000 to p10003 red (links to one file), and
        p10004 green."""
        folder = os.path.join(self.tmp, 'big')
        red = make_picture(os.path.join(self.tmp, 'red.png'), 'red', size=(8, 8))
        names = ['p%05d.png' % i for i in range(10005)]
        os.mkdir(folder)
        for name in names[:-1]:
            os.link(red, os.path.join(folder, name))
        make_picture(os.path.join(folder, names[-1]), 'green', size=(8, 8))
        return folder, names

    def test_a_folder_bigger_than_the_list(self):
        folder, names = self.big_folder()
        title, note = folder + '/', 'List full: 5 left out'
        entries = ['../'] + names[:LIST_NAMES]            # the first in sort order
        app = self.start(self.profile, [folder])
        app.wait_for(selector_is(title, entries, 1, note=note))
        # Ten up from the first picture wraps to ten before the end.
        self.press_until(app, self.k('selector', 'page_up'), selector_is(title, entries, LIST_NAMES - 8, note=note))
        self.press_until(app, self.k('selector', 'top'), selector_is(title, entries, 0, note=note))
        tap_until(app, 'Up', selector_is(title, entries, LIST_NAMES, note=note))
        self.assertQuits(app)

        # The last picture, named on the command line, is shown all the
        # same: in place of the last one kept, so the last of the list.
        app = self.start(self.profile, [os.path.join(folder, names[-1])])
        app.wait_for(picture_on_black('green', rect=(144, 104, 32, 32)))
        entries = ['../'] + names[:LIST_NAMES - 1] + names[-1:]
        self.press_until(app, self.k('viewer', 'selector'), selector_is(title, entries, LIST_NAMES, note=note))
        self.assertQuits(app)

    def test_pnm_family_listed_and_shown(self):
        folder = os.path.join(self.tmp, 'pnm')
        pictures = pnm_pictures(folder)
        app = self.start(self.profile, [folder])
        app.wait_for(selector_is(folder + '/', ['../'] + [n for n, _ in pictures], 1))
        self.press_until(app, self.k('selector', 'pick'), screen_is(pictures[0][1], LABEL_FREE_ROWS))
        for name, screen in pictures[1:]:
            with self.subTest(name):
                self.press_until(app, self.k('viewer', 'next'), screen_is(screen, LABEL_FREE_ROWS))
        self.assertQuits(app)

    def test_names_in_utf8_show_a_glyph_a_character_and_a_bad_byte_a_box(self):
        folder = os.path.join(self.tmp, 'names')
        make_picture(os.path.join(folder, 'caf\u00e9.jpg'), 'blue')
        make_picture(os.path.join(folder, 'x\u20ac.png'), 'green')    # no glyph: one box
        make_picture(os.fsdecode(os.path.join(os.fsencode(folder), b'bad\xff.png')), 'red')
        names = sorted(os.listdir(os.fsencode(folder)))   # the program's order: bytes
        entries = ['../'] + [os.fsdecode(n) for n in names]
        self.assertEqual(entries, ['../', 'bad\udcff.png', 'caf\u00e9.jpg', 'x\u20ac.png'])
        app = self.start(self.profile, [folder])
        app.wait_for(selector_is(folder + '/', entries, 1))
        tap_until(app, 'Down', selector_is(folder + '/', entries, 2))
        self.press_until(app, self.k('selector', 'pick'), picture_on_black('blue'))
        app.wait_for(label_is('name', 'caf\u00e9.jpg 2/3', BLACK))
        for name, colour in (('x\u20ac.png 3/3', 'green'), ('bad\udcff.png 1/3', 'red')):
            with self.subTest(name):
                self.press_until(app, self.k('viewer', 'next'), picture_on_black(colour))
                app.wait_for(label_is('name', name, BLACK))
        self.assertQuits(app)


class Keys(FolderTests, Case):
    profile = 'keys'


class Joy(FolderTests, Case):
    profile = 'joy'
