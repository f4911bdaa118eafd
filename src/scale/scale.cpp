// Area-averaging scalers: each view pixel is the mean of the source box it
// covers, in 16.16 fixed point, computed horizontally per source row into
// channel bytes and then vertically over those rows. One algorithm, four
// pixel readers and packers (1-byte palette, 5-6-5 word, R G B bytes,
// R G B A bytes); anything else is rewritten first by normalise_surface.
//
// The results are defined to the bit, so the fast paths below only regroup
// the same integer sums:
// - A box's horizontal sum first*p[a] + 0x10000*(whole pixels) + rest*p[b]
//   is taken as 0x10000*(p[a] + whole pixels) - frac(x_i)*p[a]
//   + frac(x_i+1)*p[b], modulo 2^32 (the true sum is below 2^32). Every source
//   pixel then falls into exactly one run of whole pixels, and the product
//   at a box seam serves both boxes.
// - The run lengths and seam fractions are the same for every source row,
//   so they are tabled once per call.
// - A source row shared by two destination rows is averaged once and kept.
// - Wide rectangles are done in pieces of at most SCALE_CHUNK columns: a
//   piece on its own gives exactly the pixels of the whole, and the
//   scratch stays a fixed size on the stack.
#include "scale/scale.h"

#include <cassert>
#include <cstdint>
#include <cstring>

#include "scale/normalise.h"

namespace {

constexpr int SCALE_CHUNK = 512;     // widest piece of a rectangle per pass
constexpr uint32_t PREFETCH_SPAN = 2048;  // source bytes per row below which the next row is prefetched

inline uint32_t hi32(uint32_t a, uint32_t b) { return (uint32_t)(((uint64_t)a * b) >> 32); }

// Sums of pixel channels are taken a machine word at a time: 16-bit lanes
// hold the channel bytes of whole pixels, and no lane can overflow because
// a box spans at most 101 source pixels (101 * 255 < 65536).
using Word = uintptr_t;
constexpr int WORD_BYTES = sizeof(Word);

constexpr Word lanes(uint32_t v) {  // v repeated in every 32-bit half
    return WORD_BYTES == 8 ? (Word)(((uint64_t)v << 32) | v) : (Word)v;
}
constexpr Word EVEN_BYTES = lanes(0x00FF00FF);
constexpr int HALF_BITS = 4 * WORD_BYTES;  // the upper half of a word (used with 64-bit words)

inline Word load_word(const uint8_t *p) {
    Word w;
    memcpy(&w, p, sizeof w);
    return w;
}

inline uint32_t load16(const uint8_t *p) {
    uint16_t v;
    memcpy(&v, p, 2);
    return v;
}

inline uint16_t pack565(uint32_t r, uint32_t g, uint32_t b) {
    return (uint16_t)(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
}

// Adds `q` words from p, a word every `step` bytes, into the lane sums of L.
// Unrolled through a jump so that a typical box has no loop at all.
template <int step, class L>
[[gnu::always_inline]] inline L add_words(const uint8_t *p, uint32_t q, L l) {
    while (q > 8) {
        for (int k = 0; k < 8; k++) l.add(load_word(p + k * step));
        p += 8 * step;
        q -= 8;
    }
    switch (q) {
    case 8: l.add(load_word(p + 7 * step)); [[fallthrough]];
    case 7: l.add(load_word(p + 6 * step)); [[fallthrough]];
    case 6: l.add(load_word(p + 5 * step)); [[fallthrough]];
    case 5: l.add(load_word(p + 4 * step)); [[fallthrough]];
    case 4: l.add(load_word(p + 3 * step)); [[fallthrough]];
    case 3: l.add(load_word(p + 2 * step)); [[fallthrough]];
    case 2: l.add(load_word(p + step)); [[fallthrough]];
    case 1: l.add(load_word(p)); [[fallthrough]];
    default: break;
    }
    return l;
}

// The bytes of the first r pixels of a word of Bpp-byte pixels.
template <int Bpp>
constexpr Word tail_mask(uint32_t r) {
    return r == 0 ? 0 : 8 * Bpp * r >= 8 * WORD_BYTES ? ~(Word)0 : ((Word)1 << (8 * Bpp * r)) - 1;
}

// Pixel readers and packers. `read` gives the channels of one pixel; `run`
// and `run_fast` add up the channels of n consecutive pixels, the fast one
// reading whole words that may reach up to two words past the run;
// `pack` turns the vertical sums of one destination pixel into RGB565.
struct Pal8 {
    static constexpr int Bpp = 1, N = 3;
    const SDL_Color *colors;
    [[gnu::always_inline]] void read(const uint8_t *p, uint32_t *c) const {
        const SDL_Color &e = colors[p[0]];
        c[0] = e.r, c[1] = e.g, c[2] = e.b;
    }
    void run(const uint8_t *p, uint32_t n, uint32_t *s) const {
        uint32_t r = 0, g = 0, b = 0;
        for (uint32_t k = 0; k < n; k++) {
            const SDL_Color &e = colors[p[k]];
            r += e.r, g += e.g, b += e.b;
        }
        s[0] = r, s[1] = g, s[2] = b;
    }
    [[gnu::always_inline]] void run_fast(const uint8_t *p, uint32_t n, uint32_t *s) const { run(p, n, s); }
    uint16_t pack(const uint32_t *acc, uint32_t zoom) const {
        return pack565(hi32(zoom, acc[0]) & 0xFF, hi32(zoom, acc[1]) & 0xFF, hi32(zoom, acc[2]) & 0xFF);
    }
};

struct Word565 {
    static constexpr int Bpp = 2, N = 3, PER = WORD_BYTES / 2;
    [[gnu::always_inline]] void read(const uint8_t *p, uint32_t *c) const {
        uint32_t w = load16(p);
        c[0] = w >> 11, c[1] = (w & 0x07E0) >> 5, c[2] = w & 0x001F;
    }
    void run(const uint8_t *p, uint32_t n, uint32_t *s) const {
        uint32_t r = 0, g = 0, b = 0;
        for (uint32_t k = 0; k < n; k++) {
            uint32_t w = load16(p + 2 * k);
            r += w >> 11, g += (w & 0x07E0) >> 5, b += w & 0x001F;
        }
        s[0] = r, s[1] = g, s[2] = b;
    }
    struct Lanes {
        Word r = 0, g = 0, b = 0;
        void add(Word w) {
            r += (w >> 11) & lanes(0x001F001F);
            g += (w >> 5) & lanes(0x003F003F);
            b += w & lanes(0x001F001F);
        }
    };
    static uint32_t lane_total(Word v) {
        if (WORD_BYTES == 8) return (uint32_t)(((uint64_t)v * 0x0001000100010001ull) >> 48);
        return (uint32_t)((v + (v >> 16)) & 0xFFFF);
    }
    [[gnu::always_inline]] void run_fast(const uint8_t *p, uint32_t n, uint32_t *s) const {
        static constexpr Word tail[4] = {tail_mask<2>(0), tail_mask<2>(1), tail_mask<2>(2), tail_mask<2>(3)};
        Lanes l;
        l = add_words<WORD_BYTES>(p, n / PER, l);
        l.add(load_word(p + (n / PER) * WORD_BYTES) & tail[n % PER]);
        s[0] = lane_total(l.r), s[1] = lane_total(l.g), s[2] = lane_total(l.b);
    }
    uint16_t pack(const uint32_t *acc, uint32_t zoom) const {
        uint32_t r = hi32(zoom, acc[0]) & 0xFF, g = hi32(zoom, acc[1]) & 0xFF, b = hi32(zoom, acc[2]) & 0xFF;
        return (uint16_t)((r << 11) | (g << 5) | b);
    }
};

struct Bytes24 {
    static constexpr int Bpp = 3, N = 3, PER = WORD_BYTES / 3;
    [[gnu::always_inline]] void read(const uint8_t *p, uint32_t *c) const { c[0] = p[0], c[1] = p[1], c[2] = p[2]; }
    void run(const uint8_t *p, uint32_t n, uint32_t *s) const {
        uint32_t r = 0, g = 0, b = 0;
        for (uint32_t k = 0; k < n; k++, p += 3) r += p[0], g += p[1], b += p[2];
        s[0] = r, s[1] = g, s[2] = b;
    }
    // even: the even bytes of each word in lanes; all: the words themselves,
    // whose difference from even is the odd bytes, shifted up by 8 (the top
    // lane, beyond the pixels, may lose bits).
    struct Lanes {
        Word even = 0, all = 0;
        void add(Word w) { even += w & EVEN_BYTES, all += w; }
    };
    [[gnu::always_inline]] void run_fast(const uint8_t *p, uint32_t n, uint32_t *s) const {
        Lanes l;
        if (PER == 1) {
            l = add_words<3>(p, n, l);
        } else {
            static constexpr Word tail[2] = {0, tail_mask<3>(1)};
            l = add_words<6>(p, n / 2, l);
            l.add(load_word(p + (n / 2) * 6) & tail[n % 2]);
        }
        Word odd = (l.all - l.even) >> 8;
        if (PER == 1) {  // even: R, B; odd: G
            s[0] = (uint32_t)l.even & 0xFFFF, s[1] = (uint32_t)odd & 0xFFFF, s[2] = (uint32_t)(l.even >> 16) & 0xFFFF;
        } else {  // pixel pairs; even: R0 B0 G1, odd: G0 R1 B1
            Word rb = l.even + (odd >> 16);
            s[0] = (uint32_t)rb & 0xFFFF;
            s[1] = (uint32_t)(odd + (l.even >> HALF_BITS)) & 0xFFFF;
            s[2] = (uint32_t)(rb >> 16) & 0xFFFF;
        }
    }
    uint16_t pack(const uint32_t *acc, uint32_t zoom) const {
        return pack565(hi32(zoom, acc[0]) & 0xFF, hi32(zoom, acc[1]) & 0xFF, hi32(zoom, acc[2]) & 0xFF);
    }
};

struct Bytes32 {
    static constexpr int Bpp = 4, N = 4, PER = WORD_BYTES / 4;
    [[gnu::always_inline]] void read(const uint8_t *p, uint32_t *c) const { c[0] = p[0], c[1] = p[1], c[2] = p[2], c[3] = p[3]; }
    void run(const uint8_t *p, uint32_t n, uint32_t *s) const {
        uint32_t r = 0, g = 0, b = 0, a = 0;
        for (uint32_t k = 0; k < n; k++, p += 4) r += p[0], g += p[1], b += p[2], a += p[3];
        s[0] = r, s[1] = g, s[2] = b, s[3] = a;
    }
    struct Lanes {  // even: R B (R B); odd: G A (G A)
        Word even = 0, odd = 0;
        void add(Word w) { even += w & EVEN_BYTES, odd += (w >> 8) & EVEN_BYTES; }
    };
    [[gnu::always_inline]] void run_fast(const uint8_t *p, uint32_t n, uint32_t *s) const {
        Lanes l;
        if (PER == 1) {
            l = add_words<4>(p, n, l);
        } else {
            static constexpr Word tail[2] = {0, tail_mask<4>(1)};
            l = add_words<8>(p, n / 2, l);
            l.add(load_word(p + (n / 2) * 8) & tail[n % 2]);
            l.even += l.even >> HALF_BITS, l.odd += l.odd >> HALF_BITS;
        }
        s[0] = (uint32_t)l.even & 0xFFFF, s[1] = (uint32_t)l.odd & 0xFFFF;
        s[2] = (uint32_t)(l.even >> 16) & 0xFFFF, s[3] = (uint32_t)(l.odd >> 16) & 0xFFFF;
    }
    // The colour is weighted by the mean alpha: the picture over black.
    uint16_t pack(const uint32_t *acc, uint32_t zoom) const {
        uint32_t a = hi32(zoom, acc[3]) & 0xFF;
        uint32_t f = a * 257 + (a == 255);  // floor(a * 0x10000 / 255)
        uint32_t m = (uint32_t)(((uint64_t)zoom * f) >> 16);
        return pack565(hi32(m, acc[0]) & 0xFF, hi32(m, acc[1]) & 0xFF, hi32(m, acc[2]) & 0xFF);
    }
};

// Bytes that the fast readers may read past the last pixel they use.
constexpr int READ_SLACK = 3 * WORD_BYTES;

// One piece of the rectangle: w columns (w <= SCALE_CHUNK) from dst column
// dst_x, h rows from dst row dst_y.
struct Piece {
    const uint8_t *col;  // first source column, row 0
    const uint8_t *end;  // end of the source's pixel memory
    int pitch;
    uint32_t xf;         // fraction of the first column left of the box
    uint32_t span;       // bytes of a source row from col that the boxes cover
    uint32_t y;          // source y of the first row's top edge
    uint8_t *out;        // first destination pixel
    int out_pitch;
    int w, h;
    uint32_t zoom, inc;
};

// How a source row's averages go into the destination row being built:
// acc (=|+=) weight * average, and with Keep also into row_buf, for the
// next destination row that shares this source row.
struct Sink {
    uint32_t *acc;
    uint8_t *row_buf;
    uint32_t weight;
};

// Averages one source row horizontally. cols[i]: the number of source
// pixels from box i's first to box i+1's first in the high half, the
// fraction of box i+1's first pixel left of its edge in the low half.
// Each average is below 256 (the weights of a box add up to src_x_inc and
// zoom * src_x_inc <= 2^32), so it needs no mask before use.
template <class Px, bool Fast, bool Set, bool Keep>
void scale_row(const Px &px, const uint8_t *p, uint32_t xf, const uint32_t *cols, int w, uint32_t zoom,
               const Sink &sink) {
    constexpr int N = Px::N;
    uint32_t seam[N], pix[N], run[N];
    px.read(p, pix);
#pragma GCC unroll 4
    for (int c = 0; c < N; c++) seam[c] = xf * pix[c];
    uint32_t *acc = sink.acc;
    uint8_t *keep = sink.row_buf;
    const uint32_t weight = sink.weight;
    for (int i = 0; i < w; i++, acc += N, keep += N) {
        const uint32_t n = cols[i] >> 16, fe = cols[i] & 0xFFFF;
        if (Fast) {
            px.run_fast(p, n, run);
        } else {
            px.run(p, n, run);
        }
        p += n * Px::Bpp;
        if (Fast || fe) {
            px.read(p, pix);  // with fe 0 only where it may be read
        } else {
    #pragma GCC unroll 4
        for (int c = 0; c < N; c++) pix[c] = 0;
        }
#pragma GCC unroll 4
        for (int c = 0; c < N; c++) {
            const uint32_t next = fe * pix[c];
            const uint32_t v = hi32(zoom, (run[c] << 16) - seam[c] + next);
            seam[c] = next;
            if (Set) {
                acc[c] = weight * v;
            } else {
                acc[c] += weight * v;
            }
            if (Keep) keep[c] = (uint8_t)v;
        }
    }
}

template <class Px, bool Set, bool Keep>
void average_row(const Px &px, const Piece &pc, const uint32_t *cols, const uint8_t *row, const Sink &sink) {
    if ((size_t)(pc.end - row) >= pc.span + READ_SLACK) {
        scale_row<Px, true, Set, Keep>(px, row, pc.xf, cols, pc.w, pc.zoom, sink);
    } else {
        scale_row<Px, false, Set, Keep>(px, row, pc.xf, cols, pc.w, pc.zoom, sink);
    }
}

template <class Px>
void scale_piece(const Px &px, const Piece &pc) {
    constexpr int N = Px::N;
    uint32_t cols[SCALE_CHUNK];
    uint8_t row_buf[SCALE_CHUNK * N];
    uint32_t acc[SCALE_CHUNK * N];
    const int k_max = pc.w * N;

    uint32_t x = pc.xf;
    for (int i = 0; i < pc.w; i++) {
        uint32_t xe = x + pc.inc;
        cols[i] = (((xe >> 16) - (x >> 16)) << 16) | (xe & 0xFFFF);
        x = xe;
    }

    // row_buf holds the averages of source row `kept` while `have` is set.
    bool have = false;
    uint32_t kept = 0;
    // Adds source row r with the given weight; the first of a destination
    // row sets the sums, and the last is kept when the next one shares it.
    auto add_row = [&](uint32_t r, uint32_t weight, bool set, bool keep) {
        if (have && kept == r) {
            if (set) {
                for (int k = 0; k < k_max; k++) acc[k] = weight * row_buf[k];
            } else {
                for (int k = 0; k < k_max; k++) acc[k] += weight * row_buf[k];
            }
            return;
        }
        const uint8_t *row = pc.col + r * pc.pitch;
        // A narrow piece (a pan strip) jumps from row to row too fast for
        // the hardware to fetch ahead; ask for the next row now.
        if (pc.span <= PREFETCH_SPAN && (size_t)(pc.end - row) > (size_t)pc.pitch + pc.span)
            for (uint32_t k = 0; k < pc.span; k += 64) __builtin_prefetch(row + pc.pitch + k);
        const Sink sink{acc, row_buf, weight};
        if (set) {
            keep ? average_row<Px, true, true>(px, pc, cols, row, sink)
                 : average_row<Px, true, false>(px, pc, cols, row, sink);
        } else {
            keep ? average_row<Px, false, true>(px, pc, cols, row, sink)
                 : average_row<Px, false, false>(px, pc, cols, row, sink);
        }
        if (keep) have = true, kept = r;
    };

    uint32_t y = pc.y;
    uint8_t *out = pc.out;
    for (int d = 0; d < pc.h; d++, out += pc.out_pitch) {
        const uint32_t ye = y + pc.inc;
        const uint32_t a = y >> 16, b = ye >> 16, fa = y & 0xFFFF, fb = ye & 0xFFFF;
        if (a == b) {
            add_row(a, fb - fa, true, true);
        } else {
            add_row(a, 0x10000 - fa, true, false);  // the next row starts at b
            for (uint32_t r = a + 1; r < b; r++) add_row(r, 0x10000, false, false);
            if (fb) add_row(b, fb, false, true);
        }
        for (int i = 0; i < pc.w; i++) {
            uint16_t v = px.pack(acc + i * N, pc.zoom);
            memcpy(out + 2 * i, &v, 2);
        }
        y = ye;
    }
}

template <class Px>
void scale_rect(const Px &px, SDL_Surface *src, SDL_Surface *dst, uint32_t src_x, uint32_t src_y,
                const SDL_Rect *r, uint32_t zoom, uint32_t inc) {
    if (r->w == 0 || r->h == 0) return;
    Piece pc;
    pc.end = (const uint8_t *)src->pixels + (src->h - 1) * src->pitch + src->w * Px::Bpp;
    pc.pitch = src->pitch;
    pc.y = src_y;
    pc.out_pitch = dst->pitch;
    pc.h = r->h;
    pc.zoom = zoom, pc.inc = inc;
    for (int c0 = 0; c0 < r->w; c0 += SCALE_CHUNK) {
        uint32_t x = src_x + (uint32_t)c0 * inc;
        pc.col = (const uint8_t *)src->pixels + (x >> 16) * Px::Bpp;
        pc.xf = x & 0xFFFF;
        pc.out = (uint8_t *)dst->pixels + r->y * dst->pitch + 2 * (r->x + c0);
        pc.w = r->w - c0 < SCALE_CHUNK ? r->w - c0 : SCALE_CHUNK;
        pc.span = (((pc.xf + (uint32_t)pc.w * inc) >> 16) + 1) * Px::Bpp;
        scale_piece(px, pc);
    }
}

// The y of the last source row a rectangle of h rows reads (or one past
// the image if the span would run beyond 32 bits).
uint32_t last_row_y(uint32_t src_y, uint32_t h, uint32_t inc) {
    uint64_t end = (uint64_t)src_y + (uint64_t)h * inc;
    return end > 0xFFFFFFFFu ? 0xFFFFFFFFu : (uint32_t)(end - 1);
}

bool masks_are(const SDL_PixelFormat *f, Uint32 r, Uint32 g, Uint32 b) {
    return f->Rmask == r && f->Gmask == g && f->Bmask == b;
}

}  // namespace

// The checks each scaler makes before drawing. A macro, so that a failed
// assertion names the scaler itself.
#define SCALER_CHECKS()                                                              \
    const unsigned dst_y = (unsigned)dst_rect->y;                                    \
    const unsigned dst_x = (unsigned)dst_rect->x;                                    \
    const Uint32 dst_w = dst_rect->w;                                                \
    [[maybe_unused]] const unsigned dst_x_max = dst_x + dst_w;                       \
    [[maybe_unused]] const unsigned dst_y_max = dst_y + dst_rect->h;                 \
    assert(dst->format->BytesPerPixel == 2);                                         \
    assert(dst->format->Rmask == 0xf800);                                            \
    assert(dst->format->Gmask == 0x07e0);                                            \
    assert(dst->format->Bmask == 0x001f);                                            \
    assert(dst_y < (unsigned)dst->h);                                                \
    assert(dst_y_max <= (unsigned)dst->h);                                           \
    assert(dst_x < (unsigned)dst->w);                                                \
    assert(dst_x_max <= (unsigned)dst->w);                                           \
    assert(((src_x) >> 16) < (unsigned)src->w);                                      \
    assert(((src_x + dst_w * src_x_inc) >> 16) <= (unsigned)src->w);                 \
    if (dst_rect->h) {                                                               \
        /* every source row is read after this one, so check the last */             \
        [[maybe_unused]] const Uint32 src_y = last_row_y(src_y_top, dst_rect->h, src_x_inc); \
        assert(((src_y) >> 16) < (unsigned)src->h);                                  \
    }

void fixed_scale_8(SDL_Surface *src, SDL_Surface *dst, Uint32 src_x, Uint32 src_y, SDL_Rect *dst_rect,
                   Uint32 zoom, Uint32 src_x_inc) {
    [[maybe_unused]] constexpr int Bpp = 1;
    assert(src->format->BytesPerPixel == Bpp);
    const Uint32 src_y_top = src_y;
    SCALER_CHECKS();
    scale_rect(Pal8{src->format->palette->colors}, src, dst, src_x, src_y_top, dst_rect, zoom, src_x_inc);
}

void fixed_scale_16(SDL_Surface *src, SDL_Surface *dst, Uint32 src_x, Uint32 src_y, SDL_Rect *dst_rect,
                    Uint32 zoom, Uint32 src_x_inc) {
    [[maybe_unused]] constexpr int Bpp = 2;
    assert(src->format->BytesPerPixel == Bpp);
    if (!masks_are(src->format, 0xF800, 0x07E0, 0x001F)) normalise_surface(src);
    const Uint32 src_y_top = src_y;
    SCALER_CHECKS();
    scale_rect(Word565{}, src, dst, src_x, src_y_top, dst_rect, zoom, src_x_inc);
}

void fixed_scale_24(SDL_Surface *src, SDL_Surface *dst, Uint32 src_x, Uint32 src_y, SDL_Rect *dst_rect,
                    Uint32 zoom, Uint32 src_x_inc) {
    [[maybe_unused]] constexpr int Bpp = 3;
    assert(src->format->BytesPerPixel == Bpp);
    if (!masks_are(src->format, 0x0000FF, 0x00FF00, 0xFF0000)) normalise_surface(src);
    const Uint32 src_y_top = src_y;
    SCALER_CHECKS();
    scale_rect(Bytes24{}, src, dst, src_x, src_y_top, dst_rect, zoom, src_x_inc);
}

void fixed_scale_32(SDL_Surface *src, SDL_Surface *dst, Uint32 src_x, Uint32 src_y, SDL_Rect *dst_rect,
                    Uint32 zoom, Uint32 src_x_inc) {
    [[maybe_unused]] constexpr int Bpp = 4;
    assert(src->format->BytesPerPixel == Bpp);
    if (!masks_are(src->format, 0x000000FF, 0x0000FF00, 0x00FF0000) || src->format->Amask != 0xFF000000)
        normalise_surface(src);
    const Uint32 src_y_top = src_y;
    SCALER_CHECKS();
    scale_rect(Bytes32{}, src, dst, src_x, src_y_top, dst_rect, zoom, src_x_inc);
}
