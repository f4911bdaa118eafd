"""Ways out: SIGTERM (SDL_QUIT: status 0, preferences not written) and the
start-up failures of SDL and of the video mode (status 255 with the
failing step's source position)."""
import os
import re
import time

from fixtures import make_standard_folder, read_bytes
from harness import Case
from layers import selector_at

START_FAILURE = re.compile(r'^(src/main/[a-z_]+\.cpp):(\d+)\n$')


def threads(pid):
    try:
        return len(os.listdir('/proc/%d/task' % pid))
    except FileNotFoundError:
        return 0


class QuitTests:
    profile = None

    def test_sigterm_ends_without_saving(self):
        pics = make_standard_folder(self.tmp)
        for before in (None, b'\x01\x05\x00\x00'):
            with self.subTest(pref=before):
                pref = os.path.join(self.tmp, 'glintbox.pref')
                if before is not None:
                    with open(pref, 'wb') as f:
                        f.write(before)
                app = self.start(self.profile, [pics])
                app.wait_for(selector_at(2))
                self.assertEqual(app.terminate(), 0)
                self.assertEqual(app.stdout, '')
                if before is None:
                    self.assertFalse(os.path.exists(pref))
                else:
                    self.assertEqual(read_bytes(pref), before)   # not normalised: never rewritten

    def test_sdl_init_failure(self):
        app = self.start(self.profile, [self.tmp], x=None, env={'SDL_VIDEODRIVER': 'nosuch'}, wait=False)
        self.assertEqual(app.wait_exit(), 255)
        m = START_FAILURE.match(app.stdout)
        self.assertTrue(m, 'start failure message %r' % app.stdout)
        self.assertEqual(m.group(2), '82')
        self.assertTrue(os.path.isfile(os.path.join(os.path.dirname(os.path.dirname(
            os.path.dirname(os.path.abspath(__file__)))), m.group(1))), 'not a repo-relative source path')
        self.assertFalse(os.path.exists(os.path.join(self.tmp, 'glintbox.pref')))

    def test_dummy_video_driver(self):
        # 320x240x16 works anywhere; the keys program takes it on a display
        # that reports no size, as the dummy one does. With no window to wait
        # for, wait for the loader thread (main, SDL's timer, loader), then
        # end it.
        app = self.start(self.profile, [self.tmp], x=None, env={'SDL_VIDEODRIVER': 'dummy'}, wait=False)
        deadline = time.monotonic() + 5
        while threads(app.proc.pid) < 3 and app.alive() and time.monotonic() < deadline:
            time.sleep(0.01)
        self.assertTrue(app.alive(), 'output %r' % app.stdout)
        self.assertEqual(app.terminate(), 0)
        self.assertEqual(app.stdout, '')


class Keys(QuitTests, Case):
    profile = 'keys'


class Joy(QuitTests, Case):
    profile = 'joy'
