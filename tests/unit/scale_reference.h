// A plain, slow reference version of the box-filter scalers, step by step,
// used only to compare the real scalers against, bit for bit.
// It reads canonical layouts only (callers normalise first) and checks
// nothing. 5-6-5 pictures: the row averages are taken in quarter steps
// (multiplied by 4 * zoom), the final mean in eighth steps (2 * zoom), and
// that is rounded to whole steps as (v + 5) >> 3.
#pragma once
#include <SDL.h>
#include <cstdint>

namespace ref {

// Averages, for each target pixel, the source area it covers and writes the result as a 5-6-5
// word. scale walks the target rows; for each source row a box touches, row averages along x into
// row_buf, whose bytes are then weighted into acc_buf, and pack turns those totals into a pixel.
// Positions and weights are 16.16 fixed point. The step times the zoom is about 2^32, so taking
// the upper half of a product in hi32 does the division by the box size. Surf, canonical and inv
// supply matching pictures and steps.
inline uint32_t hi32(uint32_t a, uint32_t b) {
    return (uint32_t)(((uint64_t)a * b) >> 32);
}

// Channel j of source pixel `col` of a row, as the scaler of depth bpp reads it.
inline uint32_t channel(const uint8_t *row, uint32_t col, int bpp, const SDL_Palette *pal, int j) {
    const uint8_t *p = row + col * bpp;
    switch (bpp) {
    case 1: {
        const SDL_Color &c = pal->colors[p[0]];
        return j == 0 ? c.r : j == 1 ? c.g : c.b;
    }
    case 2: {
        // Built low byte first, so the word does not depend on the host's byte order. Channels
        // stay unexpanded: red and blue run to 31, green to 63.
        uint32_t w = p[0] | (p[1] << 8);
        return j == 0 ? w >> 11 : j == 1 ? (w & 0x07E0) >> 5 : w & 0x001F;
    }
    default:
        return p[j];
    }
}

inline void row(const uint8_t *src, uint8_t *row_buf, uint32_t x, uint32_t src_x_inc, uint32_t zoom,
                const SDL_Palette *pal, int bpp, int n, int dst_w) {
    for (int i = 0; i < dst_w; i++) {
        uint32_t sum[4] = {0, 0, 0, 0};
        // The first weight is what remains of the pixel at x, capped at the whole box. With x at
        // 0x4000 and a step of 0x18000, first and rest are both 0xC000, so two pixels count
        // equally.
        uint32_t first = 0x10000 - (x & 0xFFFF);
        if (src_x_inc < first) first = src_x_inc;
        uint32_t rest;
        // A first of exactly 0x10000 means x lies on a pixel edge; the loop below then takes that
        // pixel as a whole one.
        if (first & 0xFFFF) {
            for (int j = 0; j < n; j++) sum[j] = first * channel(src, x >> 16, bpp, pal, j);
            x += first;
            rest = src_x_inc - first;
        } else {
            rest = src_x_inc;
        }
        while (rest >= 0x10000) {
            for (int j = 0; j < n; j++) sum[j] += channel(src, x >> 16, bpp, pal, j) * 0x10000;
            x += 0x10000;
            rest -= 0x10000;
        }
        // Skipped when the box ends on a pixel edge, so the next pixel, which may lie past the
        // picture, is not read.
        if (rest) {
            for (int j = 0; j < n; j++) sum[j] += rest * channel(src, x >> 16, bpp, pal, j);
            x += rest;
        }
        // Green reaches 63, and 4 * 63 = 252 still fits a byte of row_buf; a factor of 8 would
        // not.
        const uint32_t z = bpp == 2 ? 4 * zoom : zoom;
        for (int j = 0; j < n; j++) row_buf[i * n + j] = (uint8_t)hi32(z, sum[j]);
    }
}

inline uint16_t pack(const uint32_t *acc, uint32_t zoom, int bpp) {
    if (bpp == 4) {
        uint32_t a = hi32(zoom, acc[3]) & 0xFF;
        // The mean alpha becomes a 16.16 fraction, exactly 0x10000 at 255, and is folded into the
        // zoom factor. White at alpha 0x80 and 1:1 gives f = 32896 and r = 127, hence 0x7BEF.
        uint32_t f = a * 0x10000 / 255;
        uint32_t m = (uint32_t)(((uint64_t)zoom * f) >> 16);
        uint32_t r = hi32(m, acc[0]) & 0xFF, g = hi32(m, acc[1]) & 0xFF, b = hi32(m, acc[2]) & 0xFF;
        return (uint16_t)(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
    }
    if (bpp == 2) {
        uint32_t r = hi32(2 * zoom, acc[0]), g = hi32(2 * zoom, acc[1]), b = hi32(2 * zoom, acc[2]);
        // Cutting to quarters loses one eighth on average and the second cut half an eighth. The
        // values that round to step k run from 8k - 5 to 8k + 2, centred 1.5 eighths below it, so
        // the losses cancel.
        return (uint16_t)((((r + 5) >> 3) << 11) | (((g + 5) >> 3) << 5) | ((b + 5) >> 3));
    }
    uint32_t r = hi32(zoom, acc[0]) & 0xFF, g = hi32(zoom, acc[1]) & 0xFF, b = hi32(zoom, acc[2]) & 0xFF;
    return (uint16_t)(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
}

// The whole scaler for a canonical source of depth bpp.
inline void scale(SDL_Surface *src, SDL_Surface *dst, uint32_t src_x, uint32_t src_y, const SDL_Rect *r,
                  uint32_t zoom, uint32_t src_x_inc) {
    const int bpp = src->format->BytesPerPixel;
    const int n = bpp == 4 ? 4 : 3;
    const int dst_w = r->w;
    // Room for the widest rectangle a 16-bit width can name, four channels a pixel. Being static,
    // the buffers are shared by all calls, so two calls must not overlap.
    static uint8_t row_buf[65536 * 4];
    static uint32_t acc_buf[65536 * 4];
    const uint8_t *col = (const uint8_t *)src->pixels + (src_x >> 16) * bpp;
    // Whole columns are already in col; only the fraction goes to row, which keeps its x small
    // even near the right edge of a wide picture.
    const uint32_t xf = src_x & 0xFFFF;
    const SDL_Palette *pal = src->format->palette;
    uint32_t y = src_y;
    auto read_row = [&](uint32_t yy) {
        row(col + (yy >> 16) * src->pitch, row_buf, xf, src_x_inc, zoom, pal, bpp, n, dst_w);
    };
    for (int d = r->y; d < r->y + r->h; d++) {
        uint32_t first = 0x10000 - (y & 0xFFFF);
        if (src_x_inc < first) first = src_x_inc;
        uint32_t rest;
        // The partial first row assigns rather than adds, which also clears the previous target
        // row's totals; the other branch has to zero them itself.
        if (first & 0xFFFF) {
            read_row(y);
            for (int k = 0; k < dst_w * n; k++) acc_buf[k] = first * row_buf[k];
            y += first;
            rest = src_x_inc - first;
        } else {
            for (int k = 0; k < dst_w * n; k++) acc_buf[k] = 0;
            rest = src_x_inc;
        }
        while (rest >= 0x10000) {
            read_row(y);
            for (int k = 0; k < dst_w * n; k++) acc_buf[k] += row_buf[k] * 0x10000u;
            y += 0x10000;
            rest -= 0x10000;
        }
        if (rest) {
            read_row(y);
            for (int k = 0; k < dst_w * n; k++) acc_buf[k] += rest * row_buf[k];
            y += rest;
        }
        uint8_t *out = (uint8_t *)dst->pixels + d * dst->pitch;
        for (int i = 0; i < dst_w; i++) {
            uint16_t v = pack(acc_buf + i * n, zoom, bpp);
            out[2 * (r->x + i)] = (uint8_t)v;
            out[2 * (r->x + i) + 1] = (uint8_t)(v >> 8);
        }
    }
}

}  // namespace ref

// A software surface built by hand (no SDL calls), its pixel block sized
// exactly pitch × h so that a read past the picture's end is caught by
// the memory checkers.
#include <memory>
#include <vector>

namespace ref {

struct Surf {
    SDL_Surface s{};
    SDL_PixelFormat f{};
    SDL_Palette pal{};
    // pal.colors and s.pixels point into these two vectors, so resizing either after construction
    // can leave a dangling pointer.
    std::vector<SDL_Color> colors;
    std::vector<uint8_t> mem;

    Surf(int w, int h, int bpp, Uint32 rm, Uint32 gm, Uint32 bm, Uint32 am, int pitch = 0) {
        f.BytesPerPixel = (Uint8)bpp;
        f.BitsPerPixel = (Uint8)(bpp == 2 && rm == 0x7C00 ? 15 : 8 * bpp);
        set_masks(rm, gm, bm, am);
        if (bpp == 1) {
            colors.resize(256);
            pal.ncolors = 256;
            pal.colors = colors.data();
            f.palette = &pal;
        }
        s.format = &f;
        s.w = w;
        s.h = h;
        // Without a given pitch, rows are padded to a multiple of 4 bytes: 3 pixels of 3 bytes
        // take 12, not 9.
        s.pitch = (Uint16)(pitch ? pitch : (w * bpp + 3) & ~3);
        mem.resize((size_t)s.pitch * h);
        s.pixels = mem.empty() ? nullptr : mem.data();
    }
    // s.format, f.palette and the data pointers refer to this object's own members; a copy would
    // still point at the original.
    Surf(const Surf &) = delete;
    Surf &operator=(const Surf &) = delete;

    void set_masks(Uint32 rm, Uint32 gm, Uint32 bm, Uint32 am) {
        Uint32 m[4] = {rm, gm, bm, am};
        Uint8 *shift[4] = {&f.Rshift, &f.Gshift, &f.Bshift, &f.Ashift};
        Uint8 *loss[4] = {&f.Rloss, &f.Gloss, &f.Bloss, &f.Aloss};
        // __builtin_ctz is undefined for 0, so an absent channel gets shift 0; its loss comes out
        // as 8. The mask 0x07E0 gives shift 5 and loss 2.
        for (int c = 0; c < 4; c++) {
            *shift[c] = m[c] ? (Uint8)__builtin_ctz(m[c]) : 0;
            *loss[c] = (Uint8)(8 - __builtin_popcount(m[c]));
        }
        f.Rmask = rm, f.Gmask = gm, f.Bmask = bm, f.Amask = am;
    }

    uint8_t *at(int x, int y) { return mem.data() + (size_t)y * s.pitch + (size_t)x * f.BytesPerPixel; }
    uint32_t get(int x, int y) {
        uint32_t v = 0;
        for (int b = 0; b < f.BytesPerPixel; b++) v |= (uint32_t)at(x, y)[b] << (8 * b);
        return v;
    }
    void put(int x, int y, uint32_t v) {
        for (int b = 0; b < f.BytesPerPixel; b++) at(x, y)[b] = (uint8_t)(v >> (8 * b));
    }
};

// Canonical layouts, and the 16-bit view.
inline std::unique_ptr<Surf> canonical(int w, int h, int bpp, int pitch = 0) {
    switch (bpp) {
    case 1: return std::make_unique<Surf>(w, h, 1, 0, 0, 0, 0, pitch);
    case 2: return std::make_unique<Surf>(w, h, 2, 0xF800, 0x07E0, 0x001F, 0, pitch);
    case 3: return std::make_unique<Surf>(w, h, 3, 0x0000FF, 0x00FF00, 0xFF0000, 0, pitch);
    default: return std::make_unique<Surf>(w, h, 4, 0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000, pitch);
    }
}

// Rounds down, so zoom * inv(zoom) never exceeds 2^32 and an average cannot rise above its largest
// input. 0x18000 gives 0xAAAA. zoom must not be 0.
inline uint32_t inv(uint32_t zoom) { return (uint32_t)(0x100000000ull / zoom); }

}  // namespace ref
