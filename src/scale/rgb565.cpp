/*
 * Makes and recognises 5-6-5 surfaces, all by RGB565_MASKS.
 */
#include "scale/rgb565.h"

SDL_Surface *rgb565_surface(int w, int h)
{
    const Uint32 *m = RGB565_MASKS;
    return SDL_CreateRGBSurface(SDL_SWSURFACE, w, h, 16, m[0], m[1], m[2], m[3]);
}

SDL_Surface *rgb565_surface_from(void *pixels, int w, int h, int pitch)
{
    const Uint32 *m = RGB565_MASKS;
    // SDL neither copies nor frees these pixels, so they must outlive the surface.
    return SDL_CreateRGBSurfaceFrom(pixels, w, h, 16, pitch, m[0], m[1], m[2], m[3]);
}

bool is_rgb565(const SDL_PixelFormat *f)
{
    // Amask is not compared, so it cannot fail the test.
    return f->BytesPerPixel == 2 && f->Rmask == RGB565_MASKS[0] && f->Gmask == RGB565_MASKS[1] &&
           f->Bmask == RGB565_MASKS[2];
}
