"""Files that would take the viewer down: a reader that crashes (an XPM cut
short), one that never returns (an XCF), a FIFO under a picture's name and a
picture that takes long to decode. The good pictures beside them still show,
stepping past them works, and quitting is never held up by a decode."""
import os
import select
import shutil
import signal
import time

from fixtures import make_picture, shows_picture
from harness import Case
from layers import label_is
from paths import REPO
from program import alive
from screen import BLACK

# Quitting during a decode ends the program within this (milliseconds). A
# sanitizer build spends longer on its own checks at exit.
QUIT_WITHIN_MS = 1000 if os.environ.get('ASAN_OPTIONS') else 100


def make_cut_xpm(path):
    """The header and colours of an 8x8 XPM without its pixel rows: SDL_image
    1.2.12's reader dies of SIGSEGV on it."""
    with open(path, 'w') as f:
        f.write('/* XPM */\nstatic char *x[] = {\n"8 8 2 1",\n"a c #000000",\n"b c #ffffff",\n')
    return path


def make_endless_xcf(path):
    """An XCF that SDL_image 1.2's reader reads for ever (the tests' own copy
    in tests/support, which says why)."""
    shutil.copyfile(os.path.join(REPO, 'tests', 'support', 'endless.xcf'), path)
    return path


def make_fifo(path):
    """A FIFO where a picture was when the folder was listed (the listing
    itself only takes regular files)."""
    os.unlink(path)
    os.mkfifo(path)
    return path


def make_slow_jpeg(path, size=(6000, 4000)):
    """24 MP of noise: a good picture whose decode takes a while."""
    from PIL import Image
    Image.effect_noise(size, 64).convert('RGB').save(path, quality=90, progressive=True)
    return path


class BadFileTests:
    profile = None

    def next(self, app):
        app.key(self.k('viewer', 'next'))

    def folder(self):
        pics = os.path.join(self.tmp, 'pics%d' % len(os.listdir(self.tmp)))
        make_picture(os.path.join(pics, 'a.png'), 'red')
        make_cut_xpm(os.path.join(pics, 'b.xpm'))
        make_endless_xcf(os.path.join(pics, 'c.xcf'))
        make_picture(os.path.join(pics, 'd.png'), 'blue')
        make_picture(os.path.join(pics, 'e.png'), 'green')
        return pics

    def test_stepping_past_bad_files(self):
        pics = self.folder()
        app = self.start(self.profile, [os.path.join(pics, 'a.png')])
        app.wait_for(shows_picture('red'))
        make_fifo(os.path.join(pics, 'd.png'))
        nothing = label_is('failed', 'Nothing to display!', BLACK)
        damaged = nothing & label_is('status', 'Damaged picture', BLACK)
        self.next(app)
        # b.xpm's reader crashed, as a neighbour's decode or now: the viewer
        # says so, and shows what it showed before on the way back.
        app.wait_for(damaged & label_is('name', 'b.xpm 2/5', BLACK))
        app.key(self.k('viewer', 'prev'))
        app.wait_for(shows_picture('red'))
        self.next(app)
        app.wait_for(damaged & label_is('name', 'b.xpm 2/5', BLACK))
        self.next(app)
        app.wait_for(label_is('status', 'Loading...', BLACK))
        app.wait_decoders(lambda d: 'running' in d.values(), what='c.xcf decoding')
        self.next(app)    # taken although c.xcf is still decoding
        app.wait_for(nothing & label_is('status', 'Cannot read this file', BLACK) & label_is('name', 'd.png 4/5', BLACK))
        self.next(app)
        app.wait_for(shows_picture('green'))
        self.assertQuits(app)
        self.assertPrefs(self.tmp, '00 01 00 01 00')

    def test_slow_picture_does_not_hold_up_a_step(self):
        pics = os.path.join(self.tmp, 'pics')
        make_picture(os.path.join(pics, 'a.png'), 'red')
        make_slow_jpeg(os.path.join(pics, 'b.jpg'))
        make_picture(os.path.join(pics, 'c.png'), 'green')
        app = self.start(self.profile, [os.path.join(pics, 'a.png')])
        app.wait_for(shows_picture('red'))
        self.next(app)
        # Still loading, or already shown where its prefetch was done by then
        # (a busy machine is slow to see the red): the step was taken.
        app.wait_for(label_is('status', 'Loading...', BLACK) | ~shows_picture('red'))
        self.next(app)
        app.wait_for(shows_picture('green'))
        self.assertQuits(app)

    def quit_during_decode(self, how):
        pics = self.folder()
        app = self.start(self.profile, [os.path.join(pics, 'c.xcf')])
        app.wait_for(label_is('status', 'Loading...', BLACK))
        app.wait_decoders(lambda d: 'running' in d.values(), what='c.xcf decoding')
        self.decoders = app.decoders()
        sent = time.monotonic()
        if how == 'Escape':
            app.x.xdotool('key', '--delay', '0', 'Escape')
        else:
            app.proc.send_signal(how)
        # Popen.wait polls in steps of up to 50 ms: wait on the process itself.
        pidfd = os.pidfd_open(app.proc.pid)
        select.select([pidfd], [], [], 5)
        took = (time.monotonic() - sent) * 1000
        os.close(pidfd)
        status = app.wait_exit(timeout=5)
        self.assertEqual(status, 0)
        self.assertLess(took, QUIT_WITHIN_MS, '%s took %.0f ms to end the program' % (how, took))
        return app

    def test_escape_during_a_decode(self):
        self.quit_during_decode('Escape')
        self.assertPrefs(self.tmp, '00 01 00 01 00')

    def test_sigterm_during_a_decode(self):
        self.quit_during_decode(signal.SIGTERM)
        self.assertFalse(os.path.exists(os.path.join(self.tmp, 'glintbox.pref')))

    def test_no_decoder_outlives_the_viewer(self):
        for how in ('Escape', signal.SIGTERM):
            with self.subTest(how=how):
                self.quit_during_decode(how)
                self.assertTrue(self.decoders, 'no decoder process was seen')
                deadline = time.monotonic() + 10
                while any(alive(p) for p in self.decoders) and time.monotonic() < deadline:
                    time.sleep(0.01)
                self.assertEqual([p for p in self.decoders if alive(p)], [])


class Keys(BadFileTests, Case):
    profile = 'keys'


class Joy(BadFileTests, Case):
    profile = 'joy'
