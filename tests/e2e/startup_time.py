#!/usr/bin/python3
"""startup_time.py [-n 10] [--profile keys|joy] [PROGRAM]: time from starting
the program under Xvfb (320x240x16) to its window being mapped and to its
first frame, repeated; prints mean and min. The first frame is the file
selector's title (a folder is named on the command line, and the selector
opens at start-up), so it needs no picture drawing. Each run ends with
Escape. Screens are polled through libX11 every ~1 ms."""
import argparse
import os
import statistics
import sys
import tempfile
import time

sys.dont_write_bytecode = True   # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import paths  # noqa: E402
from checks import drawn  # noqa: E402
from fixtures import make_standard_folder  # noqa: E402
from layers import selector_shown  # noqa: E402
from program import Program  # noqa: E402
from xserver import Xvfb  # noqa: E402


def one_run(x, profile, pics, cwd):
    app = Program(x, profile, [pics], cwd=cwd, wait=False)
    t0 = app.started
    try:
        mapped = frame = None
        title = selector_shown()
        while time.monotonic() - t0 < 10 and app.alive():
            shot = x.screenshot()
            now = time.monotonic()
            if mapped is None and drawn()(shot):
                mapped = now   # the window's black background: mapped, no frame yet
            if title(shot):
                frame = now
                break
            time.sleep(0.001)
        if frame is None:
            raise SystemExit('no first frame; output %r' % app.stdout)
        app.wait_window(2)
        if app.quit() != 0:
            raise SystemExit('exit status not 0')
        return (mapped or frame) - t0, frame - t0
    finally:
        app.kill()


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument('-n', type=int, default=10)
    p.add_argument('--profile', choices=('keys', 'joy'), default='keys')
    p.add_argument('program', nargs='?')
    a = p.parse_args()
    if a.program:
        paths.PROGRAMS[a.profile] = os.path.abspath(a.program)
    with tempfile.TemporaryDirectory() as tmp, Xvfb() as x:
        pics = make_standard_folder(tmp)
        one_run(x, a.profile, pics, tmp)   # warm the caches
        runs = [one_run(x, a.profile, pics, tmp) for _ in range(a.n)]
    for i, name in ((0, 'window mapped'), (1, 'first frame')):
        ms = [r[i] * 1000 for r in runs]
        print('%-14s mean %6.1f ms  min %6.1f ms  max %6.1f ms  (%d runs, %s)' % (
            name, statistics.mean(ms), min(ms), max(ms), len(ms), os.path.basename(paths.PROGRAMS[a.profile])))


if __name__ == '__main__':
    main()
