// Text in the 8x8 font, written straight into the pixel memory of a 16-bit
// surface: one 16-bit store per set bit, no blitting. Nothing here locks the
// surface; callers do. The joystick program asserts that every cell lies
// inside the surface. Both programs also clip each cell to the surface, so
// a cell that crosses an edge shows its visible part and nothing is ever
// written outside the surface (the keys program's display can be any size).
#include "font/font.h"

#include <cassert>
#include <cstdio>
#include <cstring>

namespace {

// The bytes after a UTF-8 lead byte, and the range the first of them must
// lie in (which rules out overlong forms, surrogates and code points past
// U+10FFFF); 0 for a byte that starts no character.
struct Lead {
    int more;
    unsigned char low, high;
};
Lead lead_of(unsigned char b)
{
    if (b >= 0xC2 && b <= 0xDF)
        return {1, 0x80, 0xBF};
    if (b == 0xE0)
        return {2, 0xA0, 0xBF};
    if (b == 0xED)
        return {2, 0x80, 0x9F};
    if (b >= 0xE1 && b <= 0xEF)
        return {2, 0x80, 0xBF};
    if (b == 0xF0)
        return {3, 0x90, 0xBF};
    if (b >= 0xF1 && b <= 0xF3)
        return {3, 0x80, 0xBF};
    if (b == 0xF4)
        return {3, 0x80, 0x8F};
    return {0, 0, 0};
}

const Uint8 *glyph_of_code(Uint32 code)
{
    if (code < 128)
        return font8x8[code];
    if (code >= 0xA0 && code <= 0xFF)
        return font8x8_latin1[code - 0xA0];
    return font8x8_unknown;
}

// The glyph columns (as a row-byte mask) that fall inside a surface of
// width w when the cell starts at column x.
Uint8 visible_columns(int x, int w)
{
    const int first = x < 0 ? -x : 0;
    const int end = w - x < 8 ? w - x : 8;
    return static_cast<Uint8>((0xFF >> first) & (0xFF << (8 - end)));
}

char shorten_buf[40 * CELL_BYTES_MAX + 1];  // the longest shortened text: 40 cells

}  // namespace

static void draw_glyph(SDL_Surface *surface, int x, int y, const Uint8 *glyph, Uint32 colour)
{
    const int bpp = surface->format->BytesPerPixel;
    if (bpp < 2)
        return;  // a 16-bit store at the end of a row would spill past it
    const int w = surface->w;
    const int h = surface->h;
    int first_row = 0;
    int end_row = 8;
    Uint8 columns = 0xFF;
    if (x < 0 || y < 0 || x > w - 8 || y > h - 8) {
        if (x <= -8 || y <= -8 || x >= w || y >= h)
            return;
        first_row = y < 0 ? -y : 0;
        end_row = h - y < 8 ? h - y : 8;
        columns = visible_columns(x, w);
    }
    const Uint16 c = static_cast<Uint16>(colour);
    const int pitch = surface->pitch;
    // Only pointers to visible pixels are ever formed.
    Uint8 *row = static_cast<Uint8 *>(surface->pixels) + (y + first_row) * pitch;
    for (int r = first_row; r < end_row; ++r, row += pitch) {
        unsigned bits = glyph[r] & columns;
        for (int k = 0; bits; ++k, bits = (bits << 1) & 0xFF) {
            if (bits & 0x80)
                *reinterpret_cast<Uint16 *>(row + (x + k) * bpp) = c;
        }
    }
}

TextCell text_cell(const char *text)
{
    const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
    if (p[0] < 0x80)
        return {font8x8[p[0]], text + 1};
    const Lead lead = lead_of(p[0]);
    if (!lead.more || p[1] < lead.low || p[1] > lead.high)
        return {font8x8_unknown, text + 1};
    Uint32 code = p[0] & (0x3F >> lead.more);
    for (int i = 1; i <= lead.more; i++) {
        if (i > 1 && (p[i] & 0xC0) != 0x80)
            return {font8x8_unknown, text + 1};  // cut short: the lead byte alone is bad
        code = code << 6 | (p[i] & 0x3F);
    }
    return {glyph_of_code(code), text + 1 + lead.more};
}

int text_cells(const char *text)
{
    int n = 0;
    for (; *text; n++)
        text = text_cell(text).next;
    return n;
}

void char8x8(SDL_Surface *surface, int x, int y, int ch, Uint32 colour)
{
    assert(x >= 0 && y >= 0);
    // ch arrives from a char, which is signed on some machines: take its byte.
    const unsigned char c = static_cast<unsigned char>(ch);
    draw_glyph(surface, x, y, c < 128 ? font8x8[c] : font8x8_unknown, colour);
}

void text8x8(SDL_Surface *surface, int x, int y, const char *text, Uint32 colour)
{
    assert(y >= 0 && y + 8 < surface->h);
    for (; *text; x += 8) {
        assert(x >= 0 && x + 8 < surface->w);
        if (x >= surface->w)
            break;  // the rest of the text lies beyond the right edge
        const TextCell cell = text_cell(text);
        draw_glyph(surface, x, y, cell.glyph, colour);
        text = cell.next;
    }
}

void text8x8_outline(SDL_Surface *surface, int x, int y, const char *text,
                     Uint32 colour, Uint32 outline_colour)
{
    // Four shifted copies make a one-pixel outline; the text goes on top.
    text8x8(surface, x - 1, y, text, outline_colour);
    text8x8(surface, x, y - 1, text, outline_colour);
    text8x8(surface, x + 1, y, text, outline_colour);
    text8x8(surface, x, y + 1, text, outline_colour);
    text8x8(surface, x, y, text, colour);
}

// Where cell n of text begins (its end if it has fewer).
static const char *cell_at(const char *text, int n)
{
    for (; n > 0 && *text; n--)
        text = text_cell(text).next;
    return text;
}

const char *shorten(const char *text, int len)
{
    assert(len > 10 && len <= 40);
    const int cells = text_cells(text);
    if (cells <= len)
        return text;
    const char *head_end = cell_at(text, 7);
    const char *tail = cell_at(head_end, cells - 7 - (len - 10));
    snprintf(shorten_buf, sizeof shorten_buf, "%.*s...%s", int(head_end - text), text, tail);
    return shorten_buf;
}
