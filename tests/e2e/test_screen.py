"""The first frame, the video mode's size per profile, and the screen reader
(the same frame read from a 16-bit and a 24-bit server)."""
import numpy as np

from checks import all_pixels
from fixtures import make_standard_folder
from harness import Case
from layers import selector_at
from screen import BLACK, WHITE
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
        with Xvfb(640, 480, 16) as x:
            app = self.start(self.profile, [pics], x=x)
            app.wait_for(selector_at(2))
            # The bottom right quarter holds no text: black where the program's
            # surface reaches, the white root elsewhere.
            outside = BLACK if self.profile == 'keys' else WHITE
            app.wait_for(all_pixels(outside, (320, 240, 320, 240)), timeout=1)
            if self.profile == 'joy':
                app.wait_for(all_pixels(WHITE, (320, 0, 320, 480)), timeout=1)
            self.assertQuits(app)


class Keys(ScreenTests, Case):
    profile = 'keys'


class Joy(ScreenTests, Case):
    profile = 'joy'
