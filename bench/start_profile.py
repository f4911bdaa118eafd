#!/usr/bin/python3
"""Where the start's guest instructions go: the ARM viewer started on a
picture in Xvfb 320x240x16 under qemu-arm -cpu arm926, with the counting
plugin and the profiling one (bench/profile_insns.c), until its first
picture is on screen; then, per process, the instructions and the symbols
that ran the most (the binary's own symbol table: the device build is
static, so the libraries' symbols are there too).

  start_profile.py --keys ARM-glintbox-keys --plugin count_insns.so --profiler profile_insns.so
                   [--top 30] [--archive LIB.a ...] [--env NAME=VALUE ...] PICTURE
With --dummy the program (glintbox-joy: glintbox-keys stops on the dummy
driver's 0x0 screen) runs on SDL's dummy driver, as near as qemu-arm comes to
the device's framebuffer without one, and the moment is when its count has
grown by less than --quiet instructions in a second (its idle frames),
with the decoder child run; what a second of idle frames costs is told too.
With --archive, the instructions are summed by the archive that defines
each symbol as well (the program's own, SDL's, Xlib's, the C library's...).
"""
import argparse
import bisect
import glob
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(os.path.dirname(HERE), 'tests', 'e2e'))
from device_bench import Counter, changed_from  # noqa: E402
from photo_bench import Run  # noqa: E402
from xserver import Xvfb  # noqa: E402


def symbols(binary):
    out = subprocess.run(['arm-linux-gnueabi-nm', '-n', '-C', '--defined-only', binary], check=True,
                         stdout=subprocess.PIPE, text=True).stdout
    starts, names = [], []
    for line in out.splitlines():
        parts = line.split(' ', 2)
        if len(parts) == 3 and parts[1] in 'tTwW' and not parts[2].startswith('$'):
            starts.append(int(parts[0], 16))
            names.append(parts[2])
    return starts, names


def attribute(path, starts, names):
    by = {}
    with open(path) as f:
        for line in f:
            a, n = line.split()
            i = bisect.bisect_right(starts, int(a, 16)) - 1
            name = names[i] if i >= 0 else '?'
            by[name] = by.get(name, 0) + int(n)
    return by


def archive_of(archives):
    where = {}
    for ar in archives:
        out = subprocess.run(['arm-linux-gnueabi-nm', '-C', '--defined-only', ar], stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL, text=True).stdout
        for line in out.splitlines():
            parts = line.split(' ', 2)
            if len(parts) == 3 and parts[1] in 'tTwW':
                where.setdefault(parts[2], os.path.basename(ar))
    return where


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument('--keys', required=True)
    p.add_argument('--plugin', required=True)
    p.add_argument('--profiler', required=True)
    p.add_argument('--top', type=int, default=30)
    p.add_argument('--archive', action='append', default=[])
    p.add_argument('--dummy', action='store_true')
    p.add_argument('--quiet', type=int, default=1_000_000)
    p.add_argument('--env', action='append', default=[])
    p.add_argument('--cwd', help='where it starts (a folder of its own, else)')
    p.add_argument('picture')
    a = p.parse_args()
    work = tempfile.mkdtemp(prefix='gbprofile')
    page = os.path.join(work, 'page')
    prefix = os.path.join(work, 'profile')
    argv = ['qemu-arm', '-cpu', 'arm926', '-plugin', os.path.abspath(a.plugin) + ',page=' + page,
            '-plugin', os.path.abspath(a.profiler) + ',out=' + prefix, os.path.abspath(a.keys),
            os.path.abspath(a.picture)]
    env = dict([('JSIMD_FORCENONE', '1')] + [e.split('=', 1) for e in a.env])
    cwd = a.cwd or work
    snapshot = os.path.join(work, 'at-first-frame')
    os.mkdir(snapshot)

    def take():
        for f in glob.glob(prefix + '.*'):
            if not f.endswith('.new'):
                shutil.copy(f, snapshot)

    try:
        if a.dummy:
            proc = subprocess.Popen(argv, env=dict(os.environ, SDL_VIDEODRIVER='dummy', **env), cwd=cwd,
                                    stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL)
            try:
                counter = Counter(page)
                deadline = time.monotonic() + 300
                while not os.path.exists(page) or counter.read()[1] < 3:
                    time.sleep(0.05)
                    if time.monotonic() > deadline or proc.poll() is not None:
                        raise RuntimeError('no decode began')
                last = counter.read()[0]
                while True:
                    time.sleep(1)
                    total, used = counter.read()
                    if total - last < a.quiet:
                        break
                    last = total
                take()
                time.sleep(2)
                idle = (counter.read()[0] - total) / 2
            finally:
                proc.terminate()
                proc.wait()
        else:
            with Xvfb(320, 240, 16) as x:
                r = Run(x, argv, env=env, cwd=cwd)
                try:
                    r.wait(changed_from(None), 300)
                    total, used = Counter(page).read()
                    take()
                finally:
                    r.end()
        starts, names = symbols(a.keys)
        where = archive_of(a.archive)
        print('%s: %s guest instructions in %d processes' % (
            'quiet' if a.dummy else 'first frame', f'{total:,}', used))
        if a.dummy:
            print('idle since: %s a second' % f'{idle:,.0f}')
        for f in sorted(glob.glob(os.path.join(snapshot, 'profile.*')), key=lambda f: int(f.rsplit('.', 1)[1])):
            by = attribute(f, starts, names)
            whole = sum(by.values())
            print('\npid %s: %s' % (f.rsplit('.', 1)[1], f'{whole:,}'))
            for name, n in sorted(by.items(), key=lambda kv: -kv[1])[:a.top]:
                print('%12s  %5.1f%%  %s' % (f'{n:,}', 100 * n / whole, name[:100]))
            if where:
                libs = {}
                for name, n in by.items():
                    lib = where.get(name, 'other')
                    libs[lib] = libs.get(lib, 0) + n
                print('  by archive:')
                for lib, n in sorted(libs.items(), key=lambda kv: -kv[1]):
                    print('%12s  %5.1f%%  %s' % (f'{n:,}', 100 * n / whole, lib))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == '__main__':
    main()
