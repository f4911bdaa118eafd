"""The first frame, the video mode's size per profile (on a bigger display
glintbox-keys takes all of it, glintbox-joy shows its 320x240 in the
middle), and the screen reader (the same frame read from a 16-bit and a
24-bit server)."""
import numpy as np

from checks import screen_is
from fixtures import FIXTURE_COLOURS, make_standard_folder
from harness import Case
from layers import selector_at, selector_screen
from screen import rgb565
from xserver import Xvfb


class ScreenTests:
    profile = None

    def test_same_frame_on_16_and_24_bit_servers(self):
        pics = make_standard_folder(self.tmp)
        # "../", "sub/", four pictures; the cursor starts on the first picture
        frame = selector_at(2, entries=6, title_chars=len(pics) + 1)
        app = self.start(self.profile, [pics])
        shot16 = app.wait_for(frame)
        np.testing.assert_array_equal(self.x.screenshot_xwd(), shot16)  # two readers agree
        self.assertQuits(app)
        with Xvfb(320, 240, 24) as x24:
            app = self.start(self.profile, [pics], x=x24)
            shot24 = app.wait_for(frame)
            np.testing.assert_array_equal(x24.screenshot_xwd(), shot24)
            self.assertQuits(app)
        # Only the 565 colours the program uses, each exactly: nothing lost or added on 24 bits.
        np.testing.assert_array_equal(shot24, shot16)
        self.assertEqual(set(np.unique(shot16)), {0x0000, 0xFFFF, 0x8518, 0x6F12})

    def test_video_mode_on_a_larger_screen(self):
        pics = make_standard_folder(self.tmp)
        entries = ['../', 'sub/', 'a.bmp', 'b.gif', 'c.jpg', 'd.png']
        with Xvfb(640, 480, 16) as x:
            app = self.start(self.profile, [pics], x=x)
            if self.profile == 'keys':
                # The display's own size: the selector drawn on all of it.
                app.wait_for(screen_is(selector_screen(pics + '/', entries, 2, size=(640, 480))))
                self.assertQuits(app)
                return
            # glintbox-joy: its 320x240 in the middle, the rest black.
            app.wait_for(in_the_middle(selector_screen(pics + '/', entries, 2)))
            app.key(self.k('selector', 'pick'))   # a pick is never dropped
            app.wait_for(in_the_middle(fitted('red')), timeout=5)
            self.assertQuits(app)


def fitted(colour):
    """The 320x240 screen of a 64x48 fixture picture fitted, its labels gone."""
    s = np.zeros((240, 320), np.uint16)
    s[24:216, 32:288] = rgb565(*FIXTURE_COLOURS[colour])
    return s


def in_the_middle(shown, size=(640, 480)):
    """The whole display: the program's 320x240 screen in its middle, on black."""
    w, h = size
    expected = np.zeros((h, w), np.uint16)
    expected[(h - 240) // 2:(h + 240) // 2, (w - 320) // 2:(w + 320) // 2] = shown
    c = screen_is(expected)
    c.what = 'the 320x240 screen in the middle of %dx%d, on black' % size
    return c


class Keys(ScreenTests, Case):
    profile = 'keys'


class Joy(ScreenTests, Case):
    profile = 'joy'
