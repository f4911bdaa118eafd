#!/usr/bin/python3
"""The device's core, counted: guest instructions of the whole ARM viewer
(every process: the viewer, its decoder parent and children) under qemu-arm
with the counting plugin, at the moments that matter, beside djpeg on the
same files.

  device_bench.py --make-pictures DIR
  device_bench.py --pictures DIR --keys ARM-glintbox-keys --sysroot DIR --plugin count_insns.so

The viewer runs in Xvfb 320x240x16 on a folder of three pictures of a kind.
The plugin's shared page is a file, read while the guest runs; the screen is
read every few milliseconds, and a moment is the count when the screen first
shows it:
- first frame: from the start until the first picture is on screen;
- cold step: the next-picture key, pressed at once (the loader still rests
  before its prefetch), until the next picture is on screen; a run in which
  a decode began before the key does not count;
- warm step: once the neighbour beyond is decoded, the key until it shows
  (a run in which a decode began meanwhile does not count either; up to four
  runs are made);
- zoom to 100%: the menu's "Original size" (the menu opened first, not
  counted) until the view changes (first look), and until it changes once
  more, the finer decode installed (sharp), where it does.
For the photos with an EXIF thumbnail the screen first shows the thumbnail
and then the picture: the first frame and the cold step count until the
picture, and the first look column says when the thumbnail showed after
the key of the cold step (and after the start).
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
# name: (extension, ImageMagick arguments per seed)
KINDS = {
    'baseline 4000x3000': ('jpg', PHOTO + ' -sampling-factor 2x2 -quality 80'),
    # the same photos, each with a 160x120 EXIF thumbnail (see with_thumbnail)
    'baseline 4000x3000 with EXIF thumbnail': ('jpg', None),
    'progressive 6000x4000': ('jpg', '-size 6000x4000 plasma:fractal -blur 0x1 -attenuate 0.6 +noise Gaussian'
                              ' -sampling-factor 2x2 -quality 85 -interlace JPEG'),
    'PNG 3000x2000': ('png', '-size 3000x2000 plasma:fractal -blur 0x1 -depth 8'),
}
TIMEOUT = 300


def folder(root, kind):
    return os.path.join(root, kind.replace(' ', '-'))


def pictures_of(root, kind):
    ext = KINDS[kind][0]
    return [os.path.join(folder(root, kind), 'p%d.%s' % (i, ext)) for i in (1, 2, 3)]


def with_thumbnail(src, dst):
    """The JPEG src with an APP1 after its start of image: IFD0 empty, IFD1
    pointing at a 160x120 thumbnail of it, as cameras write them."""
    import io
    from PIL import Image
    thumb = io.BytesIO()
    Image.open(src).convert('RGB').resize((160, 120), Image.BILINEAR).save(thumb, 'JPEG', quality=75)
    thumb = thumb.getvalue()
    tiff = b'II*\0' + struct.pack('<IHI', 8, 0, 14)
    tiff += struct.pack('<HHHIIHHIII', 2, 0x0201, 4, 1, 14 + 30, 0x0202, 4, 1, len(thumb), 0) + thumb
    app1 = b'Exif\0\0' + tiff
    with open(src, 'rb') as f:
        photo = f.read()
    with open(dst, 'wb') as f:
        f.write(photo[:2] + b'\xff\xe1' + struct.pack('>H', len(app1) + 2) + app1 + photo[2:])


def make_pictures(root):
    jobs = []
    for kind, (ext, args) in KINDS.items():
        os.makedirs(folder(root, kind), exist_ok=True)
        for i, path in enumerate(pictures_of(root, kind)):
            if args and not os.path.exists(path):
                jobs.append(subprocess.Popen([CONVERT, '-seed', str(21 + i)] + args.split() + [path]))
    for j in jobs:
        if j.wait():
            raise SystemExit('ImageMagick failed')
    for kind, (ext, args) in KINDS.items():
        if not args:
            for src, dst in zip(pictures_of(root, 'baseline 4000x3000'), pictures_of(root, kind)):
                if not os.path.exists(dst):
                    with_thumbnail(src, dst)


class Counter:
    """The plugin's shared page: the total, the processes seen."""

    def __init__(self, path):
        self.path = path

    def read(self):
        with open(self.path, 'rb') as f:
            total, used = struct.unpack('<QI', f.read(12))
        return total, used


def changed_from(before):
    return lambda s: picture_like(s) and not np.array_equal(region(s), region(before))


def wait_quiet(r, counter, used, quiet_s=1.5):
    """A decoder child beyond `used` has begun and the count has grown no
    faster than idle frames for quiet_s."""
    deadline = time.monotonic() + TIMEOUT
    while counter.read()[1] <= used:
        r.poll()
        if time.monotonic() > deadline:
            raise RuntimeError('no prefetch began')
    last, since = counter.read()[0], time.monotonic()
    while time.monotonic() - since < quiet_s:
        time.sleep(0.05)
        r.poll()
        now = counter.read()[0]
        if now - last > 2_000_000:
            last, since = now, time.monotonic()


def past_look(r, counter, thumbnail):
    """With a thumbnail, the screen now shows it: the count then, and the
    screen left once the picture replaces it; without, none."""
    if not thumbnail:
        return None
    look = counter.read()[0]
    r.wait(changed_from(r.last_shot), TIMEOUT)
    return look


def view_run(x, a, kind):
    """One run of the viewer on the kind's folder: the four moments' counts."""
    fd, page = tempfile.mkstemp(prefix='gbdevice')
    os.close(fd)
    counter = Counter(page)
    first = pictures_of(a.pictures, kind)[0]
    argv = ['qemu-arm', '-L', a.sysroot, '-plugin', a.plugin + ',page=' + page, a.keys, first]
    r = Run(x, argv, env={'JSIMD_FORCENONE': '1'}, cwd=tempfile.gettempdir())
    kb = Keyboard(x.display)
    thumbnail = KINDS[kind][1] is None
    out = {}
    try:
        r.wait(picture_like, TIMEOUT)
        out['first_look'] = past_look(r, counter, thumbnail)
        out['first'], used = counter.read()
        shown = r.last_shot
        kb.tap('period')
        r.wait(changed_from(shown), TIMEOUT)
        look = past_look(r, counter, thumbnail)
        out['look'] = None if look is None else look - out['first']
        total, used_after = counter.read()
        out['cold'] = total - out['first'] if used_after == used + 1 else None
        shown = r.last_shot
        wait_quiet(r, counter, used_after)
        before, used = counter.read()
        kb.tap('period')
        r.wait(changed_from(shown), TIMEOUT)
        total, used_after = counter.read()
        out['warm'] = total - before if used_after == used else None
        kb.tap('space')
        menu = r.wait(changed_from(r.last_shot), TIMEOUT) and r.last_shot
        before = counter.read()[0]
        kb.tap('Return')
        r.wait(changed_from(menu), TIMEOUT)
        out['zoom'] = counter.read()[0] - before
        look = r.last_shot
        try:
            r.wait(changed_from(look), a.sharp_wait)
            out['sharp'] = counter.read()[0] - before
        except RuntimeError:
            out['sharp'] = None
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
    subprocess.run(['qemu-arm', '-L', a.sysroot, '-plugin', a.plugin, '-d', 'plugin', '-D', log] + argv,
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
    rows = []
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
            look = '—' if c['look'] is None else '%s (from the start %s)' % (m(c['look']), m(c['first_look']))
            rows.append('| %s | %s | %s | %s | %s; sharp %s | %s | %s | %s |' % (
                kind, m(c['first']), m(c['cold']), m(c['warm']), m(c['zoom']), m(c['sharp']), m(full), m(eighth), look))
    print('Guest instructions, whole ARM program under qemu-arm (plain C libjpeg-turbo), Xvfb 320x240x16:')
    print()
    print('| picture | first frame | cold step | warm step | zoom to 100%: first look; sharp | djpeg | djpeg -scale 1/8'
          ' | cold step: the thumbnail shown |')
    print('|---|---|---|---|---|---|---|---|')
    for row in rows:
        print(row)


if __name__ == '__main__':
    main()
