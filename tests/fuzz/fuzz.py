#!/usr/bin/python3
"""fuzz.py --driver decode_each [--seconds N] [--seed S] [--keep DIR]

Makes a small picture of every format the viewer lists, then, until the time
is up, mutates them (cut at many lengths, bytes flipped, the sizes in their
headers changed) and runs them in batches through the viewer's own contained
decode (`decode_each`, built with ASan). The viewer's side must survive
every file: the driver exits 0 and reports each one, within a time bound.
A decoder child that crashes is the point of containment and only counted;
a sanitizer report in the project's own code fails the run."""
import argparse
import os
import random
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time

FILE_LIMIT_MS = 1000          # the decode time limit in the fuzz runs
BATCH = 60
OUR_CODE = re.compile(r'/src/(main|decoder|scale|files|font|profile)/[a-z_]+\.cpp')
FRAME = re.compile(r'^\s*#\d+ 0x[0-9a-f]+ in (\S+) (\S+)')


def seeds(folder):
    """(name, path) of one small picture per format."""
    from PIL import Image
    img = Image.new('RGB', (24, 16))
    for y in range(16):
        for x in range(24):
            img.putpixel((x, y), (x * 10, y * 15, (x * y) % 256))
    out = []

    def save(name, im, **kw):
        path = os.path.join(folder, name)
        im.save(path, **kw)
        out.append(path)

    save('base.jpg', img, quality=90)
    # with an EXIF thumbnail (IFD1) of itself, which the decoder reads first
    import io
    thumb = io.BytesIO()
    img.resize((12, 8)).save(thumb, 'JPEG', quality=75)
    thumb = thumb.getvalue()
    app1 = b'Exif\0\0II*\0' + struct.pack('<IHI', 8, 0, 14)
    app1 += struct.pack('<HHHIIHHIII', 2, 0x0201, 4, 1, 14 + 30, 0x0202, 4, 1, len(thumb), 0) + thumb
    with open(out[-1], 'rb') as f:
        base = f.read()
    path = os.path.join(folder, 'thumb.jpg')
    with open(path, 'wb') as f:
        f.write(base[:2] + b'\xff\xe1' + struct.pack('>H', len(app1) + 2) + app1 + base[2:])
    out.append(path)
    save('prog.jpg', img, quality=80, progressive=True)
    # camera raws: IFD0's strip the thumbnail, turned, a SubIFD's pair the
    # photo; a RAF's header pointing to the photo
    entries = [(0x0103, 3, 1, 6), (0x0111, 4, 1, 104), (0x0117, 4, 1, len(thumb)), (0x0112, 3, 1, 6),
               (0x014A, 4, 1, 74)]
    dng = b'II*\0' + struct.pack('<I', 8) + struct.pack('<H', len(entries))
    dng += b''.join(struct.pack('<HHII', *e) for e in entries) + struct.pack('<I', 0)
    dng += struct.pack('<HHHIIHHIII', 2, 0x0201, 4, 1, 104 + len(thumb), 0x0202, 4, 1, len(base), 0)
    path = os.path.join(folder, 'a.dng')
    with open(path, 'wb') as f:
        f.write(dng + thumb + base)
    out.append(path)
    path = os.path.join(folder, 'a.raf')
    with open(path, 'wb') as f:
        f.write(b'FUJIFILMCCD-RAW 0201FF383501'.ljust(84, b'\0') + struct.pack('>II', 100, len(base)) +
                bytes(8) + base)
    out.append(path)
    save('grey.jpg', img.convert('L'))
    save('rgb.png', img)
    save('rgba.png', img.convert('RGBA'))
    save('pal.png', img.convert('P', palette=Image.ADAPTIVE, colors=16))
    save('grey.png', img.convert('L'))
    grey_trns = img.convert('L')
    grey_trns.info['transparency'] = 0
    save('greytrns.png', grey_trns, transparency=0)
    save('a.gif', img.convert('P', palette=Image.ADAPTIVE, colors=8))
    # an animation: frames at their own places, each disposed of its own way
    moved = [img.convert('P', palette=Image.ADAPTIVE, colors=8).rotate(90 * i) for i in range(3)]
    save('anim.gif', moved[0], save_all=True, append_images=moved[1:], duration=[0, 30, 70], loop=2,
         disposal=[1, 2, 3], transparency=0, interlace=True)
    save('a.bmp', img)
    save('pal.bmp', img.convert('P', palette=Image.ADAPTIVE, colors=16))
    save('a.tga', img)
    save('a.pcx', img)
    save('a.ppm', img)
    save('a.pgm', img.convert('L'))
    save('a.pbm', img.convert('1'))
    save('a.tif', img)
    path = os.path.join(folder, 'a.xpm')
    with open(path, 'w') as f:
        f.write('/* XPM */\nstatic char *a[] = {\n"4 2 2 1",\n"a c #ff0000",\n"b c #0000ff",\n"abab",\n"baba"\n};\n')
    out.append(path)
    path = os.path.join(folder, 'a.xcf')
    with open(path, 'wb') as f:
        f.write(b'gimp xcf file\0' + struct.pack('>III', 4, 2, 0) + struct.pack('>II', 0, 0) + struct.pack('>II', 0, 0))
    out.append(path)
    path = os.path.join(folder, 'a.lbm')
    body = struct.pack('>HHhhBBBBHBBhh', 4, 2, 0, 0, 1, 0, 0, 0, 0, 1, 1, 4, 2)
    cmap = bytes([0, 0, 0, 255, 255, 255])
    rows = bytes([0xA0, 0, 0x50, 0])
    chunks = b'BMHD' + struct.pack('>I', len(body)) + body + b'CMAP' + struct.pack('>I', 6) + cmap + \
        b'BODY' + struct.pack('>I', len(rows)) + rows
    with open(path, 'wb') as f:
        f.write(b'FORM' + struct.pack('>I', 4 + len(chunks)) + b'ILBM' + chunks)
    out.append(path)
    return out


# Offsets of 16- or 32-bit size fields in each format's header, for the
# size mutations: (offset, bytes, big-endian).
SIZE_FIELDS = {
    '.png': [(16, 4, True), (20, 4, True)],
    '.bmp': [(18, 4, False), (22, 4, False), (2, 4, False), (10, 4, False)],
    '.gif': [(6, 2, False), (8, 2, False)],
    '.tga': [(12, 2, False), (14, 2, False)],
    '.pcx': [(8, 2, False), (10, 2, False), (66, 2, False)],
    '.xcf': [(14, 4, True), (18, 4, True)],
    '.lbm': [(4, 4, True), (20, 2, True), (22, 2, True)],
    '.tif': [(4, 4, False)],
    '.dng': [(4, 4, False), (8, 2, False), (30, 4, False), (42, 4, False), (66, 4, False), (84, 4, False),
             (96, 4, False)],
    '.raf': [(84, 4, True), (88, 4, True)],
}


def sof_fields(data):
    """A JPEG's frame size fields, found at its SOF marker."""
    i = data.find(b'\xff\xc0')
    if i < 0:
        i = data.find(b'\xff\xc2')
    return [(i + 5, 2, True), (i + 7, 2, True)] if i >= 0 else []


def mutate(rng, data, ext):
    data = bytearray(data)
    kind = rng.choice(('cut', 'flip', 'size', 'size', 'flip+cut', 'text'))
    if 'flip' in kind:
        for _ in range(rng.randint(1, 8)):
            data[rng.randrange(len(data))] = rng.randrange(256)
    if kind == 'size':
        fields = sof_fields(data) if ext == '.jpg' else SIZE_FIELDS.get(ext, [])
        fields = [f for f in fields if f[0] + f[1] <= len(data)]
        if fields:
            off, n, big = rng.choice(fields)
            value = rng.choice((0, 1, 0x7F, 0xFF, 0x7FFF, 0xFFFF, 0x7FFFFFFF, 0xFFFFFFFF, rng.randrange(1 << 16)))
            value &= (1 << (8 * n)) - 1
            data[off:off + n] = value.to_bytes(n, 'big' if big else 'little')
        else:
            kind = 'text'
    if kind == 'text':
        # Text headers (PNM, XPM): a number replaced by a large or odd one.
        m = list(re.finditer(rb'\d+', bytes(data[:200])))
        if m:
            s = rng.choice(m)
            data[s.start():s.end()] = rng.choice((b'0', b'99999', b'65536', b'2147483647', b'-1'))
    if 'cut' in kind:
        data = data[:rng.randrange(len(data))]
    return bytes(data)


def our_reports(stderr):
    """Sanitizer reports whose first frame outside the sanitizer runtime is
    in the project's own code."""
    found = []
    for block in re.split(r'\n(?==+\n==\d+==ERROR|\S+:\d+:\d+: runtime error)', stderr):
        if 'runtime error' in block and OUR_CODE.search(block.split('\n')[0]):
            found.append(block)
            continue
        if 'ERROR: AddressSanitizer' not in block:
            continue
        for line in block.split('\n'):
            m = FRAME.match(line)
            if not m or 'sanitizer' in m.group(2) or m.group(1).startswith('__interceptor'):
                continue
            if OUR_CODE.search(m.group(2)):
                found.append(block)
            break
    return found


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--driver', required=True)
    ap.add_argument('--seconds', type=float, default=60)
    ap.add_argument('--seed', type=int, default=None)
    ap.add_argument('--keep', help='copy a failing batch here')
    a = ap.parse_args()
    seed = a.seed if a.seed is not None else int(time.time())
    rng = random.Random(seed)
    work = tempfile.mkdtemp(prefix='gbfuzz')
    try:
        originals = [(p, os.path.splitext(p)[1], open(p, 'rb').read()) for p in seeds(work)]
        end = time.monotonic() + a.seconds
        tried = decoded = batches = 0
        while time.monotonic() < end:
            batch = os.path.join(work, 'batch%d' % batches)
            os.mkdir(batch)
            files = []
            for i in range(BATCH):
                path, ext, data = rng.choice(originals)
                name = os.path.join(batch, '%03d%s' % (i, ext))
                with open(name, 'wb') as f:
                    f.write(mutate(rng, data, ext))
                files.append(name)
            bound = BATCH * FILE_LIMIT_MS / 1000 + 60
            try:
                r = subprocess.run([a.driver, '-t', str(FILE_LIMIT_MS)] + files, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, timeout=bound)
                out, err, status = r.stdout.decode(errors='replace'), r.stderr.decode(errors='replace'), r.returncode
            except subprocess.TimeoutExpired as e:
                out = (e.stdout or b'').decode(errors='replace')
                err, status = 'hung for %d s' % bound, None
            lines = out.splitlines()
            reports = our_reports(err)
            if status != 0 or len(lines) != len(files) or reports:
                where = files[len(lines)] if len(lines) < len(files) else '(all reported)'
                print('FAILED (seed %d): exit %s after %d of %d files; next file %s' % (
                    seed, status, len(lines), len(files), where))
                print('\n'.join(reports) or err[-3000:])
                if a.keep:
                    shutil.copytree(batch, os.path.join(a.keep, os.path.basename(batch)), dirs_exist_ok=True)
                    print('batch kept in', a.keep)
                return 1
            tried += len(files)
            decoded += sum(1 for l in lines if l.startswith('ok'))
            shutil.rmtree(batch)
            batches += 1
        print('fuzz: %d mutated files of %d formats through the contained decode in %.0f s (seed %d): '
              '%d decoded, %d failed, the viewer survived all' % (
                  tried, len(originals), a.seconds, seed, decoded, tried - decoded))
        return 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == '__main__':
    sys.exit(main())
