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

// Drawn for bytes 128 to 255, which have no glyph (UTF-8 and Latin-1 file
// names): a small hollow square, so the user sees that a character stands
// there. It is smaller than the check boxes of codes 12 and 13.
constexpr Uint8 placeholder_glyph[8] = {0x00, 0x7C, 0x44, 0x44, 0x44, 0x7C, 0x00, 0x00};

// ch arrives from a char, which is signed on some machines: take its byte.
const Uint8 *glyph_of(int ch)
{
    const unsigned char c = static_cast<unsigned char>(ch);
    return c < 128 ? font8x8[c] : placeholder_glyph;
}

// The glyph columns (as a row-byte mask) that fall inside a surface of
// width w when the cell starts at column x.
Uint8 visible_columns(int x, int w)
{
    const int first = x < 0 ? -x : 0;
    const int end = w - x < 8 ? w - x : 8;
    return static_cast<Uint8>((0xFF >> first) & (0xFF << (8 - end)));
}

char shorten_buf[41];  // the longest shortened text: 40 characters

}  // namespace

void char8x8(SDL_Surface *surface, int x, int y, int ch, Uint32 colour)
{
    assert(x >= 0 && y >= 0);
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
    const Uint8 *glyph = glyph_of(ch);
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

void text8x8(SDL_Surface *surface, int x, int y, const char *text, Uint32 colour)
{
    assert(y >= 0 && y + 8 < surface->h);
    for (; *text; ++text, x += 8) {
        assert(x >= 0 && x + 8 < surface->w);
        if (x >= surface->w)
            break;  // the rest of the text lies beyond the right edge
        char8x8(surface, x, y, *text, colour);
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

const char *shorten(const char *text, int len)
{
    assert(len > 10 && len <= 40);
    if (strlen(text) <= size_t(len))
        return text;
    snprintf(shorten_buf, sizeof shorten_buf, "%.7s...%s", text, text + strlen(text) - (len - 10));
    return shorten_buf;
}
