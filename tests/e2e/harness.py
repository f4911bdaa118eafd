"""The base of the end-to-end test classes, which runs the built programs as
a user would: in their own Xvfb, with real keys, a FIFO joystick, and the
screen read back as exact RGB565 values.

    class Keys(Case):
        def test_step(self):
            app = self.start('keys', ['pics/a.png'])      # in this class's Xvfb
            app.wait_for(pixel_is(160, 120, 0xF800))     # polls screenshots
            app.key(app.profile.key('viewer', 'next'))   # period
            self.assertQuits(app)                        # Escape, exit status 0
"""
import os
import subprocess
import tempfile
import unittest

from fixtures import read_bytes
from joystick import FakeJoystick
from profiles import PROFILES
from program import Program
from xserver import Xvfb

class Case(unittest.TestCase):
    """One X server per test class (a 320x240x16 one unless the class says
    otherwise), a fresh scratch folder per test, and every program started
    through `start` killed at the end if the test left it running."""
    screen = (320, 240, 16)
    profile = None   # 'keys' or 'joy' in a class that tests one program

    @classmethod
    def setUpClass(cls):
        cls.x = Xvfb(*cls.screen)

    @classmethod
    def tearDownClass(cls):
        cls.x.close()

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix='gb')
        self.addCleanup(subprocess.run, ['rm', '-rf', self.tmp])

    def k(self, mode, command):
        """The key of this class's program for a command (see profiles.py)."""
        return PROFILES[self.profile].key(mode, command)

    def start(self, profile, args=(), cwd=None, x=None, **kw):
        app = Program(x or self.x, profile, args, cwd=cwd or self.tmp, **kw)
        self.addCleanup(app.kill)
        return app

    def joystick(self, **kw):
        js = FakeJoystick(self.tmp, **kw)
        self.addCleanup(js.close)
        return js

    def press_until(self, app, key, check, timeout=10.0):
        """Taps a key (an xdotool name, or a function that presses) once and
        waits for its effect: no key is ever dropped, so it comes."""
        press = key if callable(key) else lambda: app.key(key)
        press()
        return app.wait_for(check, timeout)

    def assertQuits(self, app, key=None):
        self.assertEqual(app.quit(key), 0, 'exit status; output %r %r' % (app.stdout, app.stderr))

    def assertPrefs(self, cwd, expected):
        path = os.path.join(cwd, 'glintbox.pref')
        self.assertTrue(os.path.isfile(path), 'no glintbox.pref written')
        self.assertEqual(read_bytes(path).hex(' '), expected)
