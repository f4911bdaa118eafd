"""Screen checks: a predicate over a screenshot with a description for the
failure message, and `explain` to tell what was there instead. Combine them
with `&`, `|` and `~`; `Program.wait_for` polls until one holds."""
import numpy as np

from screen import WHITE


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
