"""The joystick the programs find: a FIFO that SDL's own Linux joystick code
reads (with tests/e2e/fakejs.c preloaded)."""
import os
import struct
import time

import paths

JS_EVENT_BUTTON = 0x01


class FakeJoystick:
    """A FIFO that SDL reads as /dev/input/js0 (with the fakejs shim). The
    test keeps it open read-write: SDL's open never blocks, and events
    written before SDL reads them wait in the pipe."""

    def __init__(self, directory, buttons=20):
        self.path = os.path.join(directory, 'js0')
        os.mkfifo(self.path)
        self.fd = os.open(self.path, os.O_RDWR)
        self.buttons = buttons
        self.t0 = time.monotonic()

    def env(self):
        if not paths.FAKEJS:
            raise RuntimeError('no fakejs shim given (run.py --fakejs)')
        env = {'SDL_JOYSTICK_DEVICE': self.path, 'FAKEJS_BUTTONS': str(self.buttons)}
        env['LD_PRELOAD'] = ' '.join(filter(None, [os.environ.get('LD_PRELOAD'), paths.FAKEJS]))
        return env

    def send(self, *events):
        """(button, value) pairs, written at once so SDL reads them together."""
        ms = int((time.monotonic() - self.t0) * 1000) & 0xFFFFFFFF
        os.write(self.fd, b''.join(struct.pack('<IhBB', ms, v, JS_EVENT_BUTTON, b) for b, v in events))

    def down(self, *buttons):
        self.send(*[(b, 1) for b in buttons])

    def up(self, *buttons):
        self.send(*[(b, 0) for b in buttons])

    def press(self, *buttons):
        """Down and up in one go: enough for the buttons that send codes."""
        self.send(*[(b, 1) for b in buttons], *[(b, 0) for b in buttons])

    def close(self):
        if self.fd is not None:
            os.close(self.fd)
            self.fd = None
