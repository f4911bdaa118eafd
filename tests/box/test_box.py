#!/usr/bin/python3
"""The device build on a device in a box: each board boots its kernel with
the initramfs of box.py, and the program starts on a picture. Its screen
(QEMU's screendump) must equal, pixel for pixel, the same program's screen
on the same picture in Xvfb (the native build, as the e2e checks run it),
once the timed labels have gone; a key steps to the next picture, a key
turns it, and on glintbox-joy the joystick turns it back and steps back;
Escape quits with status 0 and glintbox.pref is written. A board made to
hold a trap first shows, on its console, that it holds it.

    test_box.py --kernels DIR --busybox FILE --device BUILD --buttons FILE
                --native BUILD [--artifacts DIR] TEST...
"""
import argparse
import os
import sys
import time
import unittest

sys.dont_write_bytecode = True   # no __pycache__ in the source tree
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', 'e2e'))
import numpy as np  # noqa: E402
import paths  # noqa: E402
from box import BOARDS, Box, make_initramfs  # noqa: E402
from checks import Check, screen_is  # noqa: E402
from fixtures import FIXTURE_COLOURS, make_picture  # noqa: E402
from harness import Case  # noqa: E402
from profiles import PROFILES  # noqa: E402
from screen import BLACK, rgb565, save_png  # noqa: E402

KERNELS = BUSYBOX = DEVICE = BUTTONS = None
BOOT_SECONDS = 90      # from qemu's start to the first picture, with room for a loaded machine
NO_EFFECT_SECONDS = 1.5


def alone(colour, shape):
    """The solid picture of that colour, on black, with nothing over it (no
    label): 'landscape' or 'portrait' as it now lies."""
    value = rgb565(*FIXTURE_COLOURS[colour])

    def test(s):
        ys, xs = np.nonzero(s == value)
        if not len(ys) or not np.all((s == value) | (s == BLACK)):
            return False
        y0, y1, x0, x1 = ys.min(), ys.max() + 1, xs.min(), xs.max() + 1
        filled = np.all(s[y0:y1, x0:x1] == value)
        return filled and ((x1 - x0 > y1 - y0) == (shape == 'landscape'))
    return Check(test, 'the %s picture alone, %s' % (colour, shape))


def act(app, press, before, after, timeout=10):
    """Presses (a function) and waits for `after`. Input that comes while
    the loader installs a picture is dropped by design: if the screen still
    shows `before` exactly after a while, nothing happened, and it presses
    once more. Returns the screen that showed `after`."""
    press()
    pressed = time.monotonic()
    again = True
    deadline = pressed + timeout
    while time.monotonic() < deadline:
        shot = app.screenshot()
        if after(shot):
            return shot
        if again and before(shot) and time.monotonic() - pressed > NO_EFFECT_SECONDS:
            sys.stderr.write('no effect of a press within %.1f s, pressing again\n' % NO_EFFECT_SECONDS)
            press()
            again = False
        time.sleep(0.02)
    return app.wait_for(after, 0)


class BoxCase(Case):
    board = None
    console_says = ()   # lines the init prints of the board before the program starts

    def setUp(self):
        super().setUp()
        self.pics = os.path.join(self.tmp, 'pictures')
        make_picture(os.path.join(self.pics, 'c.jpg'), 'blue')     # SDL_image's JPEG path
        make_picture(os.path.join(self.pics, 'd.png'), 'yellow')   # and its PNG one

    def references(self, profile):
        """The program's screens in Xvfb, labels gone: on the first picture,
        stepped to the next, and that one turned clockwise."""
        k = PROFILES[profile]
        app = self.start(profile, [os.path.join(self.pics, 'c.jpg')], cwd=self.tmp)
        first = app.wait_for(alone('blue', 'landscape'), timeout=10)
        stepped = act(app, lambda: app.key(k.key('viewer', 'next')), screen_is(first),
                      alone('yellow', 'landscape'))
        turned = act(app, lambda: app.key(k.key('viewer', 'cw')), screen_is(stepped),
                     alone('yellow', 'portrait'))
        self.assertQuits(app)
        return first, stepped, turned

    def boot(self, profile):
        work = os.path.join(self.tmp, 'box')
        os.makedirs(work)
        initramfs = os.path.join(work, 'initramfs.cpio.gz')
        modules = BOARDS[self.board]['modules']
        make_initramfs(initramfs, BUSYBOX, [os.path.join(DEVICE, 'glintbox-' + profile)], BUTTONS, self.pics,
                       modules and os.path.join(KERNELS, modules))
        box = Box(self.board, profile, KERNELS, initramfs, work)
        self.addCleanup(box.kill)
        self.addCleanup(self.keep_on_failure, box)
        return box

    def keep_on_failure(self, box):
        """A failed test leaves the console log and the last screen behind."""
        result = self._outcome.result
        if any(t is self for t, _ in result.failures + result.errors):
            os.makedirs(paths.ARTIFACTS, exist_ok=True)
            name = os.path.join(paths.ARTIFACTS, self.id().split('.', 1)[1])
            with open(name + '.log', 'w') as f:
                f.write(box.console)
            if box.proc.poll() is None:
                save_png(box.screenshot(), name + '.png')

    def run_program(self, profile):
        first, stepped, turned = self.references(profile)
        k = PROFILES[profile]
        box = self.boot(profile)
        box.wait_log(r'^box: starting glintbox-' + profile, BOOT_SECONDS)
        for line in self.console_says:   # the board is what it is meant to be
            self.assertRegex(box.stdout, '(?m)^box: %s$' % line)
        box.wait_for(screen_is(first), timeout=BOOT_SECONDS)
        act(box, lambda: box.key(k.key('viewer', 'next')), screen_is(first), screen_is(stepped))
        act(box, lambda: box.key(k.key('viewer', 'cw')), screen_is(stepped), screen_is(turned))
        if profile == 'joy':
            act(box, lambda: box.press(k.button('viewer', 'ccw')), screen_is(turned), screen_is(stepped))
            act(box, lambda: box.press(k.button('viewer', 'prev')), screen_is(stepped), screen_is(first))
        box.key('Escape')
        status, pref = box.wait_end()
        self.assertEqual(status, 0, 'exit status; console:\n' + box.stdout)
        self.assertEqual(pref, '00 01 00 01 00')   # the defaults, written by the normal end

    def test_keys(self):
        self.run_program('keys')

    def test_joy(self):
        self.run_program('joy')


class Versatilepb(BoxCase):
    """ARM926EJ-S, PL110 display through DRM, PL050 keyboard."""
    board = 'versatilepb'


class Vexpress(BoxCase):
    """Cortex-A9, Debian's armmp kernel, a framebuffer driver that refuses
    SDL's own double-scan timings for a second buffer."""
    board = 'vexpress'


class Oneframe(BoxCase):
    """versatilepb whose display's framebuffer holds one frame yet takes a
    virtual height of two screens: SDL's framebuffer driver, given a second
    buffer there, draws past the memory's end."""
    board = 'oneframe'
    console_says = (r'fb0 memory %d bytes' % (320 * 240 * 2), r'fb0 takes virtual 320,480')


class Twoframes(BoxCase):
    """versatilepb whose display's framebuffer holds two frames: the one
    board where the programs get a second buffer and flip between the two."""
    board = 'twoframes'
    console_says = (r'fb0 320,480 at 16 bits, .*', r'fb0 memory %d bytes' % (2 * 320 * 240 * 2))


class Notmpfs(BoxCase):
    """versatilepb with a kernel without TMPFS, so without memfd_create, and
    no /tmp, no /dev/shm and a read-only TMPDIR: pictures are shared with
    their decoders in memory that needs no file system."""
    board = 'notmpfs'
    console_says = (r'no tmpfs', r'no /tmp', r'no /dev/shm', r'TMPDIR /readonly read-only')


def main():
    global KERNELS, BUSYBOX, DEVICE, BUTTONS
    p = argparse.ArgumentParser()
    for a in ('--kernels', '--busybox', '--device', '--buttons', '--native'):
        p.add_argument(a, required=True)
    p.add_argument('--artifacts')
    p.add_argument('tests', nargs='+')
    a = p.parse_args()
    KERNELS, BUSYBOX, DEVICE, BUTTONS = (os.path.abspath(d) for d in (a.kernels, a.busybox, a.device, a.buttons))
    for profile in ('keys', 'joy'):
        paths.PROGRAMS[profile] = os.path.join(os.path.abspath(a.native), 'glintbox-' + profile)
    if a.artifacts:
        paths.ARTIFACTS = os.path.abspath(a.artifacts)
    suite = unittest.defaultTestLoader.loadTestsFromNames(a.tests, sys.modules[__name__])
    result = unittest.TextTestRunner(verbosity=2, stream=sys.stdout).run(suite)
    sys.exit(0 if result.wasSuccessful() else 1)


if __name__ == '__main__':
    main()
