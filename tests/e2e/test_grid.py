"""The file selector's grid of thumbnails, driven by real key presses and
read back exactly (but for what the thumbnails themselves show): opened
by the preferences' fifth byte, walked in two dimensions and a page at a
time, a picture opened from it and the grid found again on that picture,
the way back up; switched in the options menu with the cursor's entry kept
and the switch saved; on a bigger display, more cells of the same size."""
import os

from fixtures import FIXTURE_COLOURS, make_picture, shows_picture, write_prefs
from harness import Case
from layers import grid_is, menu_is, selector_is
from program import tap_until

COLOURS = sorted(FIXTURE_COLOURS)
THUMBNAILS_ON = b'\x00\x01\x00\x01\x01'


def grid_folder(root, pictures=13):
    """A folder of sub/ and p00.png, p01.png, ... in the fixture colours by
    turn; returns it and its entries as listed."""
    pics = os.path.join(root, 'pics')
    names = ['p%02d.png' % i for i in range(pictures)]
    for i, name in enumerate(names):
        make_picture(os.path.join(pics, name), COLOURS[i % len(COLOURS)])
    make_picture(os.path.join(pics, 'sub', 'e.png'), 'red')
    return pics, ['../', 'sub/'] + names


class GridTests:
    profile = None

    def test_walks_the_grid_opens_a_picture_and_comes_back_to_it(self):
        pics, entries = grid_folder(self.tmp)   # 15 entries: pages of 12 in rows of 4
        write_prefs(self.tmp, THUMBNAILS_ON)
        app = self.start(self.profile, [pics])
        app.wait_for(grid_is(entries, 2, 2))    # on the first picture
        for key, want in (('Right', 3), ('Down', 7), (self.k('selector', 'page_down'), 14),
                          ('Up', 10), ('Left', 9)):
            with self.subTest(key=key):
                self.press_until(app, key, grid_is(entries, want, 2))
        self.press_until(app, self.k('selector', 'pick'), shows_picture(COLOURS[7 % len(COLOURS)]))
        self.press_until(app, self.k('viewer', 'selector'), grid_is(entries, 9, 2))
        # "../" and up: the cursor on the folder left.
        self.press_until(app, self.k('selector', 'top'), grid_is(entries, 0, 2))
        self.press_until(app, self.k('selector', 'pick'),
                         grid_is(['../', 'pics/'], 1, 2, notes=['No pictures here']))
        self.assertQuits(app)
        self.assertPrefs(self.tmp, '00 01 00 01 01')

    def test_the_menu_switches_the_face_keeping_the_cursors_entry(self):
        pics, entries = grid_folder(self.tmp, pictures=4)
        app = self.start(self.profile, [pics])
        app.wait_for(selector_is(pics + '/', entries, 2))   # no file: the list
        self.press_until(app, 'Down', selector_is(pics + '/', entries, 3))
        self.press_until(app, self.k('selector', 'menu'), menu_is(2))
        tap_until(app, 'Down', menu_is(8))
        self.press_until(app, self.k('menu', 'activate'), menu_is(8, thumbnails=1))
        tap_until(app, 'Down', menu_is(11, thumbnails=1))
        self.press_until(app, self.k('menu', 'activate'), grid_is(entries, 3, 2))   # "Browse..."
        self.assertQuits(app)
        self.assertPrefs(self.tmp, '00 01 00 01 01')

        # The next run opens the grid; switched off, the list again.
        app = self.start(self.profile, [pics])
        app.wait_for(grid_is(entries, 2, 2))
        self.press_until(app, self.k('selector', 'menu'), menu_is(2, thumbnails=1))
        tap_until(app, 'Down', menu_is(8, thumbnails=1))
        self.press_until(app, self.k('menu', 'activate'), menu_is(8))
        tap_until(app, 'Down', menu_is(11))
        self.press_until(app, self.k('menu', 'activate'), selector_is(pics + '/', entries, 2))
        self.assertQuits(app)
        self.assertPrefs(self.tmp, '00 01 00 01 00')

    def test_an_empty_folder_is_its_way_back_and_its_note(self):
        empty = os.path.join(self.tmp, 'empty')
        os.mkdir(empty)
        write_prefs(self.tmp, THUMBNAILS_ON)
        app = self.start(self.profile, [empty])
        app.wait_for(grid_is(['../'], 0, 1, notes=['Empty folder']))
        self.press_until(app, self.k('selector', 'pick'),
                         grid_is(['../', 'empty/'], 1, 2, notes=['No pictures here']))
        self.assertQuits(app)


class Keys(GridTests, Case):
    profile = 'keys'


class Joy(GridTests, Case):
    profile = 'joy'

    def test_the_stick_moves_in_two_dimensions(self):
        pics, entries = grid_folder(self.tmp)
        write_prefs(self.tmp, THUMBNAILS_ON)
        js = self.joystick()
        app = self.start('joy', [pics], env=js.env())
        app.wait_for(grid_is(entries, 2, 2))
        # Buttons 0 to 7 run counter-clockwise from up.
        for button, want in ((6, 3), (4, 7), (2, 6), (0, 2)):
            with self.subTest(button=button):
                self.press_until(app, lambda: js.press(button), grid_is(entries, want, 2))
        self.assertQuits(app)


class KeysBigDisplay(Case):
    """glintbox-keys takes the display's own size: the grid fills it."""
    profile = 'keys'
    screen = (640, 480, 16)

    def test_a_bigger_display_has_more_cells_of_the_same_size(self):
        pics, entries = grid_folder(self.tmp, pictures=20)
        write_prefs(self.tmp, THUMBNAILS_ON)
        app = self.start('keys', [pics])
        app.wait_for(grid_is(entries, 2, 2, size=(640, 480)))    # 8 x 6 cells
        self.press_until(app, 'Down', grid_is(entries, 10, 2, size=(640, 480)))
        self.assertQuits(app)
