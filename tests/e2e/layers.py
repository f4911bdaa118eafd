"""What the program draws over the picture, rendered here the way it draws
it, so that checks compare exact pixels: the 8x8 font (read from
src/font/glyphs.cpp), plain and outlined text, the labels' places, the file
selector's screen, the line it shows when there is nothing to pick, and the
menu's panel."""
import os
import re

import numpy as np

import paths
from checks import Check, all_pixels, region_is
from screen import BLACK, WHITE

TITLE_BLUE, LIST_GREEN = 0x8518, 0x6F12

_GLYPH_ROW = re.compile(r'\{\s*(0x[0-9A-Fa-f]{2}(?:\s*,\s*0x[0-9A-Fa-f]{2}){7})\s*\}')
_font = None
_font_names = None


def font8x8():
    """The glyphs, eight row bytes each, bit 7 the leftmost pixel: codes 0
    to 127, then U+00A0 to U+00FF, then the box of any other character."""
    global _font
    if _font is None:
        with open(os.path.join(paths.REPO, 'src', 'font', 'glyphs.cpp')) as f:
            rows = [[int(b, 16) for b in m.group(1).split(',')] for m in _GLYPH_ROW.finditer(f.read())]
        if len(rows) != 128 + 96 + 1:
            raise RuntimeError('src/font/glyphs.cpp: %d glyphs read, expected 225' % len(rows))
        _font = rows
    return _font


def glyph(ch):
    """The glyph of one character of a text (a str, as a name decodes with
    surrogateescape: a byte that is no UTF-8 is one character of its own)."""
    code = ord(ch)
    if code < 128:
        return font8x8()[code]
    if 0xA0 <= code <= 0xFF:
        return font8x8()[128 + code - 0xA0]
    return font8x8()[-1]


def shorten(text, n):
    return text if len(text) <= n else text[:7] + '...' + text[len(text) - (n - 10):]


def draw_text(canvas, x, y, text, colour):
    """text8x8 into a numpy canvas, cells clipped to it."""
    h, w = canvas.shape
    for i, ch in enumerate(text):
        for r, bits in enumerate(glyph(ch)):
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
    'failed': lambda n, w, h: (2, h - 20),   # "Nothing to display!" over the reason, in the status place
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


# The labels take only the top and the bottom rows (outlined text at y 2 and
# at the screen height - 10), so the rows between can be compared while
# they still show.
LABEL_FREE_ROWS = (11, 229)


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


def selector_screen(title, entries, cursor, size=(320, 240), note=None):
    """The open selector's whole screen: black, the title, and the rows
    around the cursor row (y 125); `entries` as listed, "../" first; and
    its lines under the list, if any (a text, or a list of them): the last
    18 lines above the bottom, each other 10 above the next, the rows then
    ending a row higher for each line more than one."""
    w, h = size
    notes = [note] if isinstance(note, str) else list(note or [])
    rows_clear = 25 + 10 * max(len(notes) - 1, 0)
    s = np.zeros((h, w), np.uint16)
    draw_text(s, 4, 10, shorten(title, 39), TITLE_BLUE)
    i = -10
    while 25 + 10 * (i + 10) + rows_clear < h:
        y, k = 25 + 10 * (i + 10), cursor + i
        if 0 <= k < len(entries):
            if i == 0:
                draw_text(s, 4, y, '>', WHITE)
            draw_text(s, 12, y, shorten(entries[k], 38), WHITE if i == 0 else LIST_GREEN)
        i += 1
    for k, line in enumerate(notes):
        draw_text(s, 4, h - 18 - 10 * (len(notes) - 1 - k), line, TITLE_BLUE)
    return s


def selector_is(title, entries, cursor, size=(320, 240), note=None):
    c = region_is(0, 0, selector_screen(title, entries, cursor, size, note))
    region_explain = c.explain
    c.what = 'the selector on "%s", cursor on "%s"%s' % (
        title, entries[cursor], ', noting %r' % (note,) if note else '')
    c.explain = lambda s: '%s; title read "%s", cursor row "%s", lines under it "%s" / "%s"' % (
        region_explain(s), read_text(s, 4, 10, 39, TITLE_BLUE).rstrip(),
        read_text(s, 4, SELECTOR_CURSOR_Y, 39, WHITE).rstrip(),
        read_text(s, 4, size[1] - 28, 39, TITLE_BLUE).rstrip(),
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


MENU_PANEL = (8, 15, 128, 148)
MENU_ROWS = ['__ Glintbox __', '', 'Original size', 'Fit inside', 'Fit outside', '',
             '\x7f Auto-fit', '\x7f Auto-rotate', '\x7f Thumbnails', '\x7f Reset to Top', '',
             'Browse...', 'Return', 'Quit']
MENU_OPTION_ROWS = {6: 'auto_fit', 7: 'auto_rotate', 8: 'thumbnails', 9: 'reset_to_top'}


def _menu_row_ys():
    ys, y = {}, 25
    for row, text in enumerate(MENU_ROWS):
        if text:
            ys[row] = y
        y += 10 if text else 6
    return ys


MENU_ROW_Y = _menu_row_ys()   # 25 (title), 41, 51, 61, 77, 87, 97, 107, 123, 133, 143


def menu_panel(cursor, auto_fit=1, auto_rotate=0, thumbnails=0, reset_to_top=1):
    """The menu's panel (128 x 148 from (8, 15)) with `cursor` the highlighted
    row; the check boxes ticked (0x0C) or empty (0x0D) as the options say."""
    options = {'auto_fit': auto_fit, 'auto_rotate': auto_rotate, 'thumbnails': thumbnails,
               'reset_to_top': reset_to_top}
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


# The selector's grid: cells of 80x70 from the top, as many columns as fit
# in the middle of the width, the rows above the lines (two for the cursor,
# its name and place at the bottom and a reason above, then the notes); a
# folder cell has its mark and its name, a picture cell its thumbnail in the
# 74x64 inside (which these checks leave out: what shows there is the
# thumbnails' own).
GRID_CELL = (80, 70)
GRID_INSET = 3
GRID_FOLDER = 0xE5A6
GRID_PENDING = 0x3186


def grid_layout(size, lines):
    w, h = size
    columns = max(1, w // GRID_CELL[0])
    rows = max(1, (h - 10 * lines) // GRID_CELL[1])
    return columns, rows, (w - columns * GRID_CELL[0]) // 2


def _cell_name(name):
    return name if len(name) <= 9 else name[:7] + '..'


def grid_screen(entries, cursor, folders, size=(320, 240), notes=(), reason=''):
    """The grid's screen and a mask of what it decides (the thumbnails' places
    left out): `entries` as listed, the first `folders` of them "../" and
    the folders; the page that holds `cursor`."""
    w, h = size
    notes = list(notes)
    columns, rows, left = grid_layout(size, len(notes) + 2)
    page = columns * rows
    first = cursor // page * page
    s = np.zeros((h, w), np.uint16)
    mask = np.ones((h, w), bool)
    cw, ch = GRID_CELL
    for i, entry in enumerate(range(first, min(first + page, len(entries)))):
        x, y = left + i % columns * cw, i // columns * ch
        if entry < folders:
            s[y + 12:y + 16, x + 24:x + 37] = GRID_FOLDER
            s[y + 16:y + 40, x + 24:x + 56] = GRID_FOLDER
            name = _cell_name(entries[entry])
            draw_text(s, x + (cw - 8 * len(name)) // 2, y + 48, name, WHITE if entry == cursor else LIST_GREEN)
        else:
            mask[y + GRID_INSET:y + ch - GRID_INSET, x + GRID_INSET:x + cw - GRID_INSET] = False
        if entry == cursor:
            for r in ((y, y + 2, x, x + cw), (y + ch - 2, y + ch, x, x + cw),
                      (y, y + ch, x, x + 2), (y, y + ch, x + cw - 2, x + cw)):
                s[r[0]:r[1], r[2]:r[3]] = WHITE
    line = entries[cursor]
    if cursor >= folders:
        place = ' %d/%d' % (cursor - folders + 1, len(entries) - folders)
        line = shorten(line, 39 - len(place)) + place
    else:
        line = shorten(line, 39)
    draw_text(s, 4, h - 9, line, WHITE)
    draw_text(s, 4, h - 19, reason, LIST_GREEN)
    for k, note in enumerate(reversed(notes)):
        draw_text(s, 4, h - 29 - 10 * k, note, TITLE_BLUE)
    return s, mask


def grid_is(entries, cursor, folders, size=(320, 240), notes=(), reason=''):
    expected, mask = grid_screen(entries, cursor, folders, size, notes, reason)

    def ok(shot):
        return shot.shape == expected.shape and np.array_equal(shot[mask], expected[mask])

    def explain(shot):
        diff = np.argwhere((shot != expected) & mask)
        if not len(diff):
            return 'grid matched'
        y, x = diff[0]
        return '%d pixels differ, first at (%d,%d): 0x%04X, expected 0x%04X; bottom line read "%s"' % (
            len(diff), x, y, shot[y, x], expected[y, x], read_text(shot, 4, size[1] - 9, 39, WHITE).rstrip())
    return Check(ok, 'the grid, cursor on "%s"' % entries[cursor], explain)

