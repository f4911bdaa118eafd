"""The command line's options and a machine with no display, run as a user
in a terminal would: --help and --version answer on standard output and
end, with no display anywhere; with neither X nor a framebuffer the program
stops with one line on standard error and never writes a terminal control
sequence (SDL 1.2's own choice there is a text driver that draws into the
terminal and runs until killed)."""
import os
import pty
import select
import subprocess
import tempfile
import time
import unittest

import paths
from profiles import PROFILES

ESC = b'\x1b'


def run_in_terminal(exe, args, cwd, timeout=10):
    """Runs `exe` with a terminal as its standard input and output and a
    pipe as its standard error, with no display in its environment (no
    DISPLAY, no SDL_VIDEODRIVER, a framebuffer path that does not exist).
    Returns (status, terminal bytes, stderr); a program still running after
    `timeout` is killed and its status is None."""
    env = {k: v for k, v in os.environ.items() if k not in ('DISPLAY', 'SDL_VIDEODRIVER', 'WAYLAND_DISPLAY')}
    env.update(TERM='xterm', SDL_FBDEV=os.path.join(cwd, 'no-fb'))
    master, slave = pty.openpty()
    proc = subprocess.Popen([exe] + args, cwd=cwd, env=env, stdin=slave, stdout=slave,
                            stderr=subprocess.PIPE)
    os.close(slave)
    out = b''
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        ready, _, _ = select.select([master], [], [], 0.1)
        if ready:
            try:
                chunk = os.read(master, 4096)
            except OSError:   # the terminal's last writer has gone
                break
            if not chunk:
                break
            out += chunk
        elif proc.poll() is not None:
            break
    try:   # the terminal closes as the program ends: wait for that end
        status = proc.wait(max(deadline - time.monotonic(), 0))
    except subprocess.TimeoutExpired:
        status = None
        proc.kill()
        proc.wait()
    os.close(master)
    return status, out.replace(b'\r\n', b'\n'), proc.stderr.read().decode(errors='replace')


class OptionTests:
    profile = None

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix='gbopt')
        self.addCleanup(subprocess.run, ['rm', '-rf', self.tmp])
        self.exe = paths.PROGRAMS[self.profile]
        self.name = os.path.basename(self.exe)

    def test_help_and_version_print_and_end_without_a_display(self):
        for option in ('--help', '-h', '--version', '-V'):
            with self.subTest(option):
                status, out, err = run_in_terminal(self.exe, [option], self.tmp)
                self.assertEqual((status, err), (0, ''), out)
                self.assertNotIn(ESC, out)
                text = out.decode()
                if option in ('--help', '-h'):
                    lines = text.splitlines()
                    self.assertEqual(lines[0], 'Usage: glintbox-%s [PICTURE | FOLDER]' % self.profile)
                    self.assertIn(PROFILES[self.profile].default_root, text)
                    self.assertIn('man glintbox-%s' % self.profile, text)
                    self.assertIn('--version', text)
                else:
                    self.assertRegex(text, r'^glintbox-%s \d+\.\d+\n$' % self.profile)
                self.assertEqual(os.listdir(self.tmp), [], 'it wrote into its working folder')

    def test_with_no_display_it_says_so_in_one_line_and_stops(self):
        for args in ([], [os.path.join(self.tmp, 'a.jpg')]):
            with self.subTest(args=args):
                status, out, err = run_in_terminal(self.exe, args, self.tmp)
                self.assertIsNotNone(status, 'still running: %r' % out[:200])
                self.assertNotEqual(status, 0)
                self.assertNotIn(ESC, out, 'it wrote to the terminal: %r' % out[:200])
                self.assertEqual(len(err.splitlines()), 1, err)
                self.assertRegex(err, r'^glintbox: no display: .*X.*framebuffer')


class Keys(OptionTests, unittest.TestCase):
    profile = 'keys'


class Joy(OptionTests, unittest.TestCase):
    profile = 'joy'
