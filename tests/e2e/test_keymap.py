"""The key map: glintbox.keys in the working folder gives next the key n and
quit the key q; the keys they had before do nothing, every other key keeps
its command. In glintbox-joy a joystick button can be given a command too.
Whether a key stepped shows in the selector's cursor, opened after it."""
import os

from fixtures import make_standard_folder, picture_on_black
from harness import Case
from layers import selector_at, selector_shown
from profiles import PROFILES

FIRST = 2  # a.bmp, after "../" and "sub/"


class KeyMapTests:
    profile = None

    def start_mapped(self, text, **kw):
        with open(os.path.join(self.tmp, 'glintbox.keys'), 'w') as f:
            f.write(text)
        pics = make_standard_folder(self.tmp)
        app = self.start(self.profile, [pics + '/a.bmp'], **kw)
        app.wait_for(picture_on_black('red'))
        return app

    def cursor_is(self, app, index):
        """Opens the selector on the picture shown, checks it, closes it."""
        app.key(self.k('viewer', 'selector'))
        app.wait_for(selector_at(index, entries=6))
        app.key(self.k('selector', 'close'))
        app.wait_for(~selector_shown())

    def test_next_on_n_and_quit_on_q(self):
        app = self.start_mapped('# mine\nnext n\nquit q\n')
        moved = PROFILES[self.profile].keys('viewer', 'next') + ('period', 'Escape')
        for key in dict.fromkeys(moved):
            with self.subTest(key=key):
                app.key(key)          # no longer steps nor quits: the selector opens on a.bmp
                self.cursor_is(app, FIRST)
        app.key('n')
        app.wait_for(picture_on_black('green'))
        self.cursor_is(app, FIRST + 1)
        self.assertQuits(app, 'q')
        self.assertEqual(app.stderr, '')
        self.assertPrefs(self.tmp, '00 01 00 01 00')

    def test_a_bad_line_is_named_and_the_rest_counts(self):
        app = self.start_mapped('next n nn\nquit q\n', env={'GLINTBOX_KEYS': 'glintbox.keys'})
        app.key('n')                  # its line was skipped
        self.cursor_is(app, FIRST)
        self.assertQuits(app, 'q')
        self.assertEqual(app.stderr, 'glintbox.keys:1: unknown key "nn"; line skipped\n')


class Keys(KeyMapTests, Case):
    profile = 'keys'


class Joy(KeyMapTests, Case):
    profile = 'joy'

    def test_a_button_of_its_own(self):
        js = self.joystick(buttons=20)
        app = self.start_mapped('next button 16\n', env=js.env())
        js.press(16)
        app.wait_for(picture_on_black('green'))
        self.cursor_is(app, FIRST + 1)
        self.assertQuits(app)

