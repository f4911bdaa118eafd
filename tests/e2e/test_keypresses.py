"""No press is lost: a step pressed the moment the stepped-to picture shows
steps on, quick presses in the options menu each move its cursor a row, and
a held key (or the held stick) moves it once a frame at most, so that it
stops as soon as it is let go."""
import os
import time

from fixtures import make_picture, shows_picture
from harness import Case
from layers import menu_is, selector_at, selector_cursor_index

STICK_DOWN = 4
# Each cursor move holds the next frame back: a frame then lasts 170 ms.
MOVE_FRAME = 0.17


class KeypressTests:
    profile = None

    def big_photos(self):
        """Three 4000x3000 JPEGs, held at 1/8 for the 320x240 view."""
        pics = os.path.join(self.tmp, 'big')
        for name, colour in [('a.jpg', 'red'), ('b.jpg', 'green'), ('c.jpg', 'blue')]:
            make_picture(os.path.join(pics, name), colour, size=(4000, 3000))
        return pics

    def test_a_step_the_moment_the_picture_shows_steps_on(self):
        pics = self.big_photos()
        app = self.start(self.profile, [pics + '/a.jpg'])
        app.wait_for(shows_picture('red'), 10)
        app.key(self.k('viewer', 'next'))
        app.wait_for(shows_picture('green'), 10, interval=0)
        app.key(self.k('viewer', 'next'))
        app.wait_for(shows_picture('blue'), 10)
        self.assertQuits(app)

    def open_menu(self, app):
        app.key(self.k('viewer', 'menu'))
        app.wait_for(menu_is(2))

    def test_six_quick_downs_move_the_menu_six_rows(self):
        pics = self.big_photos()
        app = self.start(self.profile, [pics + '/a.jpg'])
        self.open_menu(app)
        app.key(*['Down'] * 6, delay=5)
        # Original size, then six rows on, over the empty one: "Reset to Top".
        app.wait_for(menu_is(9))
        app.key('Up', 'Up', delay=5)   # both in one frame
        app.wait_for(menu_is(7))
        self.assertQuits(app)

    def held_walk(self, app, press, release):
        """Holds Down in the selector until the cursor has moved four entries
        (the press, then repeats); after the release it moves once more at
        most, and never faster than once a move's frame."""
        app.wait_for(selector_at(1))
        pressed = time.monotonic()
        press()
        app.wait_for(selector_at(5), 5)
        release()
        released = time.monotonic()
        at_release = selector_cursor_index(app.screenshot())
        time.sleep(4 * MOVE_FRAME)   # what still comes after the release: nothing may pile up
        after = selector_cursor_index(app.screenshot())
        self.assertIsNotNone(after)
        self.assertLessEqual(after - at_release, 1, 'moves went on after the release')
        self.assertLessEqual(after - 1, (released - pressed) / MOVE_FRAME + 2, 'more than a move a frame')

    def nine_pictures(self):
        pics = os.path.join(self.tmp, 'nine')
        for i in range(9):
            make_picture(os.path.join(pics, 'p%d.png' % i), 'red')
        return pics

    def test_a_held_down_walks_the_selector_once_a_frame_and_stops_when_let_go(self):
        pics = self.nine_pictures()
        app = self.start(self.profile, [pics])
        self.held_walk(app, lambda: app.keydown('Down'), lambda: app.keyup('Down'))
        self.assertQuits(app)


class Keys(KeypressTests, Case):
    profile = 'keys'


class Joy(KeypressTests, Case):
    profile = 'joy'

    def test_six_quick_stick_presses_move_the_menu_six_rows(self):
        pics = self.big_photos()
        js = self.joystick()
        app = self.start('joy', [pics + '/a.jpg'], env=js.env())
        self.open_menu(app)
        js.send(*[(STICK_DOWN, v) for _ in range(6) for v in (1, 0)])   # all read in one frame
        app.wait_for(menu_is(9))
        self.assertQuits(app)

    def test_the_held_stick_walks_the_selector_once_a_frame_and_stops_when_let_go(self):
        pics = self.nine_pictures()
        js = self.joystick()
        app = self.start('joy', [pics], env=js.env())
        self.held_walk(app, lambda: js.down(STICK_DOWN), lambda: js.up(STICK_DOWN))
        self.assertQuits(app)

