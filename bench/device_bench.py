#!/usr/bin/python3
"""The device's core, counted: guest instructions of the whole ARM viewer
(every process: the viewer, its decoder parent and children) under qemu-arm
with the counting plugin, at the moments that matter, beside djpeg on the
same files.

  device_bench.py --make-pictures DIR
  device_bench.py --pictures DIR --keys ARM-glintbox-keys --sysroot DJPEG-SYSROOT --plugin count_insns.so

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
"""
import argparse
import os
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
from photo_bench import Keyboard, Run, picture_like, region  # noqa: E402
from xserver import Xvfb  # noqa: E402

CONVERT = '/usr/bin/convert'
PHOTO = '-size 4000x3000 plasma:fractal -blur 0x1 -attenuate 0.4 +noise Gaussian'
# name: (extension, ImageMagick arguments per seed; or, for photos with an EXIF
# thumbnail, None and the kind whose photos get one)
KINDS = {
    'baseline 4000x3000': ('jpg', PHOTO + ' -sampling-factor 2x2 -quality 80', None),
    'the same with a thumbnail': ('jpg', None, 'baseline 4000x3000'),
    'progressive 6000x4000': ('jpg', '-size 6000x4000 plasma:fractal -blur 0x1 -attenuate 0.6 +noise Gaussian'
                              ' -sampling-factor 2x2 -quality 85 -interlace JPEG', None),
    'PNG 3000x2000': ('png', '-size 3000x2000 plasma:fractal -blur 0x1 -depth 8', None),
    # ImageMagick's pixel cache holds no 8000x6000 plasma: made at half and enlarged
    '48 MP in 64 MB': ('jpg', '-size 4000x3000 plasma:fractal -blur 0x1 -resize 200% -attenuate 0.4 +noise Gaussian'
                       ' -sampling-factor 2x2 -quality 80', None),
}
# kinds shown at 100% from a band, and the memory (MB) that makes them so
BANDED = {'48 MP in 64 MB': 64}
STILL_AT_EDGE_S = 5  # the screen unchanged this long: the pan is at rest
THUMBNAIL = '160x120'  # what cameras put in EXIF
TIMEOUT = 300


def folder(root, kind):
    return os.path.join(root, kind.replace(' ', '-'))


def pictures_of(root, kind):
    ext = KINDS[kind][0]
    return [os.path.join(folder(root, kind), 'p%d.%s' % (i, ext)) for i in (1, 2, 3)]


def exif_thumbnail(jpeg, thumbnail):
    """jpeg with an APP1 EXIF segment after its SOI whose IFD1 carries
    thumbnail, as a camera writes it."""
    def ifd(entries, next_ifd):
        out = struct.pack('<H', len(entries))
        for tag, kind, value in entries:
            out += struct.pack('<HHI', tag, kind, 1) + struct.pack('<I' if kind == 4 else '<HH', *(
                (value,) if kind == 4 else (value, 0)))
        return out + struct.pack('<I', next_ifd)
    ifd0_at = 8
    ifd1_at = ifd0_at + 2 + 12 + 4
    data_at = ifd1_at + 2 + 3 * 12 + 4
    tiff = b'II*\0' + struct.pack('<I', ifd0_at)
    tiff += ifd([(0x0112, 3, 1)], ifd1_at)   # orientation: upright
    tiff += ifd([(0x0103, 3, 6), (0x0201, 4, data_at), (0x0202, 4, len(thumbnail))], 0)
    tiff += thumbnail
    app1 = b'Exif\0\0' + tiff
    return jpeg[:2] + b'\xff\xe1' + struct.pack('>H', len(app1) + 2) + app1 + jpeg[2:]


def make_pictures(root):
    jobs = []
    for kind, (ext, args, thumbnail) in KINDS.items():
        os.makedirs(folder(root, kind), exist_ok=True)
        for i, path in enumerate(pictures_of(root, kind)):
            if not os.path.exists(path) and not thumbnail:
                jobs.append(subprocess.Popen([CONVERT, '-seed', str(21 + i)] + args.split() + [path]))
    for j in jobs:
        if j.wait():
            raise SystemExit('ImageMagick failed')
    # each photo of a thumbnail kind is its source kind's, with its own thumbnail
    for kind, (ext, args, thumbnail) in KINDS.items():
        if not thumbnail:
            continue
        for plain, path in zip(pictures_of(root, thumbnail), pictures_of(root, kind)):
            if os.path.exists(path):
                continue
            small = subprocess.run([CONVERT, plain, '-resize', THUMBNAIL, '-quality', '75', 'jpg:-'],
                                   check=True, stdout=subprocess.PIPE).stdout
            with open(plain, 'rb') as f:
                whole = f.read()
            with open(path + '.new', 'wb') as f:
                f.write(exif_thumbnail(whole, small))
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
    thumbnail = KINDS[kind][2]
    argv = ['qemu-arm', '-cpu', 'arm926', '-plugin', a.plugin + ',page=' + page, a.keys, first]
    env = {'JSIMD_FORCENONE': '1'}
    if kind in BANDED:
        env['GLINTBOX_MEMORY_MB'] = str(BANDED[kind])
    r = Run(x, argv, env=env, cwd=tempfile.gettempdir())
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
    return out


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
    kinds = list(KINDS)
    if a.only:
        kinds = [kinds[int(i) - 1] for i in a.only.split(',')]
    print('Guest instructions, whole ARMv5TE program under qemu-arm -cpu arm926 (plain C libjpeg-turbo),')
    print('Xvfb 320x240x16:')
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
            thumbnail = KINDS[kind][2]
            ratio = '%.2f' % (c['first'] / eighth) if eighth and c['first'] else '—'
            pan = '; held pan to the right edge %s' % m(c['pan']) if kind in BANDED else ''
            print('| %s | %s%s | %s%s | %s | %s; sharp %s%s | %s | %s | %s |' % (
                kind, 'first look %s; shown ' % m(c['look']) if thumbnail else '', m(c['first']),
                'first look %s; shown ' % m(c['cold look']) if thumbnail else '', m(c['cold']),
                m(c['warm']), m(c['zoom']), m(c['sharp']), pan, m(full), m(eighth), ratio), flush=True)


if __name__ == '__main__':
    main()
