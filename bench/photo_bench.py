#!/usr/bin/python3
"""photo_bench.py: the photo goals, each measured side by side with its peer
in one run on this machine, and a markdown table of them at the end.

  photo_bench.py --make-pictures DIR          the test pictures (reused if there)
  photo_bench.py --pictures DIR --keys PROGRAM [--runs 7] [--before PROGRAM]
                 [--arm-decode-each PROGRAM --sysroot DIR --plugin count_insns.so]

1. time to screen: glintbox-keys in Xvfb 320x240x16, from its start on a
   4000x3000 JPEG until the screen shows the fitted picture, less the same for
   an 8x8 JPEG; against `djpeg -rgb` decoding the same two files to /dev/null.
2. step: the viewer showing one 4000x3000 JPEG of a folder of five, a step
   to the next (not decoded yet) until it is on screen; against nsxiv in a
   320x240 window on the same folder, key n.
3. peak memory of the viewer and its decoder children opening the 4000x3000
   JPEG (nsxiv on the same file for comparison).
4. GLINTBOX_MEMORY_MB=64 and an 8000x6000 JPEG: shown or not, and the peak.
5. guest instructions under qemu-arm (a TCG plugin): the ARM decode_each
   driver (the viewer's contained decode) against ARM djpeg -rgb.
6. the other formats: PNGs (3000x2000; 5120x2880 with alpha, also with
   GLINTBOX_MEMORY_MB=64; panoramas of 17000x1000 and 40000x200; 20000x20000),
   WebP (lossy, lossless, with alpha) and a raw with a 4000x3000 JPEG
   preview: from the start until the screen is final, against feh and
   nsxiv in a 320x240 window (and --before, another glintbox-keys),
   interleaved, and the peak PSS of each program's whole process tree.
7. grainy 5640x3172 photos (fine noise in luma and chroma, quality 95),
   progressive and baseline, fitted to the screen: PSNR of what the viewer
   shows against the exact area average of the full decode over each
   screen pixel's box (the screen's 5 and 6 bits read as the middle of the
   values each stands for).
8. an animated GIF, 320x240, 12 frames of 100 ms, a new picture each: from
   the start until its first frame is on screen, until its frames play, and
   the time between frames then; against nsxiv -a (which plays it) and feh
   (which shows its first frame) in a 320x240 window.

"On screen" is exact: the screen is read through libX11 about every 0.3 ms,
each change kept with its time, until it has stood still for half a second;
the time is that of the first screenshot equal to the last one. Only rows 11
to 228 are compared: the labels above and below come and go on their own."""
import argparse
import ctypes
import ctypes.util
import os
import statistics
import struct
import subprocess
import zlib
import sys
import tempfile
import time

import numpy as np

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), 'tests', 'e2e'))
from layers import label_is  # noqa: E402
from screen import BLACK, WHITE  # noqa: E402
from xserver import Xvfb  # noqa: E402

CONVERT = '/usr/bin/convert'
ROWS = (11, 229)           # clear of the viewer's labels
STILL_S = 0.5              # a screen this long unchanged is final
MB = 1 << 20

# name: (folder, ImageMagick arguments); plasma looks enough like a photo
# (smooth areas, fine noise) to decode at a photo's speed.
PICTURES = {
    'tiny': ('tiny', '-seed 7 -size 8x8 plasma:fractal'),
    'big': ('big', '-seed 7 -size 4000x3000 plasma:fractal'),
    'huge': ('huge', '-seed 7 -size 8000x6000 plasma:fractal'),
}
GRAIN = '-seed 7 -size 5640x3172 plasma:fractal -blur 0x1.5 -attenuate 2 +noise Gaussian -sampling-factor 2x2'
PICTURES['grainy progressive'] = ('grain', GRAIN + ' -interlace JPEG -quality 95')
PICTURES['grainy baseline'] = ('grain', GRAIN + ' -quality 95')
STEP_FOLDER = 'step'
STEP_PICTURES = ['p%d' % i for i in range(1, 6)]
for i, name in enumerate(STEP_PICTURES):
    PICTURES[name] = (STEP_FOLDER, '-seed %d -size 4000x3000 plasma:fractal' % (11 + i))


def picture_path(root, name):
    return os.path.join(root, PICTURES[name][0], name + '.jpg')


def tiff_ifd(entries, next_ifd):
    """A little-endian TIFF directory of (tag, type, value) entries of
    count 1, SHORTs (type 3) or LONGs (type 4)."""
    out = struct.pack('<H', len(entries))
    for tag, kind, value in entries:
        out += struct.pack('<HHI', tag, kind, 1) + struct.pack('<I' if kind == 4 else '<HH', *(
            (value,) if kind == 4 else (value, 0)))
    return out + struct.pack('<I', next_ifd)


def raw_with(small, large):
    """A DNG-like raw as the raw tests make theirs: IFD0's strip the small
    preview, a SubIFD's JPEG the large, then bytes of no picture, as a
    raw's data is."""
    ifd0_at, sub_at = 8, 100
    small_at = 512
    large_at = small_at + len(small) + 100
    ifd0 = tiff_ifd([(0x0103, 3, 6), (0x0111, 4, small_at), (0x0117, 4, len(small)), (0x0112, 3, 1),
                     (0x014A, 4, sub_at)], 0)
    sub = tiff_ifd([(0x0201, 4, large_at), (0x0202, 4, len(large))], 0)
    out = bytearray(b'II*\0' + struct.pack('<I', ifd0_at))
    for at, part in ((ifd0_at, ifd0), (sub_at, sub), (small_at, small), (large_at, large)):
        out[len(out):] = bytes(max(0, at - len(out)))
        out[at:at + len(part)] = part
    return bytes(out) + b'\x5a' * 4096


ANIMATION = 'animation.gif'
ANIMATION_FLAT = 'animation-flat.gif'
ANIMATION_FRAMES, ANIMATION_DELAY_MS = 12, 100


def noisy_frames(rng):
    """Noise over a gradient, another each frame: every pixel changes, as in
    a video made a GIF, and compresses badly."""
    ramp = np.linspace(0, 200, 320, dtype=np.float64)[None, :, None]
    return [np.clip(ramp + rng.normal(0, 25, (240, 320, 3)), 0, 255).astype(np.uint8) for _ in range(ANIMATION_FRAMES)]


def flat_frames(rng):
    """A drawing: bands of flat colour, a disc moving across them."""
    y, x = np.mgrid[0:240, 0:320]
    bands = np.stack([(y // 30) * 30, 255 - (y // 30) * 30, (x // 40) * 32], axis=-1).astype(np.uint8)
    out = []
    for i in range(ANIMATION_FRAMES):
        f = bands.copy()
        f[(x - 40 - i * 20) ** 2 + (y - 120) ** 2 < 40 ** 2] = (250, 220, 0)
        out.append(f)
    return out


def make_animation(root):
    """Each frame whole, none optimised to the part that changed."""
    from PIL import Image
    os.makedirs(root, exist_ok=True)
    for name, make in ((ANIMATION, noisy_frames), (ANIMATION_FLAT, flat_frames)):
        path = os.path.join(root, name)
        if os.path.exists(path):
            continue
        frames = [Image.fromarray(f, 'RGB').convert('P', palette=Image.ADAPTIVE, colors=256)
                  for f in make(np.random.default_rng(5))]
        frames[0].save(path + '.new', 'GIF', save_all=True, append_images=frames[1:],
                       duration=ANIMATION_DELAY_MS, loop=0, disposal=1, optimize=False)
        os.rename(path + '.new', path)


def make_pictures(root):
    """All pictures at once, in parallel; one made by the same arguments
    before is kept."""
    jobs = []
    for name, (_, args) in PICTURES.items():
        path = picture_path(root, name)
        stamp = os.path.join(root, name + '.args')   # beside the folders, not in them
        full = args if '-quality' in args else args + ' -quality 90'
        if os.path.exists(path) and os.path.exists(stamp) and open(stamp).read() == full:
            continue
        os.makedirs(os.path.dirname(path), exist_ok=True)
        jobs.append((subprocess.Popen([CONVERT] + full.split() + ['jpg:' + path + '.new']), path, stamp, full))
    for proc, path, stamp, full in jobs:
        if proc.wait() != 0:
            raise SystemExit('could not make ' + path)
        os.rename(path + '.new', path)
        with open(stamp, 'w') as f:
            f.write(full)
    make_animation(root)


# ------------------------------------------------------------ X helpers ----

class Keyboard:
    """Key taps through XTest on a connection of its own: no process start
    between deciding to step and the key reaching the server."""

    def __init__(self, display):
        self.x = ctypes.CDLL(ctypes.util.find_library('X11') or 'libX11.so.6')
        self.t = ctypes.CDLL(ctypes.util.find_library('Xtst') or 'libXtst.so.6')
        self.x.XOpenDisplay.restype = ctypes.c_void_p
        self.x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x.XStringToKeysym.restype = ctypes.c_ulong
        self.x.XStringToKeysym.argtypes = [ctypes.c_char_p]
        self.x.XKeysymToKeycode.restype = ctypes.c_ubyte
        self.x.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.x.XFlush.argtypes = [ctypes.c_void_p]
        self.x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.x.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.t.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        self.t.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int,
                                                ctypes.c_ulong]
        self.dpy = self.x.XOpenDisplay(display.encode())
        if not self.dpy:
            raise RuntimeError('cannot open display ' + display)
        # No window manager: focus follows the pointer, so keep it on the window.
        self.t.XTestFakeMotionEvent(self.dpy, -1, 10, 10, 0)
        self.x.XSync(self.dpy, 0)

    def tap(self, name):
        code = self.x.XKeysymToKeycode(self.dpy, self.x.XStringToKeysym(name.encode()))
        self.t.XTestFakeKeyEvent(self.dpy, code, 1, 0)
        self.t.XTestFakeKeyEvent(self.dpy, code, 0, 0)
        self.x.XFlush(self.dpy)

    def close(self):
        self.x.XCloseDisplay(self.dpy)


def region(shot):
    return shot[ROWS[0]:ROWS[1]]


def picture_like(shot):
    """Something with detail: not the white root, not a black window."""
    r = region(shot)
    return int(r.max()) != int(r.min())


def wait_white(x, timeout=5):
    """The previous program's window gone: the white root everywhere."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if np.all(x.screenshot() == WHITE):
            return
        time.sleep(0.005)
    raise RuntimeError('the screen never went back to the white root')


def nothing_to_display(shot):
    """The viewer's failed decode: its status label on black."""
    return label_is('status', 'Nothing to display!', BLACK)(shot)


def final_like(shot):
    return picture_like(shot) or nothing_to_display(shot)


def likeness(shot, path, size=(320, 240)):
    """Correlation of the screen in rows 11 to 228 with the picture fitted by
    PIL, over 8x8 block means (scalers differ in the fine noise and in how
    they round, not in these): about 0.99 for the picture shown, near 0 for
    another picture or a black screen. For pictures that fill the screen."""
    from PIL import Image
    im = Image.open(path)
    im.draft('RGB', (size[0] * 2, size[1] * 2))   # a DCT-scaled decode: quick even at 48 MP
    ref = np.asarray(im.convert('RGB').resize(size, Image.BOX), np.float64)
    return block_correlation(shot, ref, ROWS, (0, size[0]))


def block_correlation(shot, ref, rows, columns):
    """The correlation of the screen's 8x8 block means with ref's (RGB, the
    screen's size) in those rows and columns."""
    s = shot.astype(np.int32)
    got = np.dstack([(s >> 11) << 3, ((s >> 5) & 63) << 2, (s & 31) << 3]).astype(np.float64)

    def blocks(a):
        a = a[rows[0]:rows[1], columns[0]:columns[1]]
        h, w = a.shape[0] // 8, a.shape[1] // 8
        return a[:h * 8, :w * 8].reshape(h, 8, w, 8, 3).mean(axis=(1, 3)).ravel()
    a, b = blocks(got), blocks(ref)
    if a.std() == 0 or b.std() == 0:
        return 0.0
    return float(np.corrcoef(a, b)[0, 1])


SHOWN = 0.9   # likeness of a picture on screen


# ------------------------------------------------------------ one run ----

def new_processes(known):
    """The processes in /proc not in known (which they join), with their
    parents; one gone already is left out."""
    for n in os.listdir('/proc'):
        if n in known or not n.isdigit():
            continue
        known.add(n)
        try:
            with open('/proc/%s/stat' % n) as f:
                yield int(n), int(f.read().rsplit(')', 1)[1].split()[1])
        except (OSError, IndexError, ValueError):
            continue


class Run:
    """A program started in Xvfb and watched: every change of the screen
    (in rows 11 to 228) with its time, and every child process it starts
    (new entries of /proc with it as parent: this kernel has no
    /proc/PID/task/TID/children)."""

    def __init__(self, x, argv, env=None, cwd=None):
        self.x = x
        self.changes = []     # (time, shot)
        self.children = []    # (time first seen, pid)
        self.last_shot = None
        self.known = set(os.listdir('/proc'))
        e = x.env()
        e.update(env or {})
        self.t0 = time.monotonic()
        self.proc = subprocess.Popen(argv, env=e, cwd=cwd, stdin=subprocess.DEVNULL,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def scan_children(self, now):
        for pid, ppid in new_processes(self.known):
            if ppid == self.proc.pid:
                self.children.append((now, pid))

    def poll(self):
        shot = self.last_shot = self.x.screenshot()
        now = time.monotonic()
        if not self.changes or not np.array_equal(region(shot), region(self.changes[-1][1])):
            self.changes.append((now, shot))
        self.scan_children(now)
        return now, shot

    def last_change(self):
        return self.changes[-1][0]

    def wait(self, check, timeout=20):
        """Polls until check(shot) holds; the time it first did."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            now, shot = self.poll()
            if check(shot):
                return now
            if self.proc.poll() is not None:
                break
        raise RuntimeError('%s: screen never showed what was waited for (exit %s)' % (
            os.path.basename(self.proc.args[0]), self.proc.poll()))

    def settle(self, since, timeout=20):
        """Polls until the screen shows a picture and has not changed for
        STILL_S; then the time of the first screenshot after `since` that
        equals the final one in rows 11 to 228, and the final screenshot."""
        deadline = time.monotonic() + timeout
        while True:
            now, shot = self.poll()
            if final_like(shot) and now - self.last_change() >= STILL_S:
                break
            if self.proc.poll() is not None:
                raise RuntimeError('%s ended' % os.path.basename(self.proc.args[0]))
            if now > deadline:
                raise RuntimeError('%s: the screen never settled' % os.path.basename(self.proc.args[0]))
        final = self.last_shot
        for t, s in self.changes:
            if t >= since and np.array_equal(region(s), region(final)):
                return t, final
        raise RuntimeError('no final screen')

    def end(self):
        if self.proc.poll() is None:
            self.proc.terminate()    # SDL_QUIT for the viewer
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()


# ------------------------------------------------------------ goal 1 ----

def viewer_to_screen(x, keys, path):
    wait_white(x)
    r = Run(x, [keys, path])
    try:
        t, final = r.settle(r.t0)
        return (t - r.t0) * 1000, final
    finally:
        r.end()


def djpeg_time(path):
    t0 = time.monotonic()
    subprocess.run(['/usr/bin/djpeg', '-rgb', '-outfile', '/dev/null', path], check=True)
    return (time.monotonic() - t0) * 1000


def goal_time_to_screen(x, a, pics):
    tiny, big = picture_path(pics, 'tiny'), picture_path(pics, 'big')
    rows = {k: [] for k in ('v_tiny', 'v_big', 'd_tiny', 'd_big')}
    # one round to warm the caches, then the runs, all four interleaved
    for i in range(a.runs + 1):
        v_tiny, _ = viewer_to_screen(x, a.keys, tiny)
        v_big, final = viewer_to_screen(x, a.keys, big)
        d_tiny, d_big = djpeg_time(tiny), djpeg_time(big)
        if i == 0:
            like = likeness(final, big)
            if like < SHOWN:
                raise SystemExit('the viewer did not show the 4000x3000 picture (likeness %.2f)' % like)
            continue
        for k, v in (('v_tiny', v_tiny), ('v_big', v_big), ('d_tiny', d_tiny), ('d_big', d_big)):
            rows[k].append(v)
    med = {k: statistics.median(v) for k, v in rows.items()}
    viewer = med['v_big'] - med['v_tiny']
    djpeg = med['d_big'] - med['d_tiny']
    detail = ('viewer 4000x3000 %s ms, 8x8 %s ms; djpeg 4000x3000 %s ms, 8x8 %s ms' % tuple(
        fmt_runs(rows[k]) for k in ('v_big', 'v_tiny', 'd_big', 'd_tiny')))
    return viewer, djpeg, detail


def fmt_runs(values):
    return '%.0f (%.0f-%.0f)' % (statistics.median(values), min(values), max(values))


# ------------------------------------------------------------ goal 2 ----

def step_once(x, kb, argv, key, neighbour, check_shown=False):
    """Starts a program on a picture, steps as soon as the picture shows and
    times the step until the neighbour is on screen; returns that and how
    long after the first picture the key came. None if the run cannot
    count: a child process (a decode) started after the first one, before the
    key, which could be a prefetch of the neighbour."""
    wait_white(x)
    r = Run(x, argv)
    try:
        # the first picture: detail that stands still for two frames
        r.wait(lambda shot: picture_like(shot) and time.monotonic() - r.last_change() >= 0.04)
        first = r.last_shot
        first_at = r.changes[-1][0]
        # a decode of the neighbour made before now would be stale: the
        # viewer reuses a decoded picture only while its file is unchanged
        os.utime(neighbour)
        t_key = time.monotonic()
        kb.tap(key)
        early = [c for c in r.children if c[0] < t_key]
        t, final = r.settle(t_key)
        if np.array_equal(region(final), region(first)):
            raise RuntimeError('%s: the step changed nothing' % argv[0])
        if check_shown and likeness(final, neighbour) < SHOWN:
            raise RuntimeError('%s: the step did not show %s' % (argv[0], neighbour))
        if len(early) > 1:
            return None
        return (t - t_key) * 1000, (t_key - first_at) * 1000
    finally:
        r.end()


def goal_step(x, a, pics):
    files = [picture_path(pics, n) for n in STEP_PICTURES]
    kb = Keyboard(x.display)
    viewer, nsxiv, dropped, after = [], [], 0, []
    try:
        i = 0
        while len(viewer) < a.runs + 1 or len(nsxiv) < a.runs + 1:
            start = i % (len(files) - 1)
            i += 1
            if len(viewer) < a.runs + 1:
                v = step_once(x, kb, [a.keys, files[start]], 'period', files[start + 1], check_shown=True)
                if v is None:
                    dropped += 1
                else:
                    viewer.append(v[0])
                    after.append(v[1])
            if len(nsxiv) < a.runs + 1:
                # the same folder, in the same order, started on the same picture
                n = step_once(x, kb, ['nsxiv', '-g', '320x240', '-n', str(start + 1)] + files, 'n',
                              files[start + 1])
                if n is not None:
                    nsxiv.append(n[0])
            if dropped > 2 * a.runs:
                raise SystemExit('the viewer started a second decode before every step: '
                                 'a neighbour not decoded yet cannot be stepped to this way')
    finally:
        kb.close()
    viewer, nsxiv = viewer[1:], nsxiv[1:]   # the first of each warmed the caches
    detail = ('viewer %s ms, nsxiv %s ms; the key %s ms after the first picture showed; %d viewer runs '
              'dropped (a second decode began before the key)' % (
                  fmt_runs(viewer), fmt_runs(nsxiv), fmt_runs(after[1:]), dropped))
    return statistics.median(viewer), statistics.median(nsxiv), detail


# ------------------------------------------------------------ goals 3, 4 ----

def smaps(pid):
    """Rss and private (clean + dirty) bytes of a process, or None if gone."""
    try:
        with open('/proc/%d/smaps_rollup' % pid) as f:
            text = f.read()
    except OSError:
        return None
    v = {}
    for line in text.splitlines()[1:]:
        k, _, rest = line.partition(':')
        v[k] = int(rest.split()[0]) * 1024
    if 'Rss' not in v:
        return None
    return v['Rss'], v.get('Private_Clean', 0) + v.get('Private_Dirty', 0)


def proc_bytes(pid, name, key):
    """A line "key: N kB" of /proc/PID/name, in bytes; None if gone."""
    try:
        with open('/proc/%d/%s' % (pid, name)) as f:
            for line in f:
                if line.startswith(key + ':'):
                    return int(line.split()[1]) * 1024
    except OSError:
        pass
    return None


def vm_hwm(pid):
    return proc_bytes(pid, 'status', 'VmHWM')


def peak_memory(x, argv, env=None, timeout=30):
    """Opens a picture and samples the resident memory of the program and
    everything it starts: the program's Rss plus each child's private pages
    (what a child shares is the program's, inherited or the picture's shared
    mapping, and is in the program's Rss once the program touches it). While
    a child lives, the children are read every pass (about 1 ms) and the
    program, which waits for them, every 20 ms; else the program every pass.
    The screen is read every 20 ms, until it has stood still for STILL_S
    with a picture or "Nothing to display!" on it. The program's own VmHWM
    bounds the peak from below. Returns the peak, that VmHWM, how many
    children there were, the time between samples of a live child, the
    final screen, and None or what went wrong."""
    wait_white(x)
    r = Run(x, argv, env)
    peak = own = hwm = 0
    child_samples, child_time = 0, 0.0
    outcome = 'the screen never settled'
    try:
        deadline = time.monotonic() + timeout
        last_screen = last_own = 0
        while time.monotonic() < deadline:
            now = time.monotonic()
            if now - last_screen >= 0.02:
                last_screen = now
                _, shot = r.poll()
                if final_like(shot) and now - r.last_change() >= STILL_S:
                    outcome = None
                    break
            else:
                r.scan_children(now)
            private = [c[1] for c in map(smaps, (pid for _, pid in r.children)) if c]
            if not private or now - last_own >= 0.02:
                last_own = now
                m = smaps(r.proc.pid)
                h = vm_hwm(r.proc.pid)
                if m is None or h is None:
                    outcome = 'the program ended (exit status %s)' % r.proc.wait()
                    break
                own, hwm = m[0], h
            peak = max(peak, own + sum(private))
            if private:
                child_samples += 1
                child_time += time.monotonic() - now
        every = child_time / child_samples if child_samples else 0
        return max(peak, hwm), hwm, len(r.children), every, r.last_shot, outcome
    finally:
        r.end()


def goal_memory(x, a, pics):
    big = picture_path(pics, 'big')
    runs = [peak_memory(x, [a.keys, big]) for _ in range(3)]
    for r in runs:
        if r[5]:
            raise SystemExit('opening the 4000x3000 picture: ' + r[5])
    like = likeness(runs[-1][4], big)
    if like < SHOWN:
        raise SystemExit('the viewer did not show the 4000x3000 picture (likeness %.2f)' % like)
    nsx = peak_memory(x, ['nsxiv', '-g', '320x240', big])
    peak = max(r[0] for r in runs)
    detail = ('viewer peaks %s MB (viewer alone VmHWM %s MB, %d decoder child per run, a sample every '
              '%.1f ms while it lives); likeness to the picture %.3f; nsxiv %.1f MB (VmHWM %.1f MB)' % (
                  ', '.join('%.1f' % (r[0] / MB) for r in runs), ', '.join('%.1f' % (r[1] / MB) for r in runs),
                  runs[0][2], runs[0][3] * 1000, like, nsx[0] / MB, nsx[1] / MB))
    return peak, nsx[0], detail


def goal_budget(x, a, pics):
    huge = picture_path(pics, 'huge')
    peak, hwm, children, _, final, outcome = peak_memory(x, [a.keys, huge], env={'GLINTBOX_MEMORY_MB': '64'},
                                                         timeout=60)
    like = likeness(final, huge)
    shown = like >= SHOWN and not outcome
    if outcome:
        what = outcome
    elif shown:
        what = 'shown'
    else:
        what = '"Nothing to display!"' if nothing_to_display(final) else 'not shown'
    detail = '%s (likeness to the picture %.3f); peak %.1f MB, viewer alone VmHWM %.1f MB, %d children' % (
        what, like, peak / MB, hwm / MB, children)
    return shown, what, peak, detail


# ------------------------------------------------------------ goal 5 ----

# libjpeg-turbo looks for NEON in /proc/cpuinfo, and qemu-arm 7.2 shows the
# host's there: left alone it runs its plain C code. A device with NEON runs
# the NEON code, which JSIMD_FORCENEON selects (in the viewer's decoder
# child too, which inherits the environment).
SIMD_MODES = (('NEON', {'JSIMD_FORCENEON': '1'}), ('plain C', {'JSIMD_FORCENONE': '1'}))


def qemu_count(a, argv, env):
    fd, log = tempfile.mkstemp(prefix='gbcount')
    os.close(fd)
    e = dict(os.environ)
    e.update(env)
    p = subprocess.Popen(['qemu-arm', '-L', a.sysroot, '-plugin', a.plugin, '-d', 'plugin', '-D', log] + argv,
                         env=e, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    return p, log


def qemu_result(job, name):
    p, log = job
    stdout, stderr = p.communicate()
    with open(log) as f:
        lines = f.read().split('\n')
    os.unlink(log)
    if p.returncode != 0:
        raise SystemExit('%s under qemu-arm failed: %s' % (name, stderr.decode()))
    if name.startswith('viewer') and not stdout.startswith(b'ok '):
        raise SystemExit('decode_each did not decode the picture (%s): %s' % (name, stdout.decode()))
    if int(lines[1].split()[1]):
        raise SystemExit('%s ran guest threads: the counts would not be exact' % name)
    return int(lines[0].split()[1]), [int(ln.split()[3]) for ln in lines[2:] if ln.startswith('pid ')]


def qemu_counts(a, pics):
    """Guest instructions of whole runs, every process included: the ARM
    decode_each driver and ARM djpeg, each on the 4000x3000 and the 8x8
    JPEG, with libjpeg-turbo's NEON code and with its plain C code. Four
    runs at a time. The counts are exact and repeat, but for the driver's
    waiting loop (a few thousand instructions)."""
    tiny, big = picture_path(pics, 'tiny'), picture_path(pics, 'big')
    djpeg = os.path.join(a.sysroot, 'usr', 'bin', 'djpeg')
    results = []
    for mode, env in SIMD_MODES:
        cases = {
            'viewer big': [a.arm_decode_each, big], 'viewer tiny': [a.arm_decode_each, tiny],
            'djpeg big': [djpeg, '-rgb', '-outfile', '/dev/null', big],
            'djpeg tiny': [djpeg, '-rgb', '-outfile', '/dev/null', tiny],
        }
        jobs = {k: qemu_count(a, argv, env) for k, argv in cases.items()}
        c = {k: qemu_result(j, '%s (%s)' % (k, mode)) for k, j in jobs.items()}
        px = 4000 * 3000
        viewer = (c['viewer big'][0] - c['viewer tiny'][0]) / px
        dj = (c['djpeg big'][0] - c['djpeg tiny'][0]) / px
        detail = ('%s: decode_each %s instructions for the 4000x3000 JPEG (processes: %s), %s for the 8x8; '
                  'djpeg -rgb %s and %s' % (
                      mode, f'{c["viewer big"][0]:,}', ' + '.join(f'{n:,}' for n in c['viewer big'][1]),
                      f'{c["viewer tiny"][0]:,}', f'{c["djpeg big"][0]:,}', f'{c["djpeg tiny"][0]:,}'))
        results.append((mode, viewer, dj, detail))
    return results


# ------------------------------------------------------------ goal 6 ----

FORMATS_FOLDER = 'formats'
PLASMA = '-seed 7 -size %s plasma:fractal -blur 0x1'
ALPHA = '( -size %s gradient: ) -alpha off -compose CopyOpacity -composite'
# name: (file, ImageMagick arguments, or None where the bench writes it
# itself, runs of each program, environment of the viewer)
FORMATS = {
    'PNG 3000×2000': ('p3000x2000.png', PLASMA % '3000x2000' + ' -depth 8 png24:', 11, {}),
    'RGBA PNG 5120×2880': ('rgba5120x2880.png', PLASMA % '5120x2880' + ' ' + ALPHA % '5120x2880' + ' png32:',
                           3, {}),
    'the same, `GLINTBOX_MEMORY_MB=64`': ('rgba5120x2880.png', None, 1, {'GLINTBOX_MEMORY_MB': '64'}),
    'PNG panorama 17000×1000': ('pano17000x1000.png', None, 3, {}),
    'PNG strip 40000×200': ('strip40000x200.png', None, 3, {}),
    'PNG 20000×20000': ('p20000x20000.png', None, 1, {}),
    'WebP lossy 3000×2000': ('lossy3000x2000.webp', PLASMA % '3000x2000' + ' -quality 80 webp:', 3, {}),
    'WebP lossless 3000×2000': ('lossless3000x2000.webp',
                                PLASMA % '3000x2000' + ' -define webp:lossless=true webp:', 3, {}),
    'WebP with alpha 3000×2000': ('alpha3000x2000.webp', PLASMA % '3000x2000' + ' ' + ALPHA % '3000x2000' +
                                  ' -quality 80 webp:', 3, {}),
    'raw with a 4000×3000 JPEG preview': ('preview4000x3000.dng', None, 3, {}),
}
# ImageMagick here makes nothing wider or taller than 16000 pixels
WRITTEN = {'PNG panorama 17000×1000': (17000, 1000), 'PNG strip 40000×200': (40000, 200),
           'PNG 20000×20000': (20000, 20000)}


def format_path(root, name):
    """Each in a folder of its own, as the viewer decodes a picture's
    neighbours once it has shown it."""
    file = FORMATS[name][0]
    return os.path.join(root, FORMATS_FOLDER, file.rsplit('.', 1)[0], file)


def write_wide_png(path, w, h):
    """An RGB PNG too big for ImageMagick to make here: each row a ramp
    across, one down and a row of slight noise moved along, Sub-filtered,
    written a band at a time."""
    rng = np.random.default_rng(7)
    noise = rng.integers(0, 4, w * 3, dtype=np.uint8)
    across = np.repeat(np.arange(w, dtype=np.uint32) * 255 // w, 3).astype(np.uint8)
    z = zlib.compressobj(6)
    with open(path + '.new', 'wb') as f:
        def chunk(kind, data):
            f.write(struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data)))
        f.write(b'\x89PNG\r\n\x1a\n')
        chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 2, 0, 0, 0))
        for y0 in range(0, h, 256):
            rows = []
            for y in range(y0, min(h, y0 + 256)):
                row = across // 2 + np.roll(noise, y * 3) + np.uint8(y * 255 // h // 2)
                sub = row.copy()
                sub[3:] -= row[:-3]
                rows.append(b'\x01' + sub.tobytes())
            data = z.compress(b''.join(rows))
            if data:
                chunk(b'IDAT', data)
        chunk(b'IDAT', z.flush())
        chunk(b'IEND', b'')
    os.rename(path + '.new', path)


def make_formats(root):
    """The pictures of goal 6, ImageMagick's in parallel; one there already
    is kept."""
    jobs = []
    for name, (_, args, _, _) in FORMATS.items():
        path = format_path(root, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        if os.path.exists(path):
            continue
        if args:
            kind, _, rest = args.rpartition(' ')
            jobs.append((subprocess.Popen([CONVERT] + kind.split() + [rest + path + '.new']), path))
        elif name in WRITTEN:
            write_wide_png(path, *WRITTEN[name])
        elif path.endswith('.dng'):
            big = picture_path(root, 'big')
            small = subprocess.run([CONVERT, big, '-resize', '160x120', '-quality', '75', 'jpg:-'],
                                   check=True, stdout=subprocess.PIPE).stdout
            with open(big, 'rb') as f, open(path + '.new', 'wb') as out:
                out.write(raw_with(small, f.read()))
            os.rename(path + '.new', path)
    for proc, path in jobs:
        if proc.wait() != 0:
            raise SystemExit('could not make ' + path)
        os.rename(path + '.new', path)


def fitted_likeness(shot, path, size=(320, 240)):
    """likeness for a picture fitted inside the screen and centred, over
    the rows it covers; None where it covers too few to tell (under 64)
    or it is too big for PIL to read soon."""
    from PIL import Image
    Image.MAX_IMAGE_PIXELS = None
    im = Image.open(path)
    w, h = im.size
    z = min(size[0] / w, size[1] / h)
    fw, fh = max(1, round(w * z)), max(1, round(h * z))
    if fh < 64 or w * h > 50_000_000:
        return None
    im.draft('RGB', (fw * 2, fh * 2))
    src = im.convert('RGBA')
    black = Image.new('RGBA', src.size, (0, 0, 0, 255))
    fitted = Image.alpha_composite(black, src).convert('RGB').resize((fw, fh), Image.BOX)
    ref = np.zeros((size[1], size[0], 3), np.float64)
    x0, y0 = (size[0] - fw) // 2, (size[1] - fh) // 2
    ref[y0:y0 + fh, x0:x0 + fw] = np.asarray(fitted, np.float64)
    return block_correlation(shot, ref, (max(y0, ROWS[0]), min(y0 + fh, ROWS[1])), (x0, x0 + fw))


def pss(pid):
    return proc_bytes(pid, 'smaps_rollup', 'Pss')


class Tree:
    """A process and every process it starts, and theirs: new entries of
    /proc whose parent is in the tree."""

    def __init__(self, root):
        self.pids = {root}
        self.known = set(os.listdir('/proc'))

    def scan(self):
        for pid, ppid in new_processes(self.known):
            if ppid in self.pids:
                self.pids.add(pid)

    def pss(self):
        return sum(v for v in map(pss, self.pids) if v)


def peer_argv(program, a, path):
    return {'glintbox': [a.keys, path], 'before': [a.before, path],
            'feh': ['feh', '-g', '320x240', '--scale-down', path], 'nsxiv': ['nsxiv', '-g', '320x240', path]}[program]


def to_screen(x, argv, env, timeout):
    """From the start until the screen is final: the time, the screen."""
    wait_white(x)
    r = Run(x, argv, env)
    try:
        t, final = r.settle(r.t0, timeout)
        return (t - r.t0) * 1000, final
    finally:
        r.end()


def tree_peak(x, argv, env, timeout):
    """The peak PSS of the program's whole tree, sampled as often as it can
    be read (about every millisecond) until the screen is final, and that
    screen."""
    wait_white(x)
    r = Run(x, argv, env)
    tree = Tree(r.proc.pid)
    peak = 0
    try:
        deadline = time.monotonic() + timeout
        last_screen = 0
        while time.monotonic() < deadline:
            now = time.monotonic()
            tree.scan()
            peak = max(peak, tree.pss())
            if now - last_screen >= 0.02:
                last_screen = now
                _, shot = r.poll()
                if final_like(shot) and now - r.last_change() >= STILL_S:
                    return peak, shot
                if r.proc.poll() is not None:
                    break
        return peak, None
    finally:
        r.end()


PEERS = ('glintbox', 'before', 'feh', 'nsxiv')   # before: another glintbox-keys, where one is given


def goal_formats(x, a, pics):
    make_formats(pics)
    results = []
    for name, (_, _, runs, env) in FORMATS.items():
        path = format_path(pics, name)
        timeout = 120 if 'GLINTBOX' in name or '20000' in name else 30
        times = {p: [] for p in PEERS}
        failed = {}
        shown, like = False, None
        programs = [p for p in PEERS if (p != 'before' or a.before) and (not env or p in ('glintbox', 'before'))]
        for i in range(runs + (runs > 1)):   # a first round to warm the caches where there are several
            for p in programs:
                if p in failed:
                    continue
                try:
                    t, final = to_screen(x, peer_argv(p, a, path), env if p in ('glintbox', 'before') else {}, timeout)
                except RuntimeError as e:
                    failed[p] = str(e)
                    continue
                if p == 'glintbox' and i == 0:
                    like = fitted_likeness(final, picture_path(pics, 'big') if path.endswith('.dng') else path)
                    shown = not nothing_to_display(final) and (like is None or like >= SHOWN)
                if i > 0 or runs == 1:
                    times[p].append(t)
        peaks = {}
        for p in programs:
            if p not in failed:
                peaks[p] = tree_peak(x, peer_argv(p, a, path), env if p in ('glintbox', 'before') else {}, timeout)[0]
        results.append((name, times, peaks, failed, shown, like))
    return results


def format_rows(results, programs):
    """A row a picture: each program's median time on screen and peak PSS,
    then glintbox's time (and before's) against feh's; a note a picture
    with each program's runs."""
    rows, notes = [], []
    for name, times, peaks, failed, shown, like in results:
        def cell(p):
            if p in failed:
                return 'failed'
            if not times[p]:
                return '—'
            return '%.0f ms, %.1f MB' % (statistics.median(times[p]), peaks[p] / MB)

        def against_feh(p):
            if not times[p] or not times['feh']:
                return ''
            return '%.2f×' % (statistics.median(times[p]) / statistics.median(times['feh']))
        ratios = [against_feh(p) for p in programs if p in ('glintbox', 'before')]
        rows.append([name] + [cell(p) + ('' if p != 'glintbox' or shown else ' (not shown)') for p in programs] +
                    ['; '.join(r for r in ratios if r)])
        notes.append('6. %s: %s; likeness to the picture %s' % (name, '; '.join(
            '%s %s' % (p, fmt_runs(times[p]) + ' ms' if times[p] else failed.get(p, '—')) for p in programs),
            '%.3f' % like if like is not None else 'not measured'))
    return rows, notes


# ------------------------------------------------------------ goal 7 ----

def box_weights(n_out, n_in, inv):
    """n_out x n_in: how much of each input pixel the box of each output
    pixel covers, the box of pixel i being [i, i + 1) * inv / 65536."""
    w = np.zeros((n_out, n_in))
    for i in range(n_out):
        a, b = i * inv / 65536, min((i + 1) * inv / 65536, n_in)
        for j in range(int(a), int(np.ceil(b))):
            w[i, j] = min(b, j + 1) - max(a, j)
    return w / w.sum(axis=1, keepdims=True)


def fit_psnr(shot, path, view=(320, 240)):
    """The screen's picture against the exact area average of the full
    decode (PIL) at the viewer's fit: its zoom as fit_zooms has it, 16.16."""
    from PIL import Image
    full = np.asarray(Image.open(path).convert('RGB'), np.float32)
    h, w = full.shape[:2]
    zoom = min(((view[0] << 16) + w - 1) // w, ((view[1] << 16) + h - 1) // h)
    inv = (1 << 32) // zoom
    vw, vh = (w * zoom) >> 16, (h * zoom) >> 16
    wx, wy = box_weights(vw, w, inv).astype(np.float32), box_weights(vh, h, inv).astype(np.float32)
    ref = np.stack([wy @ full[:, :, k] @ wx.T for k in range(3)], axis=2)
    x0, y0 = (view[0] - vw) // 2, (view[1] - vh) // 2
    if y0 < ROWS[0] or y0 + vh > ROWS[1]:
        raise SystemExit('the fitted picture reaches the labels')
    s = shot[y0:y0 + vh, x0:x0 + vw].astype(np.int32)
    got = np.dstack([(s >> 11) * 8 + 3.5, ((s >> 5) & 63) * 4 + 1.5, (s & 31) * 8 + 3.5])
    return 10 * np.log10(255.0 ** 2 / np.mean((got - ref) ** 2))


def goal_grain(x, a, pics):
    rows = []
    for name in ('grainy progressive', 'grainy baseline'):
        path = picture_path(pics, name)
        _, final = viewer_to_screen(x, a.keys, path)
        rows.append((name, fit_psnr(final, path), os.path.getsize(path)))
    return rows


# ------------------------------------------------------------ goal 8 ----

def animation_run(x, argv, frames):
    """From the start: the first frame on screen, and then the times of the
    next frames' changes, up to `frames` of them (none for a program that
    shows one frame: it stands still for a second)."""
    wait_white(x)
    r = Run(x, argv)
    try:
        first = r.wait(picture_like)
        changes = []
        while len(changes) < frames:
            now, _ = r.poll()
            if r.last_change() > (changes[-1] if changes else first):
                changes.append(r.last_change())
            if now - (changes[-1] if changes else first) > 1 + ANIMATION_DELAY_MS / 1000 * 5:
                break
        return (first - r.t0) * 1000, [(t - r.t0) * 1000 for t in changes]
    finally:
        r.end()


def goal_animation(x, a, pics):
    path = os.path.join(pics, ANIMATION)
    programs = {'viewer': [a.keys, path], 'nsxiv': ['nsxiv', '-a', '-g', '320x240', path],
                'feh': ['feh', '-g', '320x240', path]}
    out = {}
    for name, argv in programs.items():
        firsts, plays, gaps = [], [], []
        for _ in range(a.runs):
            first, changes = animation_run(x, argv, ANIMATION_FRAMES + 2 if name != 'feh' else 1)
            firsts.append(first)
            if len(changes) > 2:
                plays.append(changes[0])
                gaps += [b - c for b, c in zip(changes[2:], changes[1:])]
        out[name] = (statistics.median(firsts), statistics.median(plays) if plays else None,
                     statistics.median(gaps) if gaps else None)
    return out


# ------------------------------------------------------------ main ----

def print_table(header, rows, notes):
    print()
    print('| ' + ' | '.join(header) + ' |')
    print('|' + '---|' * len(header))
    for r in rows:
        print('| ' + ' | '.join(r) + ' |')
    print()
    for n in notes:
        print(n)


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument('--make-pictures', metavar='DIR')
    p.add_argument('--pictures', metavar='DIR')
    p.add_argument('--keys', help='glintbox-keys to measure')
    p.add_argument('--before', help='goal 6: another glintbox-keys measured beside it, e.g. an older commit\'s')
    p.add_argument('--runs', type=int, default=7)
    p.add_argument('--arm-decode-each')
    p.add_argument('--sysroot')
    p.add_argument('--plugin')
    p.add_argument('--only', default='1,2,3,4,5,6,7,8', help='goals to measure, e.g. 1,3')
    a = p.parse_args()
    if a.make_pictures:
        make_pictures(a.make_pictures)
        make_formats(a.make_pictures)
        return
    if not a.pictures or not a.keys:
        p.error('--pictures and --keys are needed')
    a.keys = os.path.abspath(a.keys)
    if a.before:
        a.before = os.path.abspath(a.before)
    pics = os.path.abspath(a.pictures)
    make_pictures(pics)
    only = set(a.only.split(','))
    rows, notes = [], []
    started = time.monotonic()
    with Xvfb() as x:
        x.screenshot()
        if '1' in only:
            v, d, detail = goal_time_to_screen(x, a, pics)
            rows.append(('4000×3000 JPEG on screen from the start, less an 8×8 one (median of %d)' % a.runs,
                         '%.0f ms' % v, '`djpeg -rgb`: %.0f ms' % d, '%.2f×' % (v / d), '≤ 1.15×'))
            notes.append('1. ' + detail)
        if '2' in only:
            v, n, detail = goal_step(x, a, pics)
            rows.append(('step to a 4000×3000 neighbour not decoded yet (median of %d)' % a.runs,
                         '%.0f ms' % v, 'nsxiv: %.0f ms' % n, '%.2f×' % (v / n), '≤ 1×'))
            notes.append('2. ' + detail)
        if '3' in only:
            peak, nsx, detail = goal_memory(x, a, pics)
            rows.append(('peak memory opening the 4000×3000 JPEG, decoder children included',
                         '%.1f MB' % (peak / MB), 'nsxiv: %.1f MB' % (nsx / MB), '%.2f×' % (peak / nsx),
                         '≤ 48 MB'))
            notes.append('3. ' + detail)
        if '4' in only:
            shown, what, peak, detail = goal_budget(x, a, pics)
            rows.append(('`GLINTBOX_MEMORY_MB=64`, an 8000×6000 JPEG', '%s; peak %.1f MB' % (what, peak / MB),
                         '', '', 'shown, ≤ 64 MB'))
            notes.append('4. ' + detail)
        if '6' in only:
            programs6 = [p for p in PEERS if p != 'before' or a.before]
            rows6, notes6 = format_rows(goal_formats(x, a, pics), programs6)
        if '7' in only:
            for name, db, size in goal_grain(x, a, pics):
                rows.append(('%s 5640×3172 JPEG (%.1f MB) fitted: PSNR against the exact area average of its '
                             'full decode' % (name, size / MB), '%.2f dB' % db, '', '', '≥ 38 dB'))
        if '8' in only:
            r = goal_animation(x, a, pics)

            def ms(v):
                return '—' if v is None else '%.0f ms' % v
            v, n, f = r['viewer'], r['nsxiv'], r['feh']
            rows.append(('animated GIF 320×240, %d frames of %d ms: first frame on screen (median of %d)'
                         % (ANIMATION_FRAMES, ANIMATION_DELAY_MS, a.runs), ms(v[0]),
                         'nsxiv -a: %s; feh: %s' % (ms(n[0]), ms(f[0])), '%.2f× nsxiv' % (v[0] / n[0]),
                         'as a still'))
            rows.append(('the same: playing from; then between frames', '%s; %s' % (ms(v[1]), ms(v[2])),
                         'nsxiv -a: %s; %s' % (ms(n[1]), ms(n[2])), '', '%d ms' % ANIMATION_DELAY_MS))
            notes.append('8. frame times from the screen read back, each change a frame')
    if '5' in only and a.arm_decode_each:
        for mode, v, d, detail in qemu_counts(a, pics):
            rows.append(('ARM instructions per pixel of a 4000×3000 JPEG, less an 8×8 one; libjpeg-turbo %s'
                         % mode, '%.1f' % v, '`djpeg -rgb`: %.1f' % d, '%.2f×' % (v / d), 'no figure set'))
            notes.append('5. ' + detail)

    if rows:
        print_table(('measure', 'Glintbox', 'peer', 'ratio', 'goal'), rows, notes)
    if '6' in only:
        names = {'glintbox': 'Glintbox', 'before': 'Glintbox before'}
        print_table(['picture'] + ['%s: on screen, peak PSS' % names.get(p, p) for p in programs6] +
                    ['time against feh' + ('; before' if a.before else '')], rows6, notes6)
    print('(measured in %.0f s; MB = 2^20 bytes)' % (time.monotonic() - started))


if __name__ == '__main__':
    main()
