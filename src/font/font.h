// The built-in 8x8 font, drawn straight into 16-bit surfaces, and texts cut
// to the characters a row shows.
#pragma once
#include <SDL.h>

extern const Uint8 font8x8[128][8];   // row bytes, bit 7 = leftmost pixel

void char8x8(SDL_Surface *surface, int x, int y, int ch, Uint32 colour);
void text8x8(SDL_Surface *surface, int x, int y, const char *text, Uint32 colour);
void text8x8_outline(SDL_Surface *surface, int x, int y, const char *text,
                     Uint32 colour, Uint32 outline_colour);

// text as a row of len characters shows it (10 < len <= 40): itself when it
// fits, else its first 7 characters, "..." and its end. A shortened text is
// kept in a buffer of this module's until the next call.
// Main thread only, for the buffer.
const char *shorten(const char *text, int len);
