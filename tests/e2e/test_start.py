"""What the start leaves out: X's compose table. SDL's X11 driver opens an
input method, and Xlib's reads the compose table with it (thousands of
lines, most of a start in X on a slow core); the viewer takes no text.
Each program runs under strace, which tells every file it opens."""
import os
import re
import shutil
import signal
import unittest

from fixtures import make_standard_folder, picture_on_black
from harness import Case
from program import _stat_fields

# LeakSanitizer cannot run under ptrace, and fails the exit in a sanitizer build
NO_LEAK_CHECK = ':'.join(filter(None, [os.environ.get('ASAN_OPTIONS'), 'detect_leaks=0']))
OPENED = re.compile(r'open(?:at)?\((?:AT_FDCWD, )?"([^"]*)"')


def compose_tables(log):
    """The user's compose tables among the files the log says were opened.
    (Xlib opens the locale's table and closes it again to see that there is
    one, whatever it then reads: the user's are opened only to be read, and
    in their place when they are there.)"""
    with open(log) as f:
        opened = OPENED.findall(f.read())
    return [p for p in opened if os.path.basename(p) in ('.XCompose', 'mine.compose')]


def traced(app):
    """The program's pid: strace's child."""
    for p in os.listdir('/proc'):
        fields = _stat_fields(p) if p.isdigit() else None
        if fields and int(fields[1]) == app.proc.pid:
            return int(p)
    raise AssertionError('no program under strace')


@unittest.skipUnless(shutil.which('strace'), 'needs strace')
class StartTests:
    profile = None

    def test_no_compose_table_is_read(self):
        pics = make_standard_folder(self.tmp)
        home = os.path.join(self.tmp, 'home')
        os.mkdir(home)
        for name in ('.XCompose', 'mine.compose'):
            with open(os.path.join(home, name), 'w') as f:
                f.write('<Multi_key> <a> <e> : "\\346" ae\n')
        # where Xlib looks: XCOMPOSEFILE, else ~/.XCompose, else the locale's
        cases = [('~/.XCompose', {}),
                 ('XCOMPOSEFILE', {'XCOMPOSEFILE': os.path.join(home, 'mine.compose')})]
        for name, env in cases:
            with self.subTest(name):
                log = os.path.join(self.tmp, 'opened.log')
                app = self.start(self.profile, [os.path.join(pics, 'c.jpg')], wait=False,
                                 env=dict(env, HOME=home, LANG='C.UTF-8', ASAN_OPTIONS=NO_LEAK_CHECK),
                                 prefix=['strace', '-f', '-qq', '-e', 'trace=open,openat', '-o', log])
                app.wait_for(picture_on_black('blue'), timeout=10)
                os.kill(traced(app), signal.SIGTERM)   # strace ends with it, with its status
                self.assertEqual(app.wait_exit(), 0)
                self.assertEqual(compose_tables(log), [])


class Keys(StartTests, Case):
    profile = 'keys'


class Joy(StartTests, Case):
    profile = 'joy'
