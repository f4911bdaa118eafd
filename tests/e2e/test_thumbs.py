"""The grid's thumbnails as the real programs make them: each cell shows
its picture, the cache is written as the freedesktop standard has it and
read on the next start (the pictures then no pictures at all, their mtimes
kept), and without a cache that can be written the cells still come and
nothing is written."""
import hashlib
import os
import stat

from checks import Check, pixel_near
from fixtures import FIXTURE_COLOURS, make_picture, write_prefs
from harness import Case
from layers import LIST_GREEN, text_is
from screen import WHITE, rgb565

THUMBNAILS_ON = b'\x00\x01\x00\x01\x01'
COLOURS = ['red', 'green', 'blue']


def folder(root):
    """../, then a.png, b.png, c.png in COLOURS: cells 1 to 3."""
    pics = os.path.join(root, 'pics')
    names = ['a.png', 'b.png', 'c.png']
    for name, colour in zip(names, COLOURS):
        make_picture(os.path.join(pics, name), colour, size=(160, 120))
    return os.path.realpath(pics), names


def cells_show(colours):
    """Cell i + 1 of the first row shows colours[i] in its middle."""
    checks = [pixel_near((i + 1) * 80 + 40, 32, rgb565(*FIXTURE_COLOURS[c])) for i, c in enumerate(colours)]

    return Check(lambda shot: all(c(shot) for c in checks), 'cells showing %s' % ', '.join(colours),
                 lambda shot: '; '.join(c.explain(shot) for c in checks))


def cached(cache, path):
    uri = 'file://' + path
    return os.path.join(cache, 'thumbnails', 'normal', hashlib.md5(uri.encode()).hexdigest() + '.png')


def files_under(root):
    return sorted(os.path.join(d, f) for d, _, fs in os.walk(root) for f in fs)


class ThumbsTests:
    profile = None

    def test_the_cache_is_written_then_read_instead_of_the_pictures(self):
        pics, names = folder(self.tmp)
        cache = os.path.join(self.tmp, 'cache')
        write_prefs(self.tmp, THUMBNAILS_ON)
        app = self.start(self.profile, [pics], env={'XDG_CACHE_HOME': cache})
        app.wait_for(cells_show(COLOURS), 10)
        self.assertQuits(app)
        for name in names:
            path = cached(cache, os.path.join(pics, name))
            self.assertTrue(os.path.isfile(path), path)
            self.assertEqual(stat.S_IMODE(os.stat(path).st_mode), 0o600)
        self.assertEqual(stat.S_IMODE(os.stat(os.path.dirname(path)).st_mode), 0o700)
        for name in names:
            p = os.path.join(pics, name)
            st = os.stat(p)
            with open(p, 'wb') as f:
                f.write(b'\x5a' * 500)
            os.utime(p, ns=(st.st_atime_ns, st.st_mtime_ns))
        app = self.start(self.profile, [pics], env={'XDG_CACHE_HOME': cache})
        app.wait_for(cells_show(COLOURS), 10)
        self.assertQuits(app)
        # A picture changed is made again, and its cached thumbnail with it.
        changed = os.path.join(pics, names[2])
        old = open(cached(cache, changed), 'rb').read()
        st = os.stat(changed)
        make_picture(changed, 'red', size=(160, 120))
        os.utime(changed, ns=(st.st_atime_ns, st.st_mtime_ns + 10 ** 10))
        app = self.start(self.profile, [pics], env={'XDG_CACHE_HOME': cache})
        app.wait_for(cells_show(['red', 'green', 'red']), 10)
        self.assertQuits(app)
        self.assertNotEqual(open(cached(cache, changed), 'rb').read(), old)

    def test_a_file_that_will_not_decode_has_its_mark_and_its_reason(self):
        pics, names = folder(self.tmp)
        with open(os.path.join(pics, 'd.png'), 'wb') as f:
            f.write(b'\x89PNG\r\n\x1a\n but not a picture')
        write_prefs(self.tmp, THUMBNAILS_ON)
        app = self.start(self.profile, [pics], env={'XDG_CACHE_HOME': os.path.join(self.tmp, 'cache')})
        # ../ and a, b, c on the first row, d.png under ../: its cross in
        # the middle of its cell, and with the cursor on it, why.
        mark = pixel_near(39, 70 + 34, 0xF800)
        app.wait_for(cells_show(COLOURS) & mark, 10)
        self.press_until(app, 'Down', text_is(4, 240 - 9, 'd.png 4/4', WHITE)
                         & text_is(4, 240 - 19, 'Damaged picture', LIST_GREEN) & mark)
        self.assertQuits(app)

    def test_without_a_cache_the_cells_still_come_and_nothing_is_written(self):
        pics, _ = folder(self.tmp)
        write_prefs(self.tmp, THUMBNAILS_ON)
        before = files_under(self.tmp)
        app = self.start(self.profile, [pics], env={'XDG_CACHE_HOME': '', 'HOME': ''})
        app.wait_for(cells_show(COLOURS), 10)
        self.assertQuits(app)
        self.assertEqual(files_under(self.tmp), before)


class Keys(ThumbsTests, Case):
    profile = 'keys'


class Joy(ThumbsTests, Case):
    profile = 'joy'
