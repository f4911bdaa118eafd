"""An animated GIF plays: its frames come on screen in turn, again and
again, and again once the viewer steps away from it and back. Each frame
shows long enough for any screenshot to catch it."""
import os

from PIL import Image

from checks import pixel_is
from harness import Case

RED, BLUE, GREEN = 0xF800, 0x001F, 0x07E0


class AnimationTests:
    profile = None

    def test_a_gif_plays(self):
        frames = [Image.new('RGB', (64, 48), c) for c in ((255, 0, 0), (0, 0, 255))]
        frames[0].save(os.path.join(self.tmp, 'a.gif'), save_all=True, append_images=frames[1:],
                       duration=400, loop=0)
        Image.new('RGB', (64, 48), (0, 255, 0)).save(os.path.join(self.tmp, 'b.png'))
        app = self.start(self.profile, [os.path.join(self.tmp, 'a.gif')])
        for colour in (RED, BLUE, RED, BLUE):
            app.wait_for(pixel_is(160, 120, colour))
        app.key(self.k('viewer', 'next'))
        app.wait_for(pixel_is(160, 120, GREEN))
        app.key(self.k('viewer', 'prev'))
        for colour in (RED, BLUE, RED):
            app.wait_for(pixel_is(160, 120, colour))
        self.assertQuits(app)
        self.assertEqual(app.stdout, '')


class Keys(AnimationTests, Case):
    profile = 'keys'
