// Rewrites a 2-, 3- or 4-byte picture, once and in place, into the channel
// layout the scalers read: bytes R, G, B(, A) for 3 and 4 bytes, a 5-6-5
// word for 2. The byte count per pixel never changes and nothing is copied.
#include "scale/normalise.h"

#include <cstdint>

namespace {

struct Layout {
    Uint32 mask[4];
    Uint8 shift[4];
    Uint8 loss[4];
};

constexpr Layout LAYOUT_32 = {{0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000}, {0, 8, 16, 24}, {0, 0, 0, 0}};
constexpr Layout LAYOUT_24 = {{0x0000FF, 0x00FF00, 0xFF0000, 0}, {0, 8, 16, 0}, {0, 0, 0, 8}};
constexpr Layout LAYOUT_16 = {{0xF800, 0x07E0, 0x001F, 0}, {11, 5, 0, 0}, {3, 2, 3, 8}};

void set_layout(SDL_PixelFormat *f, const Layout &l) {
    f->Rmask = l.mask[0], f->Gmask = l.mask[1], f->Bmask = l.mask[2], f->Amask = l.mask[3];
    f->Rshift = l.shift[0], f->Gshift = l.shift[1], f->Bshift = l.shift[2], f->Ashift = l.shift[3];
    f->Rloss = l.loss[0], f->Gloss = l.loss[1], f->Bloss = l.loss[2], f->Aloss = l.loss[3];
}

}  // namespace

void normalise_surface(SDL_Surface *src) {
    SDL_PixelFormat *f = src->format;
    const int bpp = f->BytesPerPixel;
    const unsigned old_shift[4] = {f->Rshift, f->Gshift, f->Bshift, f->Ashift};
    const unsigned old_loss[4] = {f->Rloss, f->Gloss, f->Bloss, f->Aloss};
    const Layout &l = bpp == 4 ? LAYOUT_32 : bpp == 3 ? LAYOUT_24 : LAYOUT_16;
    set_layout(f, l);

    for (int r = 0; r < src->h; r++) {
        uint8_t *p = (uint8_t *)src->pixels + r * src->pitch;
        for (int i = 0; i < src->w; i++, p += bpp) {
            uint32_t v = 0;
            for (int b = 0; b < bpp; b++) v |= (uint32_t)p[b] << (8 * b);
            uint32_t out = 0;
            for (int c = 0; c < 4; c++) {
                // A shift of 32 or more (an absent channel) leaves nothing.
                uint32_t q = old_shift[c] < 32 ? ((v >> old_shift[c]) << old_loss[c]) & 0xFF : 0;
                out |= (q >> l.loss[c]) << l.shift[c];
            }
            for (int b = 0; b < bpp; b++) p[b] = (uint8_t)(out >> (8 * b));
        }
    }
}
