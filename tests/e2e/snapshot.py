#!/usr/bin/python3
"""snapshot.py PROGRAM OUT.png [ARG]: runs PROGRAM (glintbox-keys or -joy)
on ARG in a private 320x240x16 Xvfb, waits for its first frame to settle,
saves the screen as OUT.png, then quits it with Escape (exit status 0)."""
import os
import sys
import tempfile
import time

sys.dont_write_bytecode = True   # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import numpy as np  # noqa: E402

import paths  # noqa: E402
from checks import drawn  # noqa: E402
from program import Program  # noqa: E402
from screen import BLACK, save_png  # noqa: E402
from xserver import Xvfb  # noqa: E402


def settled(app, timeout=5.0, still=0.3):
    """The first frame, and then until the screen stops changing (a picture
    may show "Loading..." first). Pictures that never draw: what is there."""
    app.wait_for(drawn())
    deadline = time.monotonic() + timeout
    last, since = app.screenshot(), time.monotonic()
    while time.monotonic() < deadline:
        time.sleep(0.02)
        shot = app.screenshot()
        if not np.array_equal(shot, last):
            last, since = shot, time.monotonic()
        elif np.any(shot != BLACK) and time.monotonic() - since >= still:
            break
    return last


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    exe, out, args = sys.argv[1], sys.argv[2], sys.argv[3:4]
    profile = 'joy' if 'joy' in os.path.basename(exe) else 'keys'
    paths.PROGRAMS[profile] = os.path.abspath(exe)
    with Xvfb() as x, tempfile.TemporaryDirectory() as cwd:
        app = Program(x, profile, [os.path.abspath(a) for a in args], cwd=cwd)
        try:
            shot = settled(app)
            save_png(shot, out)
            status = app.quit()
        finally:
            app.kill()
    if status != 0:
        sys.exit('%s ended with status %d' % (exe, status))
    print(out)


if __name__ == '__main__':
    main()
