"""Next and previous picture with each profile's keys, wrapping both ways.
The selector opens with its cursor on the current picture, which shows
where each step went."""
from fixtures import STANDARD_PICTURES, make_standard_folder, picture_on_black
from harness import Case
from layers import selector_at, selector_shown
from profiles import PROFILES

# Entries: 0 "../", 1 "sub/", 2 a.bmp, 3 b.gif, 4 c.jpg, 5 d.png.
FIRST, LAST = 2, 5


def steps(profile):
    """(key, listed index it leads to, screen check or None), from a.bmp;
    a check such as shows_picture('green') waits for the step's picture."""
    p = PROFILES[profile]
    nxt, prv = p.keys('viewer', 'next'), p.key('viewer', 'prev')
    return [
        (nxt[0], 3, picture_on_black('green')),
        (nxt[-1], 4, picture_on_black('blue')),       # the keys profile's second next key
        (prv, 3, picture_on_black('green')),
        (prv, FIRST, picture_on_black('red')),
        (prv, LAST, picture_on_black('yellow')),      # wraps back to the last picture
        (nxt[0], FIRST, picture_on_black('red')),     # and forward to the first
    ]


def picture_at(index):
    return STANDARD_PICTURES[index - FIRST]


class SteppingTests:
    profile = None

    def show_selector(self, app, index):
        """Opens the selector and checks its cursor, then closes it again."""
        self.press_until(app, self.k('viewer', 'selector'), selector_at(index, entries=6))
        app.key(self.k('selector', 'close'))
        app.wait_for(~selector_shown())

    def test_next_and_previous_wrap(self):
        pics = make_standard_folder(self.tmp)
        app = self.start(self.profile, [pics + '/a.bmp'])
        self.show_selector(app, FIRST)
        for key, index, screen in steps(self.profile):
            with self.subTest(key=key, to=picture_at(index)[0]):
                app.key(key)
                if screen:
                    app.wait_for(screen)
                self.show_selector(app, index)
        self.assertQuits(app)
        self.assertEqual(app.stdout, '')

    def test_a_step_is_never_lost_to_a_later_key(self):
        # As the picture stepped to shows, another step and the selector key
        # at once, so in one frame: the step is still acted on, and the
        # selector opens on the picture it stepped to.
        pics = make_standard_folder(self.tmp)
        app = self.start(self.profile, [pics + '/a.bmp'])
        app.wait_for(picture_on_black('red'))
        app.key(self.k('viewer', 'next'))
        app.wait_for(picture_on_black('green'))
        app.key(self.k('viewer', 'next'), self.k('viewer', 'selector'), delay=0)
        app.wait_for(selector_at(4, entries=6))
        self.assertQuits(app)


class Keys(SteppingTests, Case):
    profile = 'keys'


class Joy(SteppingTests, Case):
    profile = 'joy'
