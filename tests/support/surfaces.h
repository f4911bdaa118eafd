// 16-bit surfaces to draw what is expected on, and reading back what was drawn.
#pragma once
#include <SDL.h>

#include "scale/rgb565.h"  // rgb565_surface

inline Uint16 pixel_at(SDL_Surface *s, int x, int y)
{
    return *reinterpret_cast<Uint16 *>(static_cast<Uint8 *>(s->pixels) + y * s->pitch + x * 2);
}

inline int differing_pixels(SDL_Surface *a, SDL_Surface *b)
{
    int n = 0;
    for (int y = 0; y < a->h; y++)
        for (int x = 0; x < a->w; x++)
            n += pixel_at(a, x, y) != pixel_at(b, x, y);
    return n;
}

inline int pixels_not(SDL_Surface *s, Uint16 colour)
{
    int n = 0;
    for (int y = 0; y < s->h; y++)
        for (int x = 0; x < s->w; x++)
            n += pixel_at(s, x, y) != colour;
    return n;
}
