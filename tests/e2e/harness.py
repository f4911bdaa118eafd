#!/usr/bin/python3
"""Runs the built programs as a user would: in their own Xvfb, with real keys,
a FIFO joystick, and the screen read back as exact RGB565 values.

    x = Xvfb()                                   # 320x240x16, white root
    app = Program(x, 'keys', ['pics/a.png'], cwd=tmp)
    app.wait_for(pixel_is(160, 120, 0xF800))     # polls screenshots
    app.key('period')
    app.quit()                                   # Escape, exit status 0

Screen checks are `Check`s: a predicate over the screenshot (numpy uint16,
h x w) with a description for the failure message. Combine them with `&`.
"""
import atexit
import ctypes
import ctypes.util
import os
import select
import signal
import struct
import subprocess
import sys
import tempfile
import time
import unittest
from dataclasses import dataclass

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))

# Filled in by run.py from the command line (CMake knows the paths).
PROGRAMS = {
    'keys': os.path.join(REPO, 'build', 'glintbox-keys'),
    'joy': os.path.join(REPO, 'build', 'glintbox-joy'),
}
FAKEJS = None
ARTIFACTS = os.path.join(tempfile.gettempdir(), 'glintbox-e2e-failures')

WHITE, BLACK = 0xFFFF, 0x0000
TITLE_BLUE, LIST_GREEN = 0x8518, 0x6F12


@dataclass(frozen=True)
class Profile:
    name: str
    next_keys: tuple
    prev_keys: tuple
    selector_key: str   # opens the selector from the viewer, and closes it
    default_root: str


PROFILES = {
    'keys': Profile('keys', ('Return', 'period'), ('comma',), 'Tab', '/mnt/sd0/'),
    'joy': Profile('joy', ('Next',), ('Prior',), 'backslash', '/mnt/sd/'),
}


# ---------------------------------------------------------------- screen ----

def xwd_to_565(d):
    """An `xwd` dump as RGB565 values (numpy uint16, h x w)."""
    (hsize, _ver, _fmt, depth, w, h, _xoff, byte_order, _bu, _bbo, _bpad, bpp, bpl, _vc,
     rmask, gmask, bmask, _bits, _cme, ncolors) = struct.unpack('>20I', d[:80])
    data = d[hsize + ncolors * 12:]
    return pixels_to_565(data, w, h, bpp, bpl, byte_order, depth, rmask, gmask, bmask)


def pixels_to_565(data, w, h, bpp, bpl, byte_order, depth, rmask, gmask, bmask):
    """Exact on 16-bit servers; on 24-bit ones truncation recovers what the
    program drew (SDL widens 565 by plain shifts)."""
    end = '<' if byte_order == 0 else '>'
    if bpp == 24:
        b = np.frombuffer(data[:bpl * h], np.uint8).reshape(h, bpl)[:, :3 * w].reshape(h, w, 3).astype(np.uint32)
        lo, hi = (b[..., 0], b[..., 2]) if byte_order == 0 else (b[..., 2], b[..., 0])
        px = lo | b[..., 1] << 8 | hi << 16
    else:
        dt = np.dtype({16: np.uint16, 32: np.uint32}[bpp]).newbyteorder(end)
        px = np.frombuffer(data[:bpl * h], dt).reshape(h, bpl * 8 // bpp)[:, :w].astype(np.uint32)
    if depth == 16 and (rmask, gmask, bmask) == (0xF800, 0x07E0, 0x001F):
        return px.astype(np.uint16)

    def chan(m, bits):
        v = (px & m) >> ((m & -m).bit_length() - 1)
        return v >> (bin(m).count('1') - bits)
    return (chan(rmask, 5) << 11 | chan(gmask, 6) << 5 | chan(bmask, 5)).astype(np.uint16)


def rgb565(r, g, b):
    return (r >> 3) << 11 | (g >> 2) << 5 | b >> 3


def save_png(shot, path):
    """Widens 565 by bit replication, as an image viewer would show it."""
    from PIL import Image
    s = shot.astype(np.uint32)
    r, g, b = s >> 11, (s >> 5) & 0x3F, s & 0x1F
    rgb = np.dstack([(r << 3) | (r >> 2), (g << 2) | (g >> 4), (b << 3) | (b >> 2)]).astype(np.uint8)
    os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
    Image.fromarray(rgb, 'RGB').save(path)


class _XImageFuncs(ctypes.Structure):
    _fields_ = [('create_image', ctypes.c_void_p),
                ('destroy_image', ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p)),
                ('get_pixel', ctypes.c_void_p), ('put_pixel', ctypes.c_void_p),
                ('sub_image', ctypes.c_void_p), ('add_pixel', ctypes.c_void_p)]


class _XImage(ctypes.Structure):
    _fields_ = [('width', ctypes.c_int), ('height', ctypes.c_int), ('xoffset', ctypes.c_int),
                ('format', ctypes.c_int), ('data', ctypes.c_void_p), ('byte_order', ctypes.c_int),
                ('bitmap_unit', ctypes.c_int), ('bitmap_bit_order', ctypes.c_int),
                ('bitmap_pad', ctypes.c_int), ('depth', ctypes.c_int), ('bytes_per_line', ctypes.c_int),
                ('bits_per_pixel', ctypes.c_int), ('red_mask', ctypes.c_ulong),
                ('green_mask', ctypes.c_ulong), ('blue_mask', ctypes.c_ulong),
                ('obdata', ctypes.c_void_p), ('f', _XImageFuncs)]


class ScreenGrabber:
    """XGetImage of the root through libX11: the server's own pixels, with no
    colormap translation (xwd -root translates per window colormap once a
    window with its own colormap shares the screen with the bare root, and
    then misreads the root), and no process per screenshot."""

    def __init__(self, display):
        self.x = ctypes.CDLL(ctypes.util.find_library('X11') or 'libX11.so.6')
        self.x.XOpenDisplay.restype = ctypes.c_void_p
        self.x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x.XDefaultRootWindow.restype = ctypes.c_ulong
        self.x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.x.XGetImage.restype = ctypes.POINTER(_XImage)
        self.x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                     ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        self.x.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.dpy = None
        for _ in range(50):
            self.dpy = self.x.XOpenDisplay(display.encode())
            if self.dpy:
                break
            time.sleep(0.05)
        if not self.dpy:
            raise RuntimeError('cannot open display ' + display)
        self.root = self.x.XDefaultRootWindow(self.dpy)

    def grab(self, w, h):
        ZPIXMAP, ALL_PLANES = 2, ctypes.c_ulong(-1).value
        im = self.x.XGetImage(self.dpy, self.root, 0, 0, w, h, ALL_PLANES, ZPIXMAP)
        if not im:
            raise RuntimeError('XGetImage failed')
        try:
            i = im.contents
            raw = ctypes.string_at(i.data, i.bytes_per_line * i.height)
            return pixels_to_565(raw, i.width, i.height, i.bits_per_pixel, i.bytes_per_line,
                                 i.byte_order, i.depth, i.red_mask, i.green_mask, i.blue_mask)
        finally:
            im.contents.f.destroy_image(ctypes.cast(im, ctypes.c_void_p))

    def close(self):
        if self.dpy:
            self.x.XCloseDisplay(self.dpy)
            self.dpy = None


class Check:
    """A screen predicate with a description; `explain` tells what was there."""

    def __init__(self, test, what, explain=None):
        self.test, self.what, self.explain = test, what, explain

    def __call__(self, shot):
        return bool(self.test(shot))

    def __and__(self, other):
        def explain(s):
            return '; '.join(c.explain(s) for c in (self, other) if c.explain and not c(s))
        return Check(lambda s: self(s) and other(s), '%s and %s' % (self.what, other.what), explain)

    def __or__(self, other):
        return Check(lambda s: self(s) or other(s), '%s or %s' % (self.what, other.what))

    def __invert__(self):
        return Check(lambda s: not self(s), 'not (%s)' % self.what)


def _rect(shot, rect):
    if rect is None:
        return shot
    x, y, w, h = rect
    return shot[y:y + h, x:x + w]


def pixel_is(x, y, value):
    return Check(lambda s: s[y, x] == value, 'pixel (%d,%d) = 0x%04X' % (x, y, value),
                 lambda s: 'pixel (%d,%d) was 0x%04X' % (x, y, s[y, x]))


def pixel_near(x, y, value, tol=2):
    """Per channel within tol steps (5/6/5 bits): for JPEG-coded colours."""
    def close(p):
        a, b = int(p), value
        return (abs((a >> 11) - (b >> 11)) <= tol and abs(((a >> 5) & 63) - ((b >> 5) & 63)) <= 2 * tol
                and abs((a & 31) - (b & 31)) <= tol)
    return Check(lambda s: close(s[y, x]), 'pixel (%d,%d) near 0x%04X' % (x, y, value),
                 lambda s: 'pixel (%d,%d) was 0x%04X' % (x, y, s[y, x]))


def region_is(x, y, expected):
    expected = np.asarray(expected, np.uint16)
    h, w = expected.shape

    def explain(s):
        diff = np.argwhere(s[y:y + h, x:x + w] != expected)
        if not len(diff):
            return 'region matched'
        dy, dx = diff[0]
        return '%d pixels differ, first at (%d,%d): 0x%04X, expected 0x%04X' % (
            len(diff), x + dx, y + dy, s[y + dy, x + dx], expected[dy, dx])
    return Check(lambda s: s[y:y + h, x:x + w].shape == expected.shape
                 and np.array_equal(s[y:y + h, x:x + w], expected),
                 'region %dx%d at (%d,%d) as expected' % (w, h, x, y), explain)


def all_pixels(value, rect=None):
    def explain(s):
        vals, counts = np.unique(_rect(s, rect), return_counts=True)
        top = sorted(zip(counts, vals), reverse=True)[:4]
        return 'values there: ' + ', '.join('0x%04X x%d' % (v, c) for c, v in top)
    return Check(lambda s: np.all(_rect(s, rect) == value),
                 'all of %s = 0x%04X' % (rect or 'the screen', value), explain)


def contains(value, rect=None):
    return Check(lambda s: np.any(_rect(s, rect) == value),
                 '0x%04X somewhere in %s' % (value, rect or 'the screen'))


def drawn(w=320, h=240):
    """The program's window area no longer shows the white root."""
    return Check(lambda s: np.any(s[:h, :w] != WHITE), 'the %dx%d window drawn' % (w, h))


def shows_picture(colour, w=320, h=240):
    """A fitted solid fixture picture: its colour at the centre of the view
    (JPEG-coded ones within a few steps)."""
    c = pixel_near(w // 2, h // 2, rgb565(*FIXTURE_COLOURS[colour]))
    c.what = 'the %s picture at the centre' % colour
    return c


# The file selector: title at y 10 from x 4 in title blue, rows every 10
# lines from y 25, the cursor row (white) fixed at y 125.
SELECTOR_CURSOR_Y = 125


def selector_title_columns(shot):
    xs = np.nonzero(np.any(shot[10:18, :] == TITLE_BLUE, axis=0))[0]
    return xs


def selector_shown():
    return Check(lambda s: len(selector_title_columns(s)) > 0, 'the file selector (title in 0x8518)')


def selector_title_chars(shot):
    """How many 8-pixel characters the title spans (its last glyph's cell)."""
    xs = selector_title_columns(shot)
    return int((xs.max() - 4) // 8 + 1) if len(xs) else 0


def selector_rows(shot):
    """Per row from y 25: 'cursor' (white), 'entry' (green) or None (blank)."""
    rows = []
    y = 25
    while y + 25 < shot.shape[0]:
        band = shot[y:y + 8, 4:316]
        rows.append('cursor' if np.any(band == WHITE) else 'entry' if np.any(band == LIST_GREEN) else None)
        y += 10
    return rows


def selector_cursor_index(shot):
    """The listed index under the cursor, read as the entries above it (the
    list starts at "../", so this holds while the cursor is below 10)."""
    rows = selector_rows(shot)
    c = (SELECTOR_CURSOR_Y - 25) // 10
    if rows[c] != 'cursor':
        return None
    return sum(1 for r in rows[:c] if r)


def selector_entries(shot):
    """How many entries the list shows in all (cursor below 10)."""
    return sum(1 for r in selector_rows(shot) if r)


def selector_at(index, entries=None, title_chars=None):
    """The selector open with its cursor on `index` (and optionally that many
    entries listed, and a title of that many characters)."""
    def ok(s):
        return (len(selector_title_columns(s)) > 0 and selector_cursor_index(s) == index
                and (entries is None or selector_entries(s) == entries)
                and (title_chars is None or selector_title_chars(s) == title_chars))

    def explain(s):
        return 'selector shown: %s, cursor index %s, %d entries, title %d chars' % (
            len(selector_title_columns(s)) > 0, selector_cursor_index(s), selector_entries(s),
            selector_title_chars(s))
    what = 'the selector with its cursor on entry %d' % index
    if entries is not None:
        what += ', %d entries' % entries
    if title_chars is not None:
        what += ', a title of %d characters' % title_chars
    return Check(ok, what, explain)


# ---------------------------------------------------------------- server ----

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


# ------------------------------------------------------------- joystick ----

JS_EVENT_BUTTON = 0x01


class FakeJoystick:
    """A FIFO that SDL reads as /dev/input/js0 (with the fakejs shim). The
    harness keeps it open read-write: SDL's open never blocks, and events
    written before SDL reads them wait in the pipe."""

    def __init__(self, directory, buttons=20):
        self.path = os.path.join(directory, 'js0')
        os.mkfifo(self.path)
        self.fd = os.open(self.path, os.O_RDWR)
        self.buttons = buttons
        self.t0 = time.monotonic()

    def env(self):
        if not FAKEJS:
            raise RuntimeError('no fakejs shim given (run.py --fakejs)')
        env = {'SDL_JOYSTICK_DEVICE': self.path, 'FAKEJS_BUTTONS': str(self.buttons)}
        env['LD_PRELOAD'] = ' '.join(filter(None, [os.environ.get('LD_PRELOAD'), FAKEJS]))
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


# -------------------------------------------------------------- program ----

# SDL_Init failing on X: seen when the server reset as SDL's probe connection
# closed (Xvfb runs with -noreset for that reason); kept as a one-time retry.
X11_OPEN_FAILURE = b'src/main/startup.cpp:82'


_readable_suppressions = None


class Program:
    """One run of glintbox-keys or glintbox-joy in `x` (an Xvfb, or None for
    a run without X, e.g. with SDL_VIDEODRIVER set in env)."""

    def __init__(self, x, profile, args=(), cwd=None, env=None, wait=True, prefix=(), card=None):
        self.x = x
        self.profile = PROFILES[profile]
        self.exe = PROGRAMS[profile]
        self.args = [str(a) for a in args]
        self.cwd = cwd
        self.extra_env = dict(env or {})
        # card: the SD card's folder, or NO_CARD
        self.prefix = (card_prefix(card) if card is not None else []) + list(prefix)
        self.proc = None
        self.window_w, self.window_h = x.size if x and profile == 'keys' else (320, 240)
        self._start()
        if wait and x:
            if not self.wait_window():
                if self.proc.poll() == 255 and X11_OPEN_FAILURE in self.stdout_bytes:
                    sys.stderr.write('retrying after: %s' % self.stdout)
                    self._start()
                    if self.wait_window():
                        return
                raise AssertionError('%s never showed its window (exit %s), output: %r %r' % (
                    os.path.basename(self.exe), self.proc.poll(), self.stdout, self.stderr))

    def _suppressions(self):
        """The LSan suppressions, where the program's user can read them: a
        run as another user may not reach the checkout."""
        global _readable_suppressions
        path = os.path.join(HERE, '..', 'lsan.supp')
        if not self.prefix:
            return path
        if not _readable_suppressions:
            fd, _readable_suppressions = tempfile.mkstemp(suffix='.supp')
            with os.fdopen(fd, 'w') as f, open(path) as original:
                f.write(original.read())
            os.chmod(_readable_suppressions, 0o644)
            atexit.register(os.unlink, _readable_suppressions)
        return _readable_suppressions

    def _start(self):
        env = self.x.env() if self.x else dict(os.environ)
        # For sanitizer builds: the shim is preloaded before the ASan runtime,
        # and libX11 leaks a little at exit.
        env.update(self.extra_env)
        if 'LD_PRELOAD' in self.extra_env:
            env['ASAN_OPTIONS'] = ':'.join(filter(None, [env.get('ASAN_OPTIONS'), 'verify_asan_link_order=0']))
        lsan = [o for o in env.get('LSAN_OPTIONS', '').split(':') if o and not o.startswith('suppressions=')]
        env['LSAN_OPTIONS'] = ':'.join(lsan + ['suppressions=' + self._suppressions()])
        self._out = tempfile.TemporaryFile()
        self._err = tempfile.TemporaryFile()
        self.started = time.monotonic()
        self.proc = subprocess.Popen(self.prefix + [self.exe] + self.args, cwd=self.cwd, env=env,
                                     stdin=subprocess.DEVNULL, stdout=self._out, stderr=self._err)

    # -- window and keys

    def window_ids(self):
        r = subprocess.run(['xdotool', 'search', '--onlyvisible', '--pid', str(self.proc.pid)],
                           env=self.x.env(), stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        return r.stdout.split()

    def wait_window(self, timeout=10):
        """Polls for the mapped window (faster than xdotool --sync's 0.5 s),
        then parks the pointer on it: with no window manager focus follows
        the pointer, and a 320x240 window on a larger screen misses it."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self.proc.poll() is not None:
                return False
            if self.window_ids():
                self.x.xdotool('mousemove', 10, 10)
                return True
            time.sleep(0.01)
        return False

    def key(self, *names, delay=60):
        """Taps keys (xdotool names: Return period comma Prior Next Tab ...).
        delay 60 ms puts each in a frame of its own; 0 packs them in one."""
        self.x.xdotool('key', '--delay', delay, *names)

    def keydown(self, *names):
        self.x.xdotool('keydown', *names)

    def keyup(self, *names):
        self.x.xdotool('keyup', *names)

    # -- screen

    def screenshot(self):
        return self.x.screenshot()

    def wait_for(self, check, timeout=3.0, interval=0.02):
        """Polls screenshots until `check` holds; returns that screenshot.
        On time-out the last screen is saved as a PNG and the test fails."""
        deadline = time.monotonic() + timeout
        while True:
            shot = self.screenshot()
            if check(shot):
                return shot
            gone = self.proc.poll()
            if gone is not None or time.monotonic() > deadline:
                break
            time.sleep(interval)
        path = os.path.join(ARTIFACTS, '%s-%d.png' % (self.profile.name, int(time.time() * 1000)))
        save_png(shot, path)
        why = check.explain(shot) if check.explain else ''
        raise AssertionError('screen never showed %s within %.1f s%s%s; last screen: %s; output: %r' % (
            check.what, timeout, ' (program exited %s)' % gone if gone is not None else '',
            '; ' + why if why else '', path, self.stdout))

    # -- ending

    @property
    def stdout_bytes(self):
        self._out.seek(0)
        return self._out.read()

    @property
    def stdout(self):
        return self.stdout_bytes.decode(errors='replace')

    @property
    def stderr(self):
        self._err.seek(0)
        return self._err.read().decode(errors='replace')

    def alive(self):
        return self.proc.poll() is None

    def wait_exit(self, timeout=5):
        try:
            return self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            self.kill()
            raise AssertionError('%s did not end within %s s' % (os.path.basename(self.exe), timeout))

    def quit(self, key='Escape'):
        """Quits with a key and returns the exit status."""
        self.key(key)
        return self.wait_exit()

    def terminate(self):
        """SIGTERM arrives as SDL_QUIT; returns the exit status."""
        self.proc.send_signal(signal.SIGTERM)
        return self.wait_exit()

    def kill(self):
        if self.proc and self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()


# ------------------------------------------------------------- fixtures ----

# Solid colours survive any area-averaging scale unchanged, so a fitted
# picture shows its colour at the centre of the screen.
FIXTURE_COLOURS = {
    'red': (255, 0, 0), 'green': (0, 255, 0), 'blue': (0, 0, 255), 'yellow': (255, 255, 0),
    'magenta': (255, 0, 255), 'cyan': (0, 255, 255),
}


def make_picture(path, colour, size=(64, 48)):
    """A solid picture; the format follows the extension (.png is 24-bit,
    .rgba.png 32-bit with alpha, .gif/.bmp/.jpg as usual)."""
    from PIL import Image
    rgb = FIXTURE_COLOURS[colour]
    os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
    if path.endswith('.rgba.png'):
        Image.new('RGBA', size, rgb + (255,)).save(path)
    elif path.endswith('.gif'):
        Image.new('RGB', size, rgb).convert('P', palette=Image.ADAPTIVE, colors=4).save(path)
    elif path.endswith(('.jpg', '.jpeg')):
        Image.new('RGB', size, rgb).save(path, quality=95)
    else:
        Image.new('RGB', size, rgb).save(path)
    return path


# The standard folder: entries 0 "../", 1 "sub/", then 2..5 the pictures.
STANDARD_PICTURES = [('a.bmp', 'red'), ('b.gif', 'green'), ('c.jpg', 'blue'), ('d.png', 'yellow')]


def make_standard_folder(root):
    pics = os.path.join(root, 'pics')
    for name, colour in STANDARD_PICTURES:
        make_picture(os.path.join(pics, name), colour)
    make_picture(os.path.join(pics, 'sub', 'e.png'), 'magenta')
    with open(os.path.join(pics, 'notes.txt'), 'w') as f:
        f.write('not a picture\n')
    return pics


def read_bytes(path):
    with open(path, 'rb') as f:
        return f.read()


# ----------------------------------------------------------------- tests ----

class Case(unittest.TestCase):
    """One X server per test class (a 320x240x16 one unless the class says
    otherwise), a fresh scratch folder per test, and every program started
    through `start` killed at the end if the test left it running."""
    screen = (320, 240, 16)

    @classmethod
    def setUpClass(cls):
        cls.x = Xvfb(*cls.screen)

    @classmethod
    def tearDownClass(cls):
        cls.x.close()

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix='gb')
        self.addCleanup(subprocess.run, ['rm', '-rf', self.tmp])

    def start(self, profile, args=(), cwd=None, x=None, **kw):
        app = Program(x or self.x, profile, args, cwd=cwd or self.tmp, **kw)
        self.addCleanup(app.kill)
        return app

    def joystick(self, **kw):
        js = FakeJoystick(self.tmp, **kw)
        self.addCleanup(js.close)
        return js

    def press_until(self, app, key, check, timeout=1.5):
        """Taps a key (an xdotool name, or a function that presses) and waits
        for its effect. Input that arrives while the loader replaces a
        picture is dropped by design, so a key with no effect within
        `timeout` is sent once more."""
        press = key if callable(key) else lambda: app.key(key)
        press()
        try:
            return app.wait_for(check, timeout)
        except AssertionError:
            if not app.alive():
                raise
        sys.stderr.write('%s: no effect of %s within %.1f s, sending it again\n' % (self.id(), key, timeout))
        press()
        return app.wait_for(check, 3)

    def assertQuits(self, app, key='Escape'):
        self.assertEqual(app.quit(key), 0, 'exit status; output %r %r' % (app.stdout, app.stderr))

    def assertPrefs(self, cwd, expected):
        path = os.path.join(cwd, 'glintbox.pref')
        self.assertTrue(os.path.isfile(path), 'no glintbox.pref written')
        self.assertEqual(read_bytes(path).hex(' '), expected)


# ---------------------------------------------------------------- layers ----
# What the program draws over the picture, rendered here the way it draws it,
# so that checks compare exact pixels: the 8x8 font (read from
# src/font/glyphs.cpp), plain and outlined text, the selector's screen, the
# menu's panel and the labels' places. And the SD card, which this machine
# lacks: a test folder as both card roots, in a private mount namespace.
import re  # noqa: E402

_GLYPH_ROW = re.compile(r'\{\s*(0x[0-9A-Fa-f]{2}(?:\s*,\s*0x[0-9A-Fa-f]{2}){7})\s*\}')
_font = None
_font_names = None


def font8x8():
    """The 128 glyphs, eight row bytes each, bit 7 the leftmost pixel."""
    global _font
    if _font is None:
        with open(os.path.join(REPO, 'src', 'font', 'glyphs.cpp')) as f:
            rows = [[int(b, 16) for b in m.group(1).split(',')] for m in _GLYPH_ROW.finditer(f.read())]
        if len(rows) != 128:
            raise RuntimeError('src/font/glyphs.cpp: %d glyphs read, expected 128' % len(rows))
        _font = rows
    return _font


def shorten(text, n):
    return text if len(text) <= n else text[:7] + '...' + text[len(text) - (n - 10):]


def draw_text(canvas, x, y, text, colour):
    """text8x8 into a numpy canvas, cells clipped to it."""
    font = font8x8()
    h, w = canvas.shape
    for i, ch in enumerate(text):
        for r, bits in enumerate(font[ord(ch)]):
            for k in range(8):
                px, py = x + 8 * i + k, y + r
                if bits & (0x80 >> k) and 0 <= px < w and 0 <= py < h:
                    canvas[py, px] = colour


def draw_text_outline(canvas, x, y, text, colour, outline=BLACK):
    """text8x8_outline: four shifted copies in the outline colour, then the text."""
    for dx, dy in ((-1, 0), (0, -1), (1, 0), (0, 1)):
        draw_text(canvas, x + dx, y + dy, text, outline)
    draw_text(canvas, x, y, text, colour)


def read_text(shot, x, y, n, colour):
    """The characters whose set pixels show in `colour` in n cells from (x, y)
    ('?' for a cell that matches no glyph): for failure messages."""
    global _font_names
    if _font_names is None:
        _font_names = {}
        for code in list(range(32, 127)) + list(range(32)) + [127]:
            _font_names.setdefault(tuple(font8x8()[code]), chr(code))
    out = ''
    for i in range(n):
        cell = shot[y:y + 8, x + 8 * i:x + 8 * i + 8] == colour
        if cell.shape != (8, 8):
            break
        rows = tuple(int(sum(0x80 >> k for k in range(8) if row[k])) for row in cell)
        out += _font_names.get(rows, '?')
    return out


def text_box(x, y, text):
    """The cells of the text at (x, y) with a one-pixel margin: (x, y, w, h)."""
    return (x - 1, y - 1, 8 * len(text) + 2, 10)


def text_is(x, y, text, colour, background=BLACK, outline=None):
    """Exactly the text at (x, y) (outlined when an outline colour is given)
    over a solid background, margin included."""
    bx, by, bw, bh = text_box(x, y, text)
    canvas = np.full((bh, bw), background, np.uint16)
    if outline is None:
        draw_text(canvas, 1, 1, text, colour)
    else:
        draw_text_outline(canvas, 1, 1, text, colour, outline)
    c = region_is(bx, by, canvas)
    region_explain = c.explain
    c.what = '"%s" at (%d,%d) in 0x%04X on 0x%04X' % (text, x, y, colour, background)
    c.explain = lambda s: '%s; read there: "%s"' % (region_explain(s), read_text(s, x, y, len(text), colour))
    return c


# Labels: (x, y) for a text of n characters on a w x h display.
LABEL_PLACES = {
    'name': lambda n, w, h: (w - 8 * n - 2, 2),
    'status': lambda n, w, h: (2, h - 10),
    'zoom': lambda n, w, h: (w - 8 * n - 2, h - 10),
}


def label_box(which, text, size=(320, 240)):
    text = shorten(text, 39)
    return text_box(*LABEL_PLACES[which](len(text), *size), text)


def label_is(which, text, background, size=(320, 240)):
    """A label ('name', 'status' or 'zoom'): white, outlined in black."""
    text = shorten(text, 39)
    x, y = LABEL_PLACES[which](len(text), *size)
    c = text_is(x, y, text, WHITE, background, outline=BLACK)
    c.what = 'the %s label %s' % (which, c.what)
    return c


def label_gone(which, text, background, size=(320, 240)):
    """Where the label would be: the background alone."""
    c = all_pixels(background, label_box(which, text, size))
    c.what = 'no %s label "%s" (%s)' % (which, text, c.what)
    return c


def selector_screen(title, entries, cursor, size=(320, 240), note=None):
    """The open selector's whole screen: black, the title, and the rows
    around the cursor row (y 125); `entries` as listed, "../" first; and
    its line about the list, if any, 18 lines above the bottom."""
    w, h = size
    s = np.zeros((h, w), np.uint16)
    draw_text(s, 4, 10, shorten(title, 39), TITLE_BLUE)
    i = -10
    while 25 + 10 * (i + 10) + 25 < h:
        y, k = 25 + 10 * (i + 10), cursor + i
        if 0 <= k < len(entries):
            if i == 0:
                draw_text(s, 4, y, '>', WHITE)
            draw_text(s, 12, y, shorten(entries[k], 38), WHITE if i == 0 else LIST_GREEN)
        i += 1
    if note:
        draw_text(s, 4, h - 18, note, TITLE_BLUE)
    return s


def selector_is(title, entries, cursor, size=(320, 240), note=None):
    c = region_is(0, 0, selector_screen(title, entries, cursor, size, note))
    region_explain = c.explain
    c.what = 'the selector on "%s", cursor on "%s"%s' % (
        title, entries[cursor], ', noting "%s"' % note if note else '')
    c.explain = lambda s: '%s; title read "%s", cursor row "%s", note "%s"' % (
        region_explain(s), read_text(s, 4, 10, 39, TITLE_BLUE).rstrip(),
        read_text(s, 4, SELECTOR_CURSOR_Y, 39, WHITE).rstrip(),
        read_text(s, 4, size[1] - 18, 39, TITLE_BLUE).rstrip())
    return c


def note_is(note, size=(320, 240)):
    """The viewer with no picture to show: black, the selector's line about
    the list in white in the middle of the screen."""
    w, h = size
    s = np.zeros((h, w), np.uint16)
    x, y = (w - 8 * len(note)) // 2, (h - 8) // 2
    draw_text(s, x, y, note, WHITE)
    c = region_is(0, 0, s)
    region_explain = c.explain
    c.what = '"%s" alone on black' % note
    c.explain = lambda shot: '%s; read there: "%s"' % (region_explain(shot), read_text(shot, x, y, len(note), WHITE))
    return c


MENU_PANEL = (8, 15, 128, 138)
MENU_ROWS = ['__ Glintbox __', '', 'Original size', 'Fit inside', 'Fit outside', '',
             '\x7f Auto-fit', '\x7f Auto-rotate', '\x7f Reset to Top', '',
             'Browse...', 'Return', 'Quit']
MENU_OPTION_ROWS = {6: 'auto_fit', 7: 'auto_rotate', 8: 'reset_to_top'}


def _menu_row_ys():
    ys, y = {}, 25
    for row, text in enumerate(MENU_ROWS):
        if text:
            ys[row] = y
        y += 10 if text else 6
    return ys


MENU_ROW_Y = _menu_row_ys()   # 25 (title), 41, 51, 61, 77, 87, 97, 113, 123, 133


def menu_panel(cursor, auto_fit=1, auto_rotate=0, reset_to_top=1):
    """The menu's panel (128 x 138 from (8, 15)) with `cursor` the highlighted
    row; the check boxes ticked (0x0C) or empty (0x0D) as the options say."""
    options = {'auto_fit': auto_fit, 'auto_rotate': auto_rotate, 'reset_to_top': reset_to_top}
    px, py, pw, ph = MENU_PANEL
    panel = np.zeros((ph, pw), np.uint16)
    for row, y in MENU_ROW_Y.items():
        text = MENU_ROWS[row]
        if row in MENU_OPTION_ROWS:
            text = ('\x0c' if options[MENU_OPTION_ROWS[row]] else '\x0d') + text[1:]
        colour = TITLE_BLUE if row == 0 else WHITE if row == cursor else LIST_GREEN
        draw_text(panel, 16 - px, y - py, text, colour)
    return panel


def menu_cursor_row(shot):
    """The row drawn white in the panel, or None."""
    for row, y in MENU_ROW_Y.items():
        if np.any(shot[y:y + 8, 16:136] == WHITE):
            return row
    return None


def menu_is(cursor, **options):
    c = region_is(MENU_PANEL[0], MENU_PANEL[1], menu_panel(cursor, **options))
    region_explain = c.explain
    c.what = 'the menu with "%s" highlighted%s' % (
        MENU_ROWS[cursor].lstrip('\x7f '), ''.join(', %s %s' % kv for kv in sorted(options.items())))
    c.explain = lambda s: '%s; highlighted row %s' % (region_explain(s), menu_cursor_row(s))
    return c


def hold_until(app, key, check, timeout=3.0, tries=3):
    """Holds a key (an arrow: the programs sample held keys once a frame, so
    a tap can fall between two samples) until the screen shows `check`.
    A held arrow moves a cursor every 170 ms; a release that comes late
    lets it move once more, so that is checked and the walk goes round again."""
    for _ in range(tries):
        app.keydown(key)
        try:
            app.wait_for(check, timeout)
        finally:
            app.keyup(key)
        time.sleep(0.25)   # past the next move, had the release come too late
        shot = app.screenshot()
        if check(shot):
            return shot
        sys.stderr.write('%s held past %s, holding it again\n' % (key, check.what))
    return app.wait_for(check, 0)


_card_permitted = None
_CARD_MOUNT = ('mount -t tmpfs none /mnt && mkdir -p /mnt/sd0 /mnt/sd'
               ' && mount --bind {0} /mnt/sd0 && mount --bind {0} /mnt/sd')
_NO_CARD_MOUNT = 'mount -t tmpfs none /mnt'
NO_CARD = ''   # card=NO_CARD: an empty /mnt, where neither card root exists


def card_prefix(folder):
    """A command prefix that runs the program with `folder` as the SD card
    ("/mnt/sd0/" and "/mnt/sd/"), or with no card (NO_CARD), in a mount
    namespace of its own; the test is skipped where such a namespace is not
    permitted (needs root)."""
    import shlex
    global _card_permitted
    if _card_permitted is None:
        try:
            _card_permitted = subprocess.run(
                ['unshare', '-m', '--propagation', 'private', 'sh', '-c', 'mount -t tmpfs none /mnt'],
                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0
        except OSError:
            _card_permitted = False
    if not _card_permitted:
        raise unittest.SkipTest('no SD card stand-in: a private mount namespace with a tmpfs on /mnt '
                                '(unshare -m) is not permitted here; it needs root')
    mount = _NO_CARD_MOUNT if folder == NO_CARD else _CARD_MOUNT.format(shlex.quote(os.path.abspath(folder)))
    script = mount + ' && exec "$0" "$@"'
    return ['unshare', '-m', '--propagation', 'private', 'sh', '-c', script]


# -------------------------------------------------------------- pictures ----
# Whole pictures read back exactly. The labels take only the top and the
# bottom rows (outlined text at y 2 and at the screen height - 10), so the
# rows between can be compared while they still show.
LABEL_FREE_ROWS = (11, 229)


def screen_is(expected, rows=None):
    """The screen exactly `expected` (a whole screen of RGB565 values), or
    rows [first, end) of it."""
    expected = np.asarray(expected, np.uint16)
    first, end = rows or (0, expected.shape[0])

    def part(s):
        return s[first:end, :expected.shape[1]]

    def explain(s):
        diff = np.argwhere(part(s) != expected[first:end])
        if not len(diff):
            return 'matched'
        dy, dx = diff[0]
        return '%d pixels differ, first at (%d,%d): 0x%04X, expected 0x%04X' % (
            len(diff), dx, first + dy, part(s)[dy, dx], expected[first + dy, dx])
    what = 'the expected screen' + (' in rows %d to %d' % (first, end - 1) if rows else '')
    return Check(lambda s: part(s).shape == expected[first:end].shape
                 and np.array_equal(part(s), expected[first:end]), what, explain)


def picture_on_black(colour, rect=(32, 24, 256, 192), size=(320, 240)):
    """A solid fixture picture exactly in its colour over `rect`, black
    around it, in the rows clear of labels. A 64x48 one fits at 500%, shown
    at 400%: 256x192 at (32,24). (The JPEG blue decodes as (0,0,254), which
    is still 0x001F.)"""
    x, y, w, h = rect
    expected = np.zeros(size[::-1], np.uint16)
    expected[y:y + h, x:x + w] = rgb565(*FIXTURE_COLOURS[colour])
    c = screen_is(expected, LABEL_FREE_ROWS)
    c.what = 'the %s picture %dx%d at (%d,%d) on black' % (colour, w, h, x, y)
    return c


def hold_steady(app, check, seconds):
    """`check` holds in every screenshot for `seconds`: nothing changes on."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        shot = app.screenshot()
        if not check(shot):
            app.wait_for(check, 0)   # fails with what was there
        time.sleep(0.02)


def write_prefs(cwd, data):
    """glintbox.pref before a start: fit_mode, auto_fit, auto_rotate, reset_to_top."""
    with open(os.path.join(cwd, 'glintbox.pref'), 'wb') as f:
        f.write(data)


if __name__ == '__main__':
    # harness.py shot.xwd x,y ...: prints the 565 values at those points.
    s = xwd_to_565(read_bytes(sys.argv[1]))
    for xy in sys.argv[2:]:
        x, y = map(int, xy.split(','))
        print('%d,%d 0x%04X' % (x, y, s[y, x]))
