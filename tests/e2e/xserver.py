"""A private X server for each test class."""
import os
import select
import subprocess
import tempfile
import time

from screen import ScreenGrabber, xwd_to_565


class Xvfb:
    """A private X server; -displayfd picks a free display, so tests can run
    in parallel. The white root (-wr) shows where the program has drawn."""

    def __init__(self, width=320, height=240, depth=16, white_root=True):
        self.size = (width, height)
        self.depth = depth
        self.white_root = white_root
        self.proc = None
        self._grabber = None
        for attempt in range(2):
            if self._start():
                return
            self.close()
        raise RuntimeError('Xvfb did not start: ' + self.log)

    def _start(self):
        r, w = os.pipe()
        self._log = tempfile.TemporaryFile()
        # -noreset: by default the server resets when its last client leaves,
        # and SDL_Init's probe connection is such a client; the connection
        # that follows it can then fail ("Couldn't open X11 display").
        args = ['Xvfb', '-displayfd', str(w), '-screen', '0', '%dx%dx%d' % (*self.size, self.depth),
                '-nolisten', 'tcp', '-noreset']
        if self.white_root:
            args.append('-wr')
        self.proc = subprocess.Popen(args, pass_fds=(w,), stdout=self._log, stderr=self._log,
                                     stdin=subprocess.DEVNULL)
        os.close(w)
        number = b''
        deadline = time.monotonic() + 10
        try:
            while not number.endswith(b'\n') and time.monotonic() < deadline:
                ready, _, _ = select.select([r], [], [], 0.1)
                if ready:
                    chunk = os.read(r, 16)
                    if not chunk:
                        break
                    number += chunk
                elif self.proc.poll() is not None:
                    break
        finally:
            os.close(r)
        if not number.strip().isdigit():
            return False
        self.display = ':' + number.strip().decode()
        return True

    @property
    def log(self):
        if not self.proc:
            return ''
        self._log.seek(0)
        return self._log.read().decode(errors='replace')

    def env(self):
        env = dict(os.environ)
        env['DISPLAY'] = self.display
        return env

    def run(self, *args):
        return subprocess.run(args, env=self.env(), check=True, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE).stdout

    def screenshot(self):
        if not self._grabber:
            self._grabber = ScreenGrabber(self.display)
        return self._grabber.grab(*self.size)

    def screenshot_xwd(self):
        return xwd_to_565(self.run('xwd', '-root', '-silent'))

    def xdotool(self, *args):
        return self.run('xdotool', *map(str, args))

    def close(self):
        if self._grabber:
            self._grabber.close()
            self._grabber = None
        if self.proc and self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
