#!/usr/bin/python3
"""The device's core, counted: guest instructions of the whole ARM viewer
(every process: the viewer, its decoder parent and children) under qemu-arm
with the counting plugin, at the moments that matter, beside djpeg on the
same files.

  device_bench.py --make-pictures DIR
  device_bench.py --pictures DIR --keys ARM-glintbox-keys --sysroot DJPEG-SYSROOT --plugin count_insns.so

The selector's grid (its kinds after the pictures'): the viewer started on a
folder of 12 photos with the grid's face on, counted until its page is drawn
whole (the screen's last change, once it idles), with the thumbnail cache
empty or, for the warm row, as a first run left it.

The viewer runs in Xvfb 320x240x16 on a folder of three pictures of a kind.
The plugin's shared page is a file, read while the guest runs; the screen is
read every few milliseconds, and a moment is the count when the screen first
shows it:
- first frame: from the start until the first picture is on screen; for
  photos with an EXIF thumbnail, also until the thumbnail shows (first look);
- cold step: the next-picture key, pressed at once, until the next picture
  is on screen (and its thumbnail, where it has one); the loader may have
  begun to decode it already (it rests half a second after an install,
  which the first fit of a big PNG takes under qemu), and only what runs
  after the key counts; a run in which another decode began does not count;
- warm step: once the neighbour beyond is decoded, the key until it shows
  (a run in which a decode began meanwhile does not count either; up to four
  runs are made);
- zoom to 100%: the menu's "Original size" (the menu opened first, not
  counted) until the view changes (first look), and until it changes once
  more, the finer decode installed (sharp), where it does;
- held pan to the right edge (kinds too big to hold whole in the memory
  they are given): at 100%, the menu closed, Right held from the middle
  until the view stands at the edge and the screen has been still for 5 s
  (the count then includes those seconds' idle frames): the pans and the
  bands asked for on the way, the last one at the edge.
The counts repeat to within the idle frames' instructions (some thousands
per frame while the screen is watched).

An animation (a kind of its own: 320x240 GIFs of a new picture each frame,
noise that compresses badly, and a drawing) is counted at its first frame, and over its frames: from the first
frame on screen until as many frame changes as it has frames, divided by
that many (every frame decoded once more beside the first, the loader's
rest, each frame shown); and that split into the decode and the showing.
"""
import argparse
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time

import numpy as np

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(os.path.dirname(HERE), 'tests', 'e2e'))
from photo_bench import Keyboard, Run, make_animation, picture_like, raw_with, region, tiff_ifd  # noqa: E402
from xserver import Xvfb  # noqa: E402

CONVERT = '/usr/bin/convert'
PHOTO = '-size 4000x3000 plasma:fractal -blur 0x1 -attenuate 0.4 +noise Gaussian'
GRAIN = ('-size 5640x3172 plasma:fractal -blur 0x1.5 -attenuate 2 +noise Gaussian -sampling-factor 2x2'
         ' -quality 95')
# name: (extension, ImageMagick arguments per seed; or, for photos made from
# another kind's, None and that kind)
KINDS = {
    'baseline 4000x3000': ('jpg', PHOTO + ' -sampling-factor 2x2 -quality 80', None),
    'the same with a thumbnail': ('jpg', None, 'baseline 4000x3000'),
    'progressive 6000x4000': ('jpg', '-size 6000x4000 plasma:fractal -blur 0x1 -attenuate 0.6 +noise Gaussian'
                              ' -sampling-factor 2x2 -quality 85 -interlace JPEG', None),
    'PNG 3000x2000': ('png', '-size 3000x2000 plasma:fractal -blur 0x1 -depth 8', None),
    # the start itself: a picture that costs next to nothing to decode
    'start: JPEG 8x8': ('jpg', '-size 8x8 plasma:fractal -quality 90', None),
    # fine grain in luma and chroma, about 16 MB: shown from 1/8 a screen
    # pixel covers barely two blocks
    'grainy progressive 5640x3172': ('jpg', GRAIN + ' -interlace JPEG', None),
    'grainy baseline 5640x3172': ('jpg', GRAIN, None),
    # ImageMagick's pixel cache holds no 8000x6000 plasma: made at half and enlarged
    '48 MP in 64 MB': ('jpg', '-size 4000x3000 plasma:fractal -blur 0x1 -resize 200% -attenuate 0.4 +noise Gaussian'
                       ' -sampling-factor 2x2 -quality 80', None),
}
# the other formats
KINDS.update({
    'PNG 3840x2160': ('png', '-size 3840x2160 plasma:fractal -blur 0x1 -depth 8', None),
    'WebP lossy 3000x2000': ('webp', '-size 3000x2000 plasma:fractal -blur 0x1 -quality 80', None),
    'WebP lossless 3000x2000': ('webp', '-size 3000x2000 plasma:fractal -blur 0x1 -define webp:lossless=true',
                                None),
    'WebP alpha 3000x2000': ('webp', '-size 3000x2000 plasma:fractal -blur 0x1 ( -size 3000x2000 gradient: )'
                             ' -alpha off -compose CopyOpacity -composite -quality 80', None),
    'raw with a 4000x3000 preview': ('dng', None, 'baseline 4000x3000'),
})
# what a kind made from another's photos adds to each: an EXIF thumbnail, or
# a raw's directories around it as its preview
RAWS = {'raw with a 4000x3000 preview'}
# name: (file, frames); made by photo_bench.make_animation
ANIMATIONS = {'GIF 320x240, 12 frames of noise': ('animation.gif', 12),
              'GIF 320x240, 12 frames of flat colours': ('animation-flat.gif', 12)}
# kinds shown at 100% from a band, and the memory (MB) that makes them so
BANDED = {'48 MP in 64 MB': 64}
STILL_AT_EDGE_S = 5  # the screen unchanged this long: the pan is at rest
THUMBNAIL = '160x120'  # what cameras put in EXIF
# The selector's grid opened on a folder of 12 photos of a kind (links to
# its three): name: (the kind, whether the thumbnail cache is warm).
GRID_KINDS = {
    'grid page of 12 with EXIF thumbnails': ('the same with a thumbnail', False),
    'grid page of 12 without': ('baseline 4000x3000', False),
    'grid page of 12, cache warm': ('the same with a thumbnail', True),
}
GRID_CELLS = 12
THUMBNAILS_ON = b'\x00\x01\x00\x01\x01'  # glintbox.pref: the grid's face
TIMEOUT = 300


def folder(root, kind):
    return os.path.join(root, kind.replace(' ', '-'))


def pictures_of(root, kind):
    ext = KINDS[kind][0]
    return [os.path.join(folder(root, kind), 'p%d.%s' % (i, ext)) for i in (1, 2, 3)]


def has_thumbnail(kind):
    return KINDS[kind][2] is not None and kind not in RAWS


def exif_thumbnail(jpeg, thumbnail):
    """jpeg with an APP1 EXIF segment after its SOI whose IFD1 carries
    thumbnail, as a camera writes it."""
    ifd0_at = 8
    ifd1_at = ifd0_at + 2 + 12 + 4
    data_at = ifd1_at + 2 + 3 * 12 + 4
    tiff = b'II*\0' + struct.pack('<I', ifd0_at)
    tiff += tiff_ifd([(0x0112, 3, 1)], ifd1_at)   # orientation: upright
    tiff += tiff_ifd([(0x0103, 3, 6), (0x0201, 4, data_at), (0x0202, 4, len(thumbnail))], 0)
    tiff += thumbnail
    app1 = b'Exif\0\0' + tiff
    return jpeg[:2] + b'\xff\xe1' + struct.pack('>H', len(app1) + 2) + app1 + jpeg[2:]


def make_pictures(root):
    make_animation(root)
    jobs = []
    for kind, (ext, args, source) in KINDS.items():
        os.makedirs(folder(root, kind), exist_ok=True)
        for i, path in enumerate(pictures_of(root, kind)):
            if not os.path.exists(path) and not source:
                jobs.append(subprocess.Popen([CONVERT, '-seed', str(21 + i)] + args.split() + [path]))
    for j in jobs:
        if j.wait():
            raise SystemExit('ImageMagick failed')
    # each photo of such a kind is its source kind's, with a thumbnail of
    # itself, or in a raw with that thumbnail as its small preview
    for kind, (ext, args, source) in KINDS.items():
        if not source:
            continue
        for plain, path in zip(pictures_of(root, source), pictures_of(root, kind)):
            if os.path.exists(path):
                continue
            small = subprocess.run([CONVERT, plain, '-resize', THUMBNAIL, '-quality', '75', 'jpg:-'],
                                   check=True, stdout=subprocess.PIPE).stdout
            with open(plain, 'rb') as f:
                whole = f.read()
            with open(path + '.new', 'wb') as f:
                f.write(raw_with(small, whole) if kind in RAWS else exif_thumbnail(whole, small))
            os.rename(path + '.new', path)


class Counter:
    """The plugin's shared page: the total, the processes seen."""

    def __init__(self, path):
        self.path = path

    def read(self):
        with open(self.path, 'rb') as f:
            total, used = struct.unpack('<QI', f.read(12))
        return total, used


def changed_from(before):
    return lambda s: picture_like(s) and (before is None or not np.array_equal(region(s), region(before)))


def quiet(r, counter, quiet_s=1.5):
    """Until the count has grown no faster than idle frames for quiet_s."""
    last, since = counter.read()[0], time.monotonic()
    while time.monotonic() - since < quiet_s:
        time.sleep(0.05)
        r.poll()
        now = counter.read()[0]
        if now - last > 2_000_000:
            last, since = now, time.monotonic()


def wait_quiet(r, counter, used, quiet_s=1.5):
    """A decoder child beyond `used` has begun and the count has grown no
    faster than idle frames for quiet_s."""
    deadline = time.monotonic() + TIMEOUT
    while counter.read()[1] <= used:
        r.poll()
        if time.monotonic() > deadline:
            raise RuntimeError('no prefetch began')
    quiet(r, counter, quiet_s)


def look(r, counter, before, thumbnail):
    """From the start or a key until the picture is shown: the counts when
    the screen first changes (the first look) and when the picture decoded
    shows, which is a second change where a thumbnail shows first."""
    r.wait(changed_from(before), TIMEOUT)
    first = counter.read()
    if thumbnail:
        r.wait(changed_from(r.last_shot), TIMEOUT)
    return first[0], counter.read()


def key_event(kb, name, down):
    code = kb.x.XKeysymToKeycode(kb.dpy, kb.x.XStringToKeysym(name.encode()))
    kb.t.XTestFakeKeyEvent(kb.dpy, code, 1 if down else 0, 0)
    kb.x.XFlush(kb.dpy)


def pan_to_edge(r, counter, kb):
    """At 100%, the band in: Right held from the middle until the view
    stands at the right edge and the count is quiet (the band there in),
    with every band the way asked for."""
    kb.tap('space')  # the menu "Original size" was chosen in stays open
    r.wait(changed_from(r.last_shot), TIMEOUT)
    quiet(r, counter)
    shown = r.last_shot
    before = counter.read()[0]
    key_event(kb, 'Right', True)
    try:
        r.wait(changed_from(shown), TIMEOUT)
        # at the edge a held arrow still redraws each frame: the screen,
        # not the count, says when the last band is in
        deadline = time.monotonic() + TIMEOUT
        while time.monotonic() - r.last_change() < STILL_AT_EDGE_S:
            if time.monotonic() > deadline:
                raise RuntimeError('the pan never came to rest')
            r.poll()
        count = counter.read()[0]
    finally:
        key_event(kb, 'Right', False)
    return count - before


def view_run(x, a, kind):
    """One run of the viewer on the kind's folder: the moments' counts; a
    step into which another decode crept is None."""
    fd, page = tempfile.mkstemp(prefix='gbdevice')
    os.close(fd)
    counter = Counter(page)
    first = pictures_of(a.pictures, kind)[0]
    thumbnail = has_thumbnail(kind)
    argv = ['qemu-arm', '-cpu', 'arm926', '-plugin', a.plugin + ',page=' + page, a.keys, first]
    # a working folder of its own, where the viewer keeps its preferences:
    # the start looks through it, and a shared /tmp holds any number of names
    cwd = tempfile.mkdtemp(prefix='gbdevice')
    env = {'JSIMD_FORCENONE': '1'}
    if kind in BANDED:
        env['GLINTBOX_MEMORY_MB'] = str(BANDED[kind])
    r = Run(x, argv, env=env, cwd=cwd)
    kb = Keyboard(x.display)
    out = dict.fromkeys(('look', 'first', 'cold look', 'cold', 'warm', 'zoom', 'sharp', 'pan'))
    try:
        out['look'], (out['first'], _) = look(r, counter, None, thumbnail)
        before, used = counter.read()
        kb.tap('period')
        cold_look, (total, used_after) = look(r, counter, r.last_shot, thumbnail)
        if used_after > used + 1:
            return out
        out['cold look'], out['cold'] = cold_look - before, total - before
        shown = r.last_shot
        wait_quiet(r, counter, used_after)
        before, used = counter.read()
        kb.tap('period')
        r.wait(changed_from(shown), TIMEOUT)
        total, used_after = counter.read()
        if used_after == used:
            out['warm'] = total - before
        kb.tap('space')
        menu = r.wait(changed_from(r.last_shot), TIMEOUT) and r.last_shot
        before = counter.read()[0]
        kb.tap('Return')
        r.wait(changed_from(menu), TIMEOUT)
        out['zoom'] = counter.read()[0] - before
        look_shot = r.last_shot
        try:
            r.wait(changed_from(look_shot), a.sharp_wait)
            out['sharp'] = counter.read()[0] - before
        except RuntimeError:
            pass
        if kind in BANDED:
            out['pan'] = pan_to_edge(r, counter, kb)
    finally:
        kb.close()
        r.end()
        os.unlink(page)
        shutil.rmtree(cwd, ignore_errors=True)
    return out


def grid_folder(root, kind):
    """12 names for the kind's three photos, made once."""
    d = os.path.join(root, 'grid-' + kind.replace(' ', '-'))
    os.makedirs(d, exist_ok=True)
    sources = pictures_of(root, kind)
    for i in range(GRID_CELLS):
        name = os.path.join(d, 'g%02d.jpg' % i)
        if not os.path.exists(name):
            os.link(sources[i % len(sources)], name)
    return d


def grid_run(x, a, folder, cache):
    """The count from the folder's opening (the grid's first frame, its
    cells still to come) until the page is drawn whole (the screen's last
    change, once the program has idled for a while after it); and the
    count until that first frame, the start."""
    fd, page = tempfile.mkstemp(prefix='gbdevice')
    os.close(fd)
    counter = Counter(page)
    cwd = tempfile.mkdtemp(prefix='gbgrid')
    with open(os.path.join(cwd, 'glintbox.pref'), 'wb') as f:
        f.write(THUMBNAILS_ON)
    argv = ['qemu-arm', '-cpu', 'arm926', '-plugin', a.plugin + ',page=' + page, a.keys, folder]
    r = Run(x, argv, env={'JSIMD_FORCENONE': '1', 'XDG_CACHE_HOME': cache}, cwd=cwd)
    try:
        r.wait(picture_like, TIMEOUT)
        opened = counter.read()[0]
        deadline = time.monotonic() + TIMEOUT
        changes, at_last = len(r.changes), opened
        idle_from, idle_count = time.monotonic(), at_last
        while time.monotonic() < deadline:
            time.sleep(0.01)
            r.poll()
            now = counter.read()[0]
            if len(r.changes) != changes:
                changes, at_last = len(r.changes), now
            if now - idle_count > 2_000_000:
                idle_from, idle_count = time.monotonic(), now
            elif time.monotonic() - idle_from > 2 and time.monotonic() - r.changes[-1][0] > 2:
                return at_last - opened, opened
        raise RuntimeError('the grid never came to rest')
    finally:
        r.end()
        os.unlink(page)
        for name in os.listdir(cwd):
            os.unlink(os.path.join(cwd, name))
        os.rmdir(cwd)


def grid_rows(x, a, kinds):
    print()
    print('The selector\'s grid on a folder of %d photos, from its first frame until its page is drawn whole:'
          % GRID_CELLS)
    print()
    print('| folder | start to the first frame | whole page | per cell | djpeg -scale 1/8 | per cell / djpeg 1/8 |')
    print('|---|---|---|---|---|---|', flush=True)
    for kind in kinds:
        source, warm = GRID_KINDS[kind]
        folder = grid_folder(a.pictures, source)
        cache = tempfile.mkdtemp(prefix='gbcache')
        if warm:
            grid_run(x, a, folder, cache)
        n, start = grid_run(x, a, folder, cache)
        subprocess.run(['rm', '-rf', cache], check=True)
        eighth = djpeg_count(a, pictures_of(a.pictures, source)[0], '1/8')
        print('| %s | %s | %s | %s | %s | %.2f |' % (kind, m(start), m(n), m(n // GRID_CELLS), m(eighth),
                                                   n / GRID_CELLS / eighth), flush=True)
def animation_run(x, a, kind):
    """The counts at the first frame, when the frames begin to play, and
    after as many frame changes as the animation has frames."""
    fd, page = tempfile.mkstemp(prefix='gbdevice')
    os.close(fd)
    counter = Counter(page)
    name, frames = ANIMATIONS[kind]
    argv = ['qemu-arm', '-cpu', 'arm926', '-plugin', a.plugin + ',page=' + page, a.keys,
            os.path.join(a.pictures, name)]
    r = Run(x, argv, cwd=tempfile.gettempdir())
    try:
        r.wait(changed_from(None), TIMEOUT)
        first = counter.read()[0]
        counts = []
        while len(counts) < frames:
            r.wait(changed_from(r.last_shot), TIMEOUT)
            counts.append(counter.read()[0])
        return first, counts[0], counts[-1], frames
    finally:
        r.end()
        os.unlink(page)


def print_animations(x, a, kinds):
    print()
    print('| animation | first frame | per frame over its frames | of which: every frame decoded beside the first;'
          ' each frame shown |')
    print('|---|---|---|---|', flush=True)
    for kind in kinds:
        first, playing, last, n = animation_run(x, a, kind)
        print('| %s | %s | %.1f M | %.1f M a frame; %.1f M a frame |' % (
            kind, m(first), (last - first) / n / 1e6, (playing - first) / n / 1e6,
            (last - playing) / (n - 1) / 1e6), flush=True)


def djpeg_count(a, path, scale):
    fd, log = tempfile.mkstemp(prefix='gbcount')
    os.close(fd)
    djpeg = os.path.join(a.sysroot, 'usr', 'bin', 'djpeg')
    argv = [djpeg] + (['-scale', scale] if scale else []) + ['-outfile', '/dev/null', path]
    subprocess.run(['qemu-arm', '-cpu', 'arm926', '-L', a.sysroot, '-plugin', a.plugin, '-d', 'plugin', '-D', log] + argv,
                   check=True, stdout=subprocess.DEVNULL, env=dict(os.environ, JSIMD_FORCENONE='1'))
    with open(log) as f:
        n = int(f.readline().split()[1])
    os.unlink(log)
    return n


def m(n):
    return '—' if n is None else '%s M' % f'{n / 1e6:,.0f}'


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument('--make-pictures', metavar='DIR')
    p.add_argument('--pictures', metavar='DIR')
    p.add_argument('--keys', help='the ARM glintbox-keys')
    p.add_argument('--sysroot')
    p.add_argument('--plugin')
    p.add_argument('--sharp-wait', type=float, default=120, help='seconds to wait for a finer decode')
    p.add_argument('--only', help='kinds, comma-separated numbers from 1')
    a = p.parse_args()
    for k in ('pictures', 'keys', 'sysroot', 'plugin'):
        if getattr(a, k):
            setattr(a, k, os.path.abspath(getattr(a, k)))
    if a.make_pictures:
        make_pictures(a.make_pictures)
        return
    kinds = list(KINDS) + list(GRID_KINDS) + list(ANIMATIONS)
    if a.only:
        kinds = [kinds[int(i) - 1] for i in a.only.split(',')]
    grids = [k for k in kinds if k in GRID_KINDS]
    animations = [k for k in kinds if k in ANIMATIONS]
    kinds = [k for k in kinds if k in KINDS]
    print('Guest instructions, whole ARMv5TE program under qemu-arm -cpu arm926 (plain C libjpeg-turbo),')
    print('Xvfb 320x240x16:')
    if kinds:
        print()
        print('| picture | first frame | cold step | warm step | zoom to 100%: first look; sharp'
              ' | djpeg | djpeg -scale 1/8 | first frame / djpeg 1/8 |')
        print('|---|---|---|---|---|---|---|---|', flush=True)
    with Xvfb(320, 240, 16) as x:
        for kind in kinds:
            for _ in range(4):  # a run where a decode crept into a step does not count
                c = view_run(x, a, kind)
                if c['cold'] is not None and c['warm'] is not None:
                    break
            path = pictures_of(a.pictures, kind)[0]
            jpeg = path.endswith('.jpg')
            full = djpeg_count(a, path, None) if jpeg else None
            eighth = djpeg_count(a, path, '1/8') if jpeg else None
            thumbnail = has_thumbnail(kind)
            ratio = '%.2f' % (c['first'] / eighth) if eighth and c['first'] else '—'
            pan = '; held pan to the right edge %s' % m(c['pan']) if kind in BANDED else ''
            print('| %s | %s%s | %s%s | %s | %s; sharp %s%s | %s | %s | %s |' % (
                kind, 'first look %s; shown ' % m(c['look']) if thumbnail else '', m(c['first']),
                'first look %s; shown ' % m(c['cold look']) if thumbnail else '', m(c['cold']),
                m(c['warm']), m(c['zoom']), m(c['sharp']), pan, m(full), m(eighth), ratio), flush=True)
        if grids:
            grid_rows(x, a, grids)
        if animations:
            print_animations(x, a, animations)


if __name__ == '__main__':
    main()
