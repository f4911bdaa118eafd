// The built-in 8x8 font, drawn straight into 16-bit surfaces, and texts cut
// to the characters a row shows.
//
// Texts are UTF-8, as file names nearly always are: each character takes
// one 8-pixel cell. ASCII and the Latin-1 letters and signs have glyphs of
// their own; any other character shows one box, and a byte that is no
// part of a UTF-8 character shows a box of its own.
#pragma once
#include <SDL.h>

extern const Uint8 font8x8[128][8];         // row bytes, bit 7 = leftmost pixel
extern const Uint8 font8x8_latin1[96][8];   // U+00A0 to U+00FF
extern const Uint8 font8x8_unknown[8];      // any other character, a bad byte

constexpr int CELL_BYTES_MAX = 4;           // the longest UTF-8 character

// One cell of a text: its glyph, and where the next cell begins.
struct TextCell {
    const Uint8 *glyph;
    const char *next;
};
// The cell that starts at text, which is not at its end.
TextCell text_cell(const char *text);
// The number of cells text takes.
int text_cells(const char *text);

// ch is a byte: 0 to 127 draw their glyphs, the rest the box.
void char8x8(SDL_Surface *surface, int x, int y, int ch, Uint32 colour);
void text8x8(SDL_Surface *surface, int x, int y, const char *text, Uint32 colour);
void text8x8_outline(SDL_Surface *surface, int x, int y, const char *text,
                     Uint32 colour, Uint32 outline_colour);

// text as a row of len cells shows it (10 < len <= 40): itself when it
// fits, else its first 7 characters, "..." and its end, never cut inside a
// character. A shortened text is kept in a buffer of this module's until
// the next call. Main thread only, for the buffer.
const char *shorten(const char *text, int len);
