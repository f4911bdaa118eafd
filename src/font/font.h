// The built-in 8x8 font, drawn straight into 16-bit surfaces.
#pragma once
#include <SDL.h>

extern const Uint8 font8x8[128][8];   // row bytes, bit 7 = leftmost pixel

void char8x8(SDL_Surface *surface, int x, int y, int ch, Uint32 colour);
void text8x8(SDL_Surface *surface, int x, int y, const char *text, Uint32 colour);
void text8x8_outline(SDL_Surface *surface, int x, int y, const char *text,
                     Uint32 colour, Uint32 outline_colour);
