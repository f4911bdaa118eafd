"""Why a picture does not show: a line under "Nothing to display!" names the
case, for as long as the picture is the current one; a JPEG cut short after
some rows shows them, with "Picture incomplete" as its status."""
import os
import struct

from checks import pixel_near
from fixtures import FIXTURE_COLOURS, make_picture, read_bytes, shows_picture
from harness import Case
from layers import label_gone, label_is
from program import hold_steady
from screen import BLACK, rgb565
from test_badfiles import make_cut_xpm, make_endless_xcf, make_fifo

NOTHING = 'Nothing to display!'


def first_scan_data(jpeg):
    """Where the data of a JPEG's first scan begins."""
    at = jpeg.index(b'\xff\xda')
    return at + 2 + struct.unpack('>H', jpeg[at + 2:at + 4])[0]


def make_cut_jpeg(path, keep=None):
    """A solid red 64x48 JPEG cut keep bytes into its scan data, or halfway
    through it (its top rows are there)."""
    make_picture(path, 'red')
    data = read_bytes(path)
    start = first_scan_data(data)
    with open(path, 'wb') as f:
        f.write(data[:start + (keep if keep is not None else (len(data) - start) // 2)])
    return path


def make_big_bmp(path, w=8000, h=8000):
    """The headers of a w x h 24-bit BMP, no more: its size is known before
    any decoding. (A PNG that size is held reduced, as its view needs.)"""
    with open(path, 'wb') as f:
        f.write(b'BM' + struct.pack('<IHHI', 54, 0, 0, 54) + struct.pack('<IiiHHIIiiII', 40, w, h, 1, 24, 0, 0, 0, 0, 0, 0))
    return path


def failed(reason):
    return label_is('failed', NOTHING, BLACK) & label_is('status', reason, BLACK)


class ReasonTests:
    profile = None

    def folder(self):
        """A new folder with a red a.png, first of its pictures."""
        pics = os.path.join(self.tmp, 'pics%d' % len(os.listdir(self.tmp)))
        make_picture(os.path.join(pics, 'a.png'), 'red')
        return pics

    def step_to(self, app, name, position, check):
        app.key(self.k('viewer', 'next'))
        app.wait_for(check & label_is('name', '%s %s' % (name, position), BLACK), timeout=5)

    def test_each_case_says_why(self):
        pics = self.folder()
        with open(os.path.join(pics, 'b.png'), 'w') as f:
            f.write('not a picture at all\n')
        make_cut_xpm(os.path.join(pics, 'c.xpm'))
        make_cut_jpeg(os.path.join(pics, 'd.jpg'), 4)
        make_big_bmp(os.path.join(pics, 'e.bmp'))
        make_picture(os.path.join(pics, 'f.png'), 'green')
        make_picture(os.path.join(pics, 'g.png'), 'blue')
        app = self.start(self.profile, [os.path.join(pics, 'a.png')], env={'GLINTBOX_MEMORY_MB': '64'})
        app.wait_for(shows_picture('red'))
        # f.png becomes a symlink to a file whose reads fail (the viewer's own
        # memory at address 0), g.png a FIFO, once the folder is listed.
        os.unlink(os.path.join(pics, 'f.png'))
        os.symlink('/proc/self/mem', os.path.join(pics, 'f.png'))
        make_fifo(os.path.join(pics, 'g.png'))
        self.step_to(app, 'b.png', '2/7', failed('Not a picture'))
        self.step_to(app, 'c.xpm', '3/7', failed('Damaged picture'))   # its reader crashes
        self.step_to(app, 'd.jpg', '4/7', failed('Damaged picture'))   # cut before its first row
        # 8000 x 8000 x 3 bytes: 183.1 MB, rounded up.
        self.step_to(app, 'e.bmp', '5/7', failed('Too big for the memory (needs 184 MB)'))
        self.step_to(app, 'f.png', '6/7', failed('Cannot read this file'))
        self.step_to(app, 'g.png', '7/7', failed('Cannot read this file'))
        # The reason stays while the failure shows, and goes with it.
        hold_steady(app, failed('Cannot read this file'), 1.5)
        app.key(self.k('viewer', 'next'))
        app.wait_for(shows_picture('red') & label_gone('failed', NOTHING, BLACK)
                     & label_gone('status', 'Cannot read this file', BLACK))
        self.assertQuits(app)

    def test_a_file_it_may_not_read(self):
        pics = self.folder()
        make_picture(os.path.join(pics, 'b.png'), 'green')
        os.chmod(os.path.join(pics, 'b.png'), 0)
        # Root reads any file: the program runs without the capabilities that let it.
        prefix = ['setpriv', '--bounding-set=-all', '--inh-caps=-all', '--'] if os.geteuid() == 0 else []
        app = self.start(self.profile, [os.path.join(pics, 'a.png')], prefix=prefix)
        app.wait_for(shows_picture('red'))
        self.step_to(app, 'b.png', '2/2', failed('Cannot read this file'))
        self.assertQuits(app)

    def test_a_decode_that_takes_too_long(self):
        pics = self.folder()
        make_endless_xcf(os.path.join(pics, 'b.xcf'))
        app = self.start(self.profile, [os.path.join(pics, 'b.xcf')])
        app.wait_for(label_is('status', 'Loading...', BLACK))
        # The limit for a small file is 30 s.
        app.wait_for(failed('Took too long') & label_is('name', 'b.xcf 2/2', BLACK), timeout=90)
        self.assertQuits(app)

    def test_a_jpeg_cut_short_shows_its_rows_and_says_so(self):
        pics = self.folder()
        make_cut_jpeg(os.path.join(pics, 'b.jpg'))
        app = self.start(self.profile, [os.path.join(pics, 'a.png')])
        app.wait_for(shows_picture('red'))
        # Fitted at 400%, 256x192 at (32,24): its top rows red, the last grey.
        red = rgb565(*FIXTURE_COLOURS['red'])
        top = pixel_near(160, 30, red, tol=3)
        bottom = pixel_near(160, 210, rgb565(128, 128, 128), tol=3)
        incomplete = label_is('status', 'Picture incomplete', BLACK)
        self.step_to(app, 'b.jpg', '2/2', top & bottom & incomplete)
        hold_steady(app, incomplete & label_gone('failed', NOTHING, BLACK), 1.5)
        app.key(self.k('viewer', 'next'))
        app.wait_for(shows_picture('red') & label_gone('status', 'Picture incomplete', BLACK))
        self.assertQuits(app)


class Keys(ReasonTests, Case):
    profile = 'keys'


class Joy(ReasonTests, Case):
    profile = 'joy'
