// Rewrites a 2-, 3- or 4-byte picture, once and in place, into the channel
// layout the scalers read: bytes R, G, B(, A) for 3 and 4 bytes, a 5-6-5
// word for 2. The byte count per pixel never changes and nothing is copied.
//
// Alpha that says nothing is made opaque: a 4-byte layout without an alpha
// channel, and a picture whose alpha is 0 in every pixel (what SDL_image
// makes of 32-bit BMPs and XCFs), would otherwise be laid over black as
// wholly transparent. A 2-byte picture with 8-bit channels is the grey and
// alpha bytes SDL_image gives a grey PNG with a transparent grey: it
// becomes that grey, the transparent one shown as its grey like the
// transparent colour of a palette or RGB picture.
#include "scale/normalise.h"

#include <cstdint>

#include "scale/rgb565.h"

namespace {

struct Layout {
    Uint32 mask[4];
    Uint8 shift[4];
    Uint8 loss[4];
};

constexpr Layout LAYOUT_32 = {{0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000}, {0, 8, 16, 24}, {0, 0, 0, 0}};
constexpr Layout LAYOUT_24 = {{0x0000FF, 0x00FF00, 0xFF0000, 0}, {0, 8, 16, 0}, {0, 0, 0, 8}};
constexpr Layout LAYOUT_16 = {{RGB565_MASKS[0], RGB565_MASKS[1], RGB565_MASKS[2], RGB565_MASKS[3]},
                              {11, 5, 0, 0}, {3, 2, 3, 8}};

const Layout &layout_for(int bpp) { return bpp == 4 ? LAYOUT_32 : bpp == 3 ? LAYOUT_24 : LAYOUT_16; }

void set_layout(SDL_PixelFormat *f, const Layout &l) {
    f->Rmask = l.mask[0], f->Gmask = l.mask[1], f->Bmask = l.mask[2], f->Amask = l.mask[3];
    f->Rshift = l.shift[0], f->Gshift = l.shift[1], f->Bshift = l.shift[2], f->Ashift = l.shift[3];
    f->Rloss = l.loss[0], f->Gloss = l.loss[1], f->Bloss = l.loss[2], f->Aloss = l.loss[3];
}

bool is_canonical(const SDL_PixelFormat *f, const Layout &l) {
    return f->Rmask == l.mask[0] && f->Gmask == l.mask[1] && f->Bmask == l.mask[2] &&
           (f->BytesPerPixel != 4 || f->Amask == l.mask[3]);
}

uint8_t *pixel_row(SDL_Surface *s, int r) { return (uint8_t *)s->pixels + (size_t)r * s->pitch; }

// True when byte 3 of every pixel is 0; stops at the first that is not.
bool alpha_all_zero(SDL_Surface *s) {
    for (int r = 0; r < s->h; r++) {
        const uint8_t *p = pixel_row(s, r) + 3;
        for (int i = 0; i < s->w; i++, p += 4)
            if (*p) return false;
    }
    return true;
}

void make_opaque(SDL_Surface *s) {
    for (int r = 0; r < s->h; r++) {
        uint8_t *p = pixel_row(s, r) + 3;
        for (int i = 0; i < s->w; i++, p += 4) *p = 0xFF;
    }
}

void rewrite(SDL_Surface *src, const Layout &l) {
    SDL_PixelFormat *f = src->format;
    const int bpp = f->BytesPerPixel;
    unsigned old_shift[4] = {f->Rshift, f->Gshift, f->Bshift, f->Ashift};
    unsigned old_loss[4] = {f->Rloss, f->Gloss, f->Bloss, f->Aloss};
    if (bpp == 2 && f->Rmask == 0x00FF && f->Gmask == 0xFF00) {
        // grey in byte 0, alpha in byte 1: all three channels from the grey
        old_shift[1] = old_shift[2] = old_shift[0];
        old_loss[1] = old_loss[2] = old_loss[0];
    }
    // Without an alpha channel a 4-byte pixel is opaque.
    const uint32_t fill = bpp == 4 && f->Amask == 0 ? 0xFF000000u : 0;
    set_layout(f, l);

    for (int r = 0; r < src->h; r++) {
        uint8_t *p = pixel_row(src, r);
        for (int i = 0; i < src->w; i++, p += bpp) {
            uint32_t v = 0;
            for (int b = 0; b < bpp; b++) v |= (uint32_t)p[b] << (8 * b);
            uint32_t out = fill;
            for (int c = 0; c < 4; c++) {
                // A shift of 32 or more (an absent channel) leaves nothing.
                uint32_t q = old_shift[c] < 32 ? ((v >> old_shift[c]) << old_loss[c]) & 0xFF : 0;
                out |= (q >> l.loss[c]) << l.shift[c];
            }
            for (int b = 0; b < bpp; b++) p[b] = (uint8_t)(out >> (8 * b));
        }
    }
}

}  // namespace

void normalise_surface(SDL_Surface *src) {
    const Layout &l = layout_for(src->format->BytesPerPixel);
    if (!is_canonical(src->format, l)) rewrite(src, l);
    if (src->format->BytesPerPixel == 4 && alpha_all_zero(src)) make_opaque(src);
}

void normalise_picture(SDL_Surface *s) {
    if (!s || s->format->BytesPerPixel < 2 || s->format->BytesPerPixel > 4) return;
    if (SDL_MUSTLOCK(s) && SDL_LockSurface(s) < 0) return;
    normalise_surface(s);
    if (SDL_MUSTLOCK(s)) SDL_UnlockSurface(s);
}
