"""The layers over the picture, read back exactly: the file selector on the
SD card and on a folder, the options menu (its zoom rows, its options kept
from one run to the next, Browse..., Return and Quit), the labels (timed,
permanent for a picture that cannot be decoded) and the about banner."""
import os
import time

import numpy as np

from checks import Check, all_pixels, region_is
from fixtures import make_picture, make_standard_folder, shows_picture
from harness import Case
from layers import (LABEL_PLACES, MENU_PANEL, draw_text, draw_text_outline, label_gone, label_is, menu_is,
                    menu_panel, read_text, selector_is, selector_rows, selector_shown)
from profiles import PROFILES
from program import tap_until
from screen import BLACK, WHITE

RED, GREEN, BLUE, MAGENTA = 0xF800, 0x07E0, 0x001F, 0xF81F

# The standard folder as listed: "../", "sub/", then the pictures.
STANDARD = ['../', 'sub/', 'a.bmp', 'b.gif', 'c.jpg', 'd.png']
SUB = ['../', 'e.png']

# The banner's credit line: stored character i at x = 308 - 8 i, y = 230,
# in these colours by (i + phase) mod 3.
BANNER_COLOURS = (0x001A, 0x0340, 0xD000)
CREDIT_CHARS = 18
VERSION_TEXT = 'Glintbox v0.10'


def make_split_picture(path):
    """640x320: red above row 80, blue below. Fit inside is 50% (bars of 40
    above and below), fit outside 75%, and the zoom keeps the centre."""
    from PIL import Image
    img = Image.new('RGB', (640, 320), (0, 0, 255))
    img.paste((255, 0, 0), (0, 0, 640, 80))
    img.save(path)
    return path


# Column x = 160 of the split picture (outside the menu's panel and the labels).
COLUMN_X = 160
INSIDE = [(BLACK, 40), (RED, 40), (BLUE, 120), (BLACK, 40)]   # 50%
ORIGINAL = [(RED, 40), (BLUE, 200)]                           # 100%, centre kept
OUTSIDE = [(RED, 60), (BLUE, 180)]                            # 75%


def column_is(runs, x=COLUMN_X):
    expected = np.concatenate([np.full(n, c, np.uint16) for c, n in runs])[:, None]
    c = region_is(x, 0, expected)
    c.what = 'column %d as %s' % (x, ', '.join('%d x 0x%04X' % (n, c) for c, n in runs))
    return c


def label_screen(labels, background=BLACK, menu=None):
    """A whole screen of one colour with labels ((which, text) pairs) and
    optionally the menu's panel (menu_panel's arguments) over it."""
    s = np.full((240, 320), background, np.uint16)
    for which, text in labels:
        x, y = LABEL_PLACES[which](len(text), 320, 240)
        draw_text_outline(s, x, y, text, WHITE, BLACK)
    if menu is not None:
        px, py, pw, ph = MENU_PANEL
        s[py:py + ph, px:px + pw] = menu_panel(**menu)
    return s


def read_banner(shot, y=230):
    """(credit text, phase) from the colours of the credit line's cells, or
    None when they do not follow one phase of the cycle."""
    text, colours = '', []
    for i in range(CREDIT_CHARS):
        x = 320 - 8 * i - 12
        cell = shot[y:y + 8, x:x + 8]
        found = set(np.unique(cell)) & set(BANNER_COLOURS)
        if len(found) > 1:
            return None
        colour = found.pop() if found else None
        text += read_text(shot, x, y, 1, colour) if colour is not None else ' '
        colours.append(colour)
    for phase in range(3):
        if all(c is None or c == BANNER_COLOURS[(i + phase) % 3] for i, c in enumerate(colours)):
            return text, phase
    return None


def banner_strip(background, credit, phase, y=230):
    """Rows y - 1 to y + 9 of the screen with the banner over a solid colour."""
    s = np.full((240, 320), background, np.uint16)
    draw_text_outline(s, 4, y, VERSION_TEXT, WHITE, BLACK)
    for i, ch in enumerate(credit):
        x = 320 - 8 * i - 12
        for dx, dy in ((-1, 0), (0, -1), (1, 0), (0, 1)):
            draw_text(s, x + dx, y + dy, ch, WHITE)
        draw_text(s, x, y, ch, BANNER_COLOURS[(i + phase) % 3])
    return s[y - 1:]


class LayerTests:
    profile = None

    def tap(self, app, mode, command):
        app.key(self.k(mode, command))

    def assertPref(self, expected):
        self.assertPrefs(self.tmp, expected)

    # -- the file selector

    def test_selector_on_the_card_walks_down_and_back(self):
        card = make_standard_folder(self.tmp)
        root = PROFILES[self.profile].default_root
        app = self.start(self.profile, [], card=card)
        # Fresh listing: the cursor on the first picture, at y 125.
        app.wait_for(selector_is(root, STANDARD, 2))
        tap_until(app, 'Up', selector_is(root, STANDARD, 1))
        self.tap(app, 'selector', 'pick')
        app.wait_for(selector_is(root + 'sub/', SUB, 0))
        tap_until(app, 'Down', selector_is(root + 'sub/', SUB, 1))
        self.tap(app, 'selector', 'pick')
        app.wait_for(shows_picture('magenta') & ~selector_shown())
        # Opened again: in sub/ on the picture shown; "../" goes back up
        # onto the folder it came from.
        self.press_until(app, self.k('viewer', 'selector'), selector_is(root + 'sub/', SUB, 1))
        self.tap(app, 'selector', 'top')
        app.wait_for(selector_is(root + 'sub/', SUB, 0))
        self.tap(app, 'selector', 'pick')
        app.wait_for(selector_is(root, STANDARD, 1))
        # A listing makes its first picture current, and closing shows it.
        self.tap(app, 'selector', 'close')
        app.wait_for(shows_picture('red') & ~selector_shown())
        self.assertQuits(app)
        self.assertEqual(app.stdout, '')

    def test_selector_shows_nineteen_rows(self):
        folder = os.path.join(self.tmp, 'many')
        names = ['p%02d.png' % i for i in range(28)]
        for name in names:
            make_picture(os.path.join(folder, name), 'green', size=(8, 8))
        entries = ['../'] + names
        app = self.start(self.profile, [folder])
        title = folder + '/'
        app.wait_for(selector_is(title, entries, 1))
        # Ten down: entries 1 to 19 fill all 19 rows, the cursor row at y 125.
        shot = self.press_until(app, self.k('selector', 'page_down'), selector_is(title, entries, 11))
        self.assertEqual(selector_rows(shot), ['entry'] * 10 + ['cursor'] + ['entry'] * 8)
        # Ten more: the list ends at the second row from the bottom.
        shot = self.press_until(app, self.k('selector', 'page_down'), selector_is(title, entries, 21))
        self.assertEqual(selector_rows(shot), ['entry'] * 10 + ['cursor'] + ['entry'] * 7 + [None])
        self.assertQuits(app)

    # -- the options menu

    def test_menu_zoom_rows(self):
        pic = make_split_picture(os.path.join(self.tmp, 'split.png'))
        app = self.start(self.profile, [pic])
        app.wait_for(column_is(INSIDE))                    # auto-fit, fit inside
        self.press_until(app, self.k('viewer', 'menu'), menu_is(2))
        # With the menu open the name and zoom labels stay; the zoom label
        # follows each zoom row.
        rows = [(2, ORIGINAL, RED, BLUE, '640x320 100%'),
                (3, INSIDE, BLACK, BLACK, '640x320 50%'),
                (4, OUTSIDE, RED, BLUE, '640x320 75%')]
        for row, column, top, bottom, zoom in rows:
            with self.subTest(row=row):
                if row != 2:
                    tap_until(app, 'Down', menu_is(row))
                self.tap(app, 'menu', 'activate')
                app.wait_for(column_is(column) & menu_is(row) & label_is('name', 'split.png 1/1', top)
                             & label_is('zoom', zoom, bottom))
        self.assertQuits(app)
        self.assertPref('01 01 00 01 00')                    # fit outside was the last fit chosen

    def test_menu_options_kept_by_the_next_run(self):
        pics = make_standard_folder(self.tmp)
        app = self.start(self.profile, [pics + '/a.bmp'])
        app.wait_for(shows_picture('red'))
        self.press_until(app, self.k('viewer', 'menu'), menu_is(2))   # the defaults
        options = dict(auto_fit=1, auto_rotate=0, reset_to_top=1)
        for row, option in ((6, 'auto_fit'), (7, 'auto_rotate'), (9, 'reset_to_top')):
            with self.subTest(option=option):
                tap_until(app, 'Down', menu_is(row, **options))
                self.tap(app, 'menu', 'activate')
                options[option] = 1 - options[option]
                app.wait_for(menu_is(row, **options))
        self.assertQuits(app)                             # Escape quits from the menu
        self.assertPref('00 00 01 00 00')

        # The next run finds them; it opens the menu on "Original size".
        app = self.start(self.profile, [pics + '/a.bmp'])
        self.press_until(app, self.k('viewer', 'menu'), menu_is(2, **options))
        tap_until(app, 'Up', menu_is(13, **options))     # up from the first row: "Quit"
        tap_until(app, 'Up', menu_is(12, **options))
        tap_until(app, 'Up', menu_is(11, **options))
        tap_until(app, 'Up', menu_is(9, **options))      # over the empty row
        self.tap(app, 'menu', 'activate')
        options['reset_to_top'] = 1
        app.wait_for(menu_is(9, **options))
        tap_until(app, 'Down', menu_is(11, **options))
        tap_until(app, 'Down', menu_is(12, **options))
        tap_until(app, 'Down', menu_is(13, **options))
        self.tap(app, 'menu', 'activate')                 # "Quit"
        self.assertEqual(app.wait_exit(), 0)
        self.assertPref('00 00 01 01 00')

    def test_menu_browse_and_return(self):
        pics = make_standard_folder(self.tmp)
        app = self.start(self.profile, [pics + '/a.bmp'])
        app.wait_for(shows_picture('red'))
        picture_under_panel = all_pixels(RED, (40, 30, 90, 100))   # a.bmp fitted covers 32..287 x 24..215
        self.press_until(app, self.k('viewer', 'menu'), menu_is(2))
        tap_until(app, 'Up', menu_is(13))
        tap_until(app, 'Up', menu_is(12))
        tap_until(app, 'Up', menu_is(11))
        # "Browse...": the selector over the menu, on the shown picture; its
        # close key goes back to the menu.
        self.tap(app, 'menu', 'activate')
        app.wait_for(selector_is(pics + '/', STANDARD, 2))
        self.tap(app, 'selector', 'close')
        app.wait_for(menu_is(11) & shows_picture('red'))
        # Its menu key instead goes straight back to the picture.
        self.tap(app, 'menu', 'activate')
        app.wait_for(selector_is(pics + '/', STANDARD, 2))
        self.tap(app, 'selector', 'menu')
        app.wait_for(picture_under_panel & ~selector_shown())
        # The menu reopens on the row last used; "Return" closes it.
        self.tap(app, 'viewer', 'menu')
        app.wait_for(menu_is(11))
        tap_until(app, 'Down', menu_is(12))
        self.tap(app, 'menu', 'activate')
        app.wait_for(picture_under_panel)
        # The viewer has the keys again: the next picture.
        self.press_until(app, self.k('viewer', 'next'), shows_picture('green'))
        self.assertQuits(app)
        self.assertPref('00 01 00 01 00')

    # -- labels

    def test_picture_that_cannot_be_decoded(self):
        folder = os.path.join(self.tmp, 'pics')
        make_picture(os.path.join(folder, 'good.png'), 'red')
        with open(os.path.join(folder, 'bad.png'), 'wb') as f:
            f.write(b'\x89PNG\r\n\x1a\n but not a picture')
        app = self.start(self.profile, [os.path.join(folder, 'good.png')])
        app.wait_for(shows_picture('red') & label_is('zoom', '64x48 400%', BLACK))
        # The next one wraps to bad.png. On black: its name and position,
        # and the status, for good.
        nothing = [('name', 'bad.png 1/2'), ('failed', 'Nothing to display!'), ('status', 'Damaged picture')]
        self.press_until(app, self.k('viewer', 'next'), region_is(0, 0, label_screen(nothing)))
        time.sleep(1.5)                                   # longer than a timed label lasts
        app.wait_for(region_is(0, 0, label_screen(nothing)), timeout=0.5)
        # The menu shows the labels it always shows: the zoom label is empty.
        self.press_until(app, self.k('viewer', 'menu'), menu_is(2))
        app.wait_for(region_is(0, 0, label_screen(nothing, menu=dict(cursor=2))))
        self.tap(app, 'menu', 'close')
        app.wait_for(region_is(0, 0, label_screen(nothing)))
        # The next picture ends it.
        self.press_until(app, self.k('viewer', 'next'),
                         shows_picture('red') & label_gone('failed', 'Nothing to display!', BLACK)
                         & label_gone('status', 'Damaged picture', BLACK))
        self.assertQuits(app)

    def test_name_label_shown_for_a_second(self):
        folder = os.path.join(self.tmp, 'pics')
        for name in ('one.png', 'three.png', 'two.png'):
            make_picture(os.path.join(folder, name), 'green', size=(640, 480))   # fitted: the whole screen
        app = self.start(self.profile, [os.path.join(folder, 'three.png')])
        shown = label_is('name', 'three.png 2/3', GREEN) & label_is('zoom', '640x480 50%', GREEN)
        app.wait_for(shown)
        t = time.monotonic()
        app.wait_for(all_pixels(GREEN), timeout=2.5)     # both gone after about a second
        self.assertGreater(time.monotonic() - t, 0.3)
        # The next picture has the same zoom: only its name shows.
        self.press_until(app, self.k('viewer', 'next'),
                         label_is('name', 'two.png 3/3', GREEN) & label_gone('zoom', '640x480 50%', GREEN))
        app.wait_for(all_pixels(GREEN), timeout=2.5)
        self.assertQuits(app)

    # -- the about banner

    def banner_while(self, app, hold, release, background=GREEN):
        """Holds the combination (hold/release: functions) and checks the
        banner exactly in a few frames, its colours stepping; then that it
        goes. Returns the credit text read."""
        hold()
        try:
            shot = app.wait_for(self.banner_check(background))
            credit, phase = read_banner(shot)
            phases = {phase}
            deadline = time.monotonic() + 2
            while len(phases) < 3 and time.monotonic() < deadline:
                shot = app.wait_for(self.banner_check(background))
                phases.add(read_banner(shot)[1])
                self.assertEqual(read_banner(shot)[0], credit)
        finally:
            release()
        self.assertEqual(phases, {0, 1, 2}, 'the credit colours step through the cycle')
        app.wait_for(all_pixels(background))
        self.assertEqual(len(credit), CREDIT_CHARS)
        self.assertGreater(len(credit.replace(' ', '')), 8, 'credit line read %r' % credit)
        return credit

    def banner_check(self, background):
        def ok(s):
            found = read_banner(s)
            if not found:
                return False
            # The rest of the screen: the picture, nothing panned or left over.
            return (np.array_equal(s[229:], banner_strip(background, *found))
                    and np.all(s[:229] == background))

        def explain(s):
            found = read_banner(s)
            return 'credit cells read as %r; version text read "%s"' % (
                found, read_text(s, 4, 230, len(VERSION_TEXT), WHITE))
        return Check(ok, 'the about banner ("%s" at (4,230), the credit line cycling %s) over 0x%04X' % (
            VERSION_TEXT, '/'.join('0x%04X' % c for c in BANNER_COLOURS), background), explain)

    def start_on_green(self, **kw):
        pic = make_picture(os.path.join(self.tmp, 'pics', 'g.png'), 'green', size=(640, 480))
        app = self.start(self.profile, [pic], **kw)
        app.wait_for(label_is('name', 'g.png 1/1', GREEN))
        app.wait_for(all_pixels(GREEN), timeout=2.5)     # the timed labels gone
        return app

    def test_about_banner_with_left_and_right(self):
        app = self.start_on_green()
        self.banner_while(app, lambda: app.keydown('Left', 'Right'), lambda: app.keyup('Left', 'Right'))
        self.assertQuits(app)


class Keys(LayerTests, Case):
    profile = 'keys'


class Joy(LayerTests, Case):
    profile = 'joy'

    def test_about_banner_with_button_18(self):
        js = self.joystick()
        app = self.start_on_green(env=js.env())
        self.banner_while(app, lambda: js.down(18), lambda: js.up(18))
        self.assertQuits(app)
        self.assertEqual(app.stdout, 'found joystick: fake js\n')
