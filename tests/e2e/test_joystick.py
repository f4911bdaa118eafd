"""A joystick (the FIFO one): found and named in both programs; in
glintbox-joy button 11 steps to the next picture, 9 opens the selector and
8 + 9 held together quit (9 alone does not); glintbox-keys ignores its buttons."""
import time

from fixtures import make_standard_folder, shows_picture
from harness import Case
from layers import selector_at, selector_shown
from profiles import PROFILES

FRAME = 0.02
NEXT_BUTTON = PROFILES['joy'].button('viewer', 'next')          # 11
SELECTOR_BUTTON = PROFILES['joy'].button('viewer', 'selector')  # 9


class Joy(Case):
    def start_with_joystick(self, pics, js):
        app = self.start('joy', [pics + '/a.bmp'], env=js.env())
        app.wait_for(~selector_shown())
        return app

    def test_buttons_step_open_and_quit(self):
        pics = make_standard_folder(self.tmp)
        js = self.joystick()
        app = self.start_with_joystick(pics, js)
        js.press(NEXT_BUTTON)        # next picture: b.gif, entry 3
        app.wait_for(shows_picture('green'))   # taken before the next button
        self.press_until(app, lambda: js.press(SELECTOR_BUTTON), selector_at(3, entries=6))
        js.down(8, 9)                # quit, polled; the selector is open
        self.assertEqual(app.wait_exit(), 0)
        self.assertEqual(app.stdout, 'found joystick: fake js\n')
        self.assertPrefs(self.tmp, '00 01 00 01 00')

    def test_one_button_does_not_quit(self):
        pics = make_standard_folder(self.tmp)
        js = self.joystick()
        app = self.start_with_joystick(pics, js)
        js.down(9)                   # held alone: opens the selector, and nothing more
        app.wait_for(selector_at(2))
        time.sleep(5 * FRAME)        # frames with 9 held: nothing may happen
        self.assertTrue(app.alive())
        js.up(9)
        self.assertQuits(app)
        self.assertEqual(app.stdout, 'found joystick: fake js\n')

    def test_no_joystick_no_message(self):
        app = self.start('joy', [make_standard_folder(self.tmp)])
        app.wait_for(selector_at(2))
        self.assertQuits(app)
        self.assertEqual(app.stdout, '')


class Keys(Case):
    def test_joystick_found_but_ignored(self):
        pics = make_standard_folder(self.tmp)
        js = self.joystick()
        app = self.start('keys', [pics + '/a.bmp'], env=js.env())
        app.wait_for(~selector_shown())
        js.press(NEXT_BUTTON)        # next picture in glintbox-joy
        js.down(8, 9)                # quit in glintbox-joy
        time.sleep(5 * FRAME)        # frames with them held: nothing may happen
        # Still on a.bmp (entry 2), and still running.
        self.press_until(app, PROFILES['keys'].key('viewer', 'selector'), selector_at(2, entries=6))
        js.up(8, 9)
        self.assertQuits(app)
        self.assertEqual(app.stdout, 'found joystick: fake js\n')
