// Area-averaging scalers: each view pixel is the mean of the source box it
// covers, in 16.16 fixed point, computed horizontally per source row into
// channel bytes and then vertically over those rows. One algorithm, four
// pixel readers and packers (1-byte palette, 5-6-5 word, R G B bytes,
// R G B A bytes); anything else is rewritten first by normalise_surface.
// 5-6-5 channels have too few bits to be cut twice: their row averages are
// kept in quarter steps, the mean in eighth steps, and only the mean is
// rounded, so that a flat area keeps its colour at every zoom.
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
#include "scale/rgb565.h"

// Whole-word lane sums beat what GCC's vectoriser makes of them.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("no-tree-slp-vectorize", "no-tree-loop-vectorize")
#endif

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

// The bytes of the first r pixels of a word of Bpp-byte pixels.
template <int Bpp>
constexpr Word tail_mask(uint32_t r) {
    return r == 0 ? 0 : 8 * Bpp * r >= 8 * WORD_BYTES ? ~(Word)0 : ((Word)1 << (8 * Bpp * r)) - 1;
}

// Tables of the masks that keep the first r pixels of a word, r < pixels per word.
template <int Bpp>
struct Tails {
    Word m[WORD_BYTES / Bpp > 0 ? WORD_BYTES / Bpp : 1];
    constexpr Tails() : m() {
        for (int r = 0; r < WORD_BYTES / Bpp; r++) m[r] = tail_mask<Bpp>(r);
    }
};

// Pixel readers and packers. `read` gives the channels of one pixel; `run`
// gives the channel sums of n consecutive pixels times 0x10000 (the weight
// of a whole pixel), one pixel at a time. Those with LANES also sum whole
// words: a word every STEP bytes holds PPW pixels (the last one masked to
// the pixels left), and `totals` turns the lane sums into the same scaled
// run sums. `pack` turns the vertical sums of one destination pixel into
// RGB565, `placed` one channel's vertical sum into its bits of the pixel;
// WIDEN is the number of bits the row averages keep below a channel step
// (the first pass multiplies by zoom << WIDEN).
struct Pal8 {
    static constexpr int Bpp = 1, N = 3;
    static constexpr bool LANES = false, CARRY = false;
    static constexpr int WIDEN = 0, DROP[3] = {3, 2, 3}, PLACE[3] = {11, 5, 0};
    const SDL_Color *colors;
    [[gnu::always_inline]] void read(const uint8_t *p, uint32_t *c) const {
        const SDL_Color &e = colors[p[0]];
        c[0] = e.r, c[1] = e.g, c[2] = e.b;
    }
    [[gnu::always_inline]] void run(const uint8_t *p, uint32_t n, uint32_t *s) const {
        uint32_t r = 0, g = 0, b = 0;
        for (uint32_t k = 0; k < n; k++) {
            const SDL_Color &e = colors[p[k]];
            r += e.r, g += e.g, b += e.b;
        }
        s[0] = r << 16, s[1] = g << 16, s[2] = b << 16;
    }
    uint16_t pack(const uint32_t *acc, uint32_t zoom) const {
        return pack565(hi32(zoom, acc[0]) & 0xFF, hi32(zoom, acc[1]) & 0xFF, hi32(zoom, acc[2]) & 0xFF);
    }
    static uint32_t placed(uint32_t zoom, uint32_t acc, int c) {
        return ((hi32(zoom, acc) & 0xFF) >> DROP[c]) << PLACE[c];
    }
};

// A 5-6-5 channel's mean in eighth steps (below 512), rounded to whole
// steps and put in its place; a load in place of an add and two shifts.
// The rounding adds half a step and one eighth more: what the two
// truncating passes lose on average (half a quarter step, then half an
// eighth), less the half eighth that rounding whole eighths gives back.
struct Parts565 {
    uint16_t p[3][512];
    constexpr Parts565() : p() {
        for (uint32_t v = 0; v < 512; v++) {
            const uint32_t whole = (v + 5) >> 3;
            p[0][v] = (uint16_t)(whole << 11), p[1][v] = (uint16_t)(whole << 5), p[2][v] = (uint16_t)whole;
        }
    }
};
constexpr Parts565 PARTS_565{};

struct Word565 {
    static constexpr int Bpp = 2, N = 3, PPW = WORD_BYTES / 2, STEP = WORD_BYTES;
    static constexpr bool LANES = true, CARRY = true;  // reading a pixel takes five steps
    // The row averages keep two more bits (quarter steps, 0-124 and 0-252),
    // so that the first pass loses at most a quarter step.
    static constexpr int WIDEN = 2;
    [[gnu::always_inline]] void read(const uint8_t *p, uint32_t *c) const {
        uint32_t w = load16(p);
        c[0] = w >> 11, c[1] = (w & 0x07E0) >> 5, c[2] = w & 0x001F;
    }
    [[gnu::always_inline]] void run(const uint8_t *p, uint32_t n, uint32_t *s) const {
        uint32_t r = 0, g = 0, b = 0;
        for (uint32_t k = 0; k < n; k++) {
            uint32_t w = load16(p + 2 * k);
            r += w >> 11, g += (w & 0x07E0) >> 5, b += w & 0x001F;
        }
        s[0] = r << 16, s[1] = g << 16, s[2] = b << 16;
    }
    // With 64-bit words green comes from the plain sum of the words less
    // red and blue: its top lane still fits (26 words * 63 < 2^11), and the
    // bits of red lost above the word cancel in the difference.
    static constexpr bool PLAIN = WORD_BYTES == 8;
    struct Lanes {
        Word r = 0, g = 0, b = 0;  // with PLAIN, g is the plain sum
        [[gnu::always_inline]] void add(Word w) {
            r += (w >> 11) & lanes(0x001F001F);
            g += PLAIN ? w : (w >> 5) & lanes(0x003F003F);
            b += w & lanes(0x001F001F);
        }
    };
    static uint32_t lane_total16(Word v) {  // the sum of the 16-bit lanes, times 0x10000
        if (WORD_BYTES == 8) {
            // One multiplication sums the lanes; the empty asm hides the
            // constant, which the compiler would spread into six shifts and adds.
            uint64_t ones = 0x0001000100010001ull;
            __asm__("" : "+r"(ones));
            return (uint32_t)(((uint64_t)v * ones) >> 32) & 0xFFFF0000;
        }
        return (uint32_t)(v + (v >> 16)) << 16;
    }
    [[gnu::always_inline]] static void totals(const Lanes &l, uint32_t *s) {
        const Word g = PLAIN ? (l.g - l.b - (l.r << 11)) >> 5 : l.g;
        s[0] = lane_total16(l.r), s[1] = lane_total16(g), s[2] = lane_total16(l.b);
    }
    // The mean of a box is taken in eighth steps and rounded by table.
    static uint32_t placed(uint32_t zoom, uint32_t acc, int c) { return PARTS_565.p[c][hi32(zoom << 1, acc)]; }
    uint16_t pack(const uint32_t *acc, uint32_t zoom) const {
        return (uint16_t)(placed(zoom, acc[0], 0) | placed(zoom, acc[1], 1) | placed(zoom, acc[2], 2));
    }
};

struct Bytes24 {
    static constexpr int Bpp = 3, N = 3, PPW = WORD_BYTES / 3, STEP = 3 * PPW;
    static constexpr bool LANES = true, CARRY = false;
    static constexpr int WIDEN = 0, DROP[3] = {3, 2, 3}, PLACE[3] = {11, 5, 0};
    [[gnu::always_inline]] void read(const uint8_t *p, uint32_t *c) const { c[0] = p[0], c[1] = p[1], c[2] = p[2]; }
    [[gnu::always_inline]] void run(const uint8_t *p, uint32_t n, uint32_t *s) const {
        uint32_t r = 0, g = 0, b = 0;
        for (uint32_t k = 0; k < n; k++, p += 3) r += p[0], g += p[1], b += p[2];
        s[0] = r << 16, s[1] = g << 16, s[2] = b << 16;
    }
    // even: the even bytes of each word in lanes; all: the words themselves,
    // whose difference from even is the odd bytes, shifted up by 8 (the top
    // lane, beyond the pixels, may lose bits).
    struct Lanes {
        Word even = 0, all = 0;
        [[gnu::always_inline]] void add(Word w) { even += w & EVEN_BYTES, all += w; }
    };
    [[gnu::always_inline]] static void totals(const Lanes &l, uint32_t *s) {
        const Word odd = (l.all - l.even) >> 8;
        if (PPW == 1) {  // even: R, B; odd: G
            s[0] = (uint32_t)l.even << 16, s[1] = (uint32_t)odd << 16, s[2] = (uint32_t)l.even & 0xFFFF0000;
        } else {  // pixel pairs; even: R0 B0 G1, odd: G0 R1 B1
            const uint32_t rb = (uint32_t)(l.even + (odd >> 16));
            s[0] = rb << 16, s[2] = rb & 0xFFFF0000;
            s[1] = (uint32_t)(odd + (l.even >> HALF_BITS)) << 16;
        }
    }
    uint16_t pack(const uint32_t *acc, uint32_t zoom) const {
        return pack565(hi32(zoom, acc[0]) & 0xFF, hi32(zoom, acc[1]) & 0xFF, hi32(zoom, acc[2]) & 0xFF);
    }
    static uint32_t placed(uint32_t zoom, uint32_t acc, int c) {
        return ((hi32(zoom, acc) & 0xFF) >> DROP[c]) << PLACE[c];
    }
};

struct Bytes32 {
    static constexpr int Bpp = 4, N = 4, PPW = WORD_BYTES / 4, STEP = WORD_BYTES;
    static constexpr bool LANES = true, CARRY = false;
    static constexpr int WIDEN = 0;
    [[gnu::always_inline]] void read(const uint8_t *p, uint32_t *c) const { c[0] = p[0], c[1] = p[1], c[2] = p[2], c[3] = p[3]; }
    [[gnu::always_inline]] void run(const uint8_t *p, uint32_t n, uint32_t *s) const {
        uint32_t r = 0, g = 0, b = 0, a = 0;
        for (uint32_t k = 0; k < n; k++, p += 4) r += p[0], g += p[1], b += p[2], a += p[3];
        s[0] = r << 16, s[1] = g << 16, s[2] = b << 16, s[3] = a << 16;
    }
    // even: R B (R B) in lanes; high: the words shifted down a byte, whose
    // difference from even (less its lowest lane, shifted alike) is G A (G A).
    struct Lanes {
        Word even = 0, high = 0;
        [[gnu::always_inline]] void add(Word w) { even += w & EVEN_BYTES, high += w >> 8; }
    };
    [[gnu::always_inline]] static void totals(const Lanes &l, uint32_t *s) {
        Word even = l.even, odd = l.high - ((l.even & ~(Word)0xFFFF) >> 8);
        if (PPW > 1) even += even >> HALF_BITS, odd += odd >> HALF_BITS;
        s[0] = (uint32_t)even << 16, s[1] = (uint32_t)odd << 16;
        s[2] = (uint32_t)even & 0xFFFF0000, s[3] = (uint32_t)odd & 0xFFFF0000;
    }
    // The colour is weighted by the mean alpha: the picture over black.
    uint16_t pack(const uint32_t *acc, uint32_t zoom) const {
        uint32_t a = hi32(zoom, acc[3]) & 0xFF;
        uint32_t f = a * 257 + (a == 255);  // floor(a * 0x10000 / 255)
        uint32_t m = (uint32_t)(((uint64_t)zoom * f) >> 16);
        return pack565(hi32(m, acc[0]) & 0xFF, hi32(m, acc[1]) & 0xFF, hi32(m, acc[2]) & 0xFF);
    }
};

// Bytes that the word readers may read past the last pixel they use.
constexpr int READ_SLACK = 3 * WORD_BYTES;

// Adds `q` words from each of R rows (off bytes apart), a word every
// `step` bytes, into the lane sums l. Unrolled through a jump so that a
// typical box has no loop at all, and one jump serves every row.
template <int step, int R, class L>
[[gnu::always_inline]] inline void add_words(const uint8_t *p, ptrdiff_t off, uint32_t q, L (&l)[R]) {
#define GB_ADD(k) \
    _Pragma("GCC unroll 2") for (int r_ = 0; r_ < R; r_++) l[r_].add(load_word(p + r_ * off + (k) * step))
    while (q > 8) {
        for (int k = 0; k < 8; k++) GB_ADD(k);
        p += 8 * step;
        q -= 8;
    }
    switch (q) {
    case 8: GB_ADD(7); [[fallthrough]];
    case 7: GB_ADD(6); [[fallthrough]];
    case 6: GB_ADD(5); [[fallthrough]];
    case 5: GB_ADD(4); [[fallthrough]];
    case 4: GB_ADD(3); [[fallthrough]];
    case 3: GB_ADD(2); [[fallthrough]];
    case 2: GB_ADD(1); [[fallthrough]];
    case 1: GB_ADD(0); [[fallthrough]];
    default: break;
    }
#undef GB_ADD
}

// The scaled run sums of n pixels from each of R rows; Fast reads words,
// which may reach up to READ_SLACK bytes past the run.
template <class Px, bool Fast, int R>
[[gnu::always_inline]] inline void runs(const Px &px, const uint8_t *p, ptrdiff_t off, uint32_t n,
                                        uint32_t (&s)[R][Px::N]) {
    if constexpr (Fast && Px::LANES) {
        typename Px::Lanes l[R];
        add_words<Px::STEP, R>(p, off, n / Px::PPW, l);
        if constexpr (Px::PPW > 1) {
            static constexpr Tails<Px::Bpp> tails{};
            const Word m = tails.m[n % Px::PPW];
            const uint8_t *t = p + (n / Px::PPW) * Px::STEP;
#pragma GCC unroll 2
            for (int r = 0; r < R; r++) l[r].add(load_word(t + r * off) & m);
        }
#pragma GCC unroll 2
        for (int r = 0; r < R; r++) Px::totals(l[r], s[r]);
    } else {
#pragma GCC unroll 2
        for (int r = 0; r < R; r++) px.run(p + r * off, n, s[r]);
    }
}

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

// Whole source rows may be read with words from `row` on.
inline bool has_slack(const Piece &pc, const uint8_t *row) {
    return (size_t)(pc.end - row) >= pc.span + READ_SLACK;
}

// A narrow piece (a pan strip) jumps from row to row too fast for the
// hardware to fetch ahead; ask for the rows after `row` now.
inline void prefetch_rows(const Piece &pc, const uint8_t *row, int rows) {
    if (pc.span > PREFETCH_SPAN) return;
    for (int r = 1; r <= rows; r++) {
        const uint8_t *next = row + r * pc.pitch;
        if ((size_t)(pc.end - row) <= (size_t)r * pc.pitch + pc.span) return;
        for (uint32_t k = 0; k < pc.span; k += 64) __builtin_prefetch(next + k);
    }
}

// One horizontal pass over R (1 or 2) consecutive source rows from `row`,
// whose averages go into the destination row being built:
// acc (= with set, else +=) w0 * average0 (+ w1 * average1), and with
// keeps the last row's averages also into keep, for the next destination
// row that shares that source row.
struct Pass {
    const uint8_t *row;
    uint32_t w0, w1;
    uint32_t *acc;
    uint8_t *keep;
    bool set, keeps;
};

// cols[i]: the number of source pixels from box i's first to box i+1's
// first in the high half, the fraction of box i+1's first pixel left of
// its edge in the low half. A box's sum first*p[a] + 0x10000*(whole
// pixels) + rest*p[b] is taken as 0x10000*(p[a] + whole pixels)
// - frac(x_i)*p[a] + frac(x_i+1)*p[b], modulo 2^32, so that the product at
// a seam serves both boxes. Each average is below 256 (the weights of a
// box add up to src_x_inc and zoom * src_x_inc <= 2^32, and widened ones
// come from channels of at most 6 bits), so it needs no mask before use.
template <class Px, bool Fast, bool Set, bool Keep, int R>
void scale_rows(const Px &px, const Piece &pc, const uint32_t *cols, const Pass &ps) {
    constexpr int N = Px::N;
    const ptrdiff_t off = pc.pitch;
    const uint32_t zoom = pc.zoom, w0 = ps.w0, w1 = ps.w1;
    const uint8_t *p = ps.row;
    uint32_t xf = pc.xf;
    uint32_t *acc = ps.acc;
    uint8_t *keep = ps.keep;
    // With Px::CARRY the seam products are carried from the box before
    // (seam[r][c] = xf * p[a]); otherwise they are taken again, which
    // keeps fewer values live across the loop where reading is cheap.
    uint32_t seam[R][N];
    if constexpr (Px::CARRY) {
#pragma GCC unroll 2
        for (int r = 0; r < R; r++) {
            uint32_t pa[N];
            px.read(p + r * off, pa);
#pragma GCC unroll 4
            for (int c = 0; c < N; c++) seam[r][c] = xf * pa[c];
        }
    }
    for (int i = 0; i < pc.w; i++, acc += N, keep += N) {
        const uint32_t n = cols[i] >> 16, fe = cols[i] & 0xFFFF;
        uint32_t run[R][N], v[R][N];
        runs<Px, Fast, R>(px, p, off, n, run);
        const uint8_t *first = p;
        p += n * Px::Bpp;
#pragma GCC unroll 2
        for (int r = 0; r < R; r++) {
            uint32_t pa[N], pb[N];
            if constexpr (!Px::CARRY) px.read(first + r * off, pa);
            if (Fast || fe) {
                px.read(p + r * off, pb);  // with fe 0 only where it may be read
            } else {
#pragma GCC unroll 4
                for (int c = 0; c < N; c++) pb[c] = 0;
            }
#pragma GCC unroll 4
            for (int c = 0; c < N; c++) {
                const uint32_t sb = fe * pb[c];
                if constexpr (Px::CARRY) {
                    v[r][c] = hi32(zoom << Px::WIDEN, run[r][c] - seam[r][c] + sb);
                    seam[r][c] = sb;
                } else {
                    v[r][c] = hi32(zoom << Px::WIDEN, run[r][c] - xf * pa[c] + sb);
                }
            }
        }
        xf = fe;
#pragma GCC unroll 4
        for (int c = 0; c < N; c++) {
            uint32_t a = w0 * v[0][c];
            if (R == 2) a += w1 * v[R - 1][c];
            acc[c] = Set ? a : acc[c] + a;
            if (Keep) keep[c] = (uint8_t)v[R - 1][c];
        }
    }
}

template <class Px, int R, bool Set, bool Keep>
void pass_rows(const Px &px, const Piece &pc, const uint32_t *cols, const Pass &ps) {
    if (has_slack(pc, ps.row + (R - 1) * pc.pitch)) {
        scale_rows<Px, true, Set, Keep, R>(px, pc, cols, ps);
    } else {
        scale_rows<Px, false, Set, Keep, R>(px, pc, cols, ps);
    }
}

template <class Px, int R>
void pass_rows(const Px &px, const Piece &pc, const uint32_t *cols, const Pass &ps) {
    prefetch_rows(pc, ps.row + (R - 1) * pc.pitch, R);
    if (ps.set) {
        ps.keeps ? pass_rows<Px, R, true, true>(px, pc, cols, ps) : pass_rows<Px, R, true, false>(px, pc, cols, ps);
    } else {
        ps.keeps ? pass_rows<Px, R, false, true>(px, pc, cols, ps) : pass_rows<Px, R, false, false>(px, pc, cols, ps);
    }
}

// Zooming out (src_x_inc >= 0x10000): every destination row takes its
// source rows two at a time, sharing the column table and the sums; a
// source row that two destination rows share is averaged once and kept.
template <class Px>
void scale_piece_down(const Px &px, const Piece &pc) {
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
    uint32_t y = pc.y;
    uint8_t *out = pc.out;
    for (int d = 0; d < pc.h; d++, out += pc.out_pitch) {
        const uint32_t ye = y + pc.inc;
        const uint32_t a = y >> 16, b = ye >> 16, fa = y & 0xFFFF, fb = ye & 0xFFFF;
        // rows a .. last; a's weight as below, b's fb, the others whole
        const uint32_t last = fb ? b : b - 1;
        auto weight = [&](uint32_t r) { return (r == b ? fb : 0x10000) - (r == a ? fa : 0); };
        uint32_t r = a;
        bool set = true;
        if (have && kept == a) {
            const uint32_t wa = weight(a);
            for (int k = 0; k < k_max; k++) acc[k] = wa * row_buf[k];
            r++, set = false;
        }
        for (; r + 1 <= last; r += 2, set = false)
            pass_rows<Px, 2>(px, pc, cols,
                             {pc.col + r * pc.pitch, weight(r), weight(r + 1), acc, row_buf, set, fb && r + 1 == last});
        if (r == last) pass_rows<Px, 1>(px, pc, cols, {pc.col + r * pc.pitch, weight(r), 0, acc, row_buf, set, fb != 0});
        have = fb != 0, kept = last;
        for (int i = 0; i < pc.w; i++) {
            uint16_t v = px.pack(acc + i * N, pc.zoom);
            memcpy(out + 2 * i, &v, 2);
        }
        y = ye;
    }
}

// Zooming in (src_x_inc < 0x10000) a box lies inside one source pixel or
// straddles two, and inside one source row or straddles two. wts[i]: the
// part of box i in its first pixel in the low half, in the next pixel in
// the high half; offs[i]: the first pixel's byte offset.
struct UpColumns {
    uint32_t wts[SCALE_CHUNK];
    uint16_t offs[SCALE_CHUNK];
};

// The horizontal averages of one source row, into out.
template <class Px, bool Fast>
void up_row(const Px &px, const Piece &pc, const UpColumns &cols, const uint8_t *row, uint8_t *out) {
    constexpr int N = Px::N;
    const int w = pc.w;
    const uint32_t zoom = pc.zoom;
    for (int i = 0; i < w; i++, out += N) {
        const uint8_t *q = row + cols.offs[i];
        const uint32_t first = cols.wts[i] & 0xFFFF, rest = cols.wts[i] >> 16;
        uint32_t pa[N], pb[N];
        px.read(q, pa);
        if (Fast || rest) {
            px.read(q + Px::Bpp, pb);  // with rest 0 only where it may be read
        } else {
#pragma GCC unroll 4
            for (int c = 0; c < N; c++) pb[c] = 0;
        }
#pragma GCC unroll 4
        for (int c = 0; c < N; c++) out[c] = (uint8_t)hi32(zoom << Px::WIDEN, first * pa[c] + rest * pb[c]);
    }
}

template <class Px>
void scale_piece_up(const Px &px, const Piece &pc) {
    constexpr int N = Px::N;
    UpColumns cols;
    uint32_t x = pc.xf;
    for (int i = 0; i < pc.w; i++) {
        const uint32_t xe = x + pc.inc;
        const bool inside = (xe >> 16) == (x >> 16);
        const uint32_t first = inside ? pc.inc : 0x10000 - (x & 0xFFFF), rest = inside ? 0 : xe & 0xFFFF;
        cols.wts[i] = first | rest << 16;
        cols.offs[i] = (uint16_t)((x >> 16) * Px::Bpp);
        x = xe;
    }

    // The horizontal averages of the last two source rows read.
    constexpr uint32_t NONE = 0xFFFFFFFF;
    uint8_t rows[2][SCALE_CHUNK * N];
    uint32_t tag[2] = {NONE, NONE};
    auto get = [&](uint32_t r, uint32_t other) -> const uint8_t * {
        if (tag[0] == r) return rows[0];
        if (tag[1] == r) return rows[1];
        const int s = tag[0] == other ? 1 : 0;
        const uint8_t *row = pc.col + r * pc.pitch;
        if (has_slack(pc, row)) {
            up_row<Px, true>(px, pc, cols, row, rows[s]);
        } else {
            up_row<Px, false>(px, pc, cols, row, rows[s]);
        }
        tag[s] = r;
        return rows[s];
    };

    // A box inside one source row has the weight src_x_inc there, so each
    // channel's part of the pixel is a function of the row's average alone.
    uint16_t part[3][256];
    if constexpr (N == 3) {
        for (uint32_t v = 0; v < 256; v++)
            for (int c = 0; c < 3; c++) part[c][v] = (uint16_t)Px::placed(pc.zoom, pc.inc * v, c);
    }

    uint32_t y = pc.y;
    uint8_t *out = pc.out;
    for (int d = 0; d < pc.h; d++, out += pc.out_pitch, y += pc.inc) {
        const uint32_t ye = y + pc.inc;
        const uint32_t a = y >> 16, b = ye >> 16, fb = ye & 0xFFFF;
        if (a == b || fb == 0) {
            const uint8_t *ra = get(a, NONE);
            for (int i = 0; i < pc.w; i++, ra += N) {
                uint16_t v;
                if constexpr (N == 3) {
                    v = (uint16_t)(part[0][ra[0]] | part[1][ra[1]] | part[2][ra[2]]);
                } else {
                    uint32_t acc[N];
                    for (int c = 0; c < N; c++) acc[c] = pc.inc * ra[c];
                    v = px.pack(acc, pc.zoom);
                }
                memcpy(out + 2 * i, &v, 2);
            }
        } else {
            const uint8_t *ra = get(a, b), *rb = get(b, a);
            const uint32_t wa = 0x10000 - (y & 0xFFFF), wb = fb;
            for (int i = 0; i < pc.w; i++, ra += N, rb += N) {
                uint32_t acc[N];
#pragma GCC unroll 4
                for (int c = 0; c < N; c++) acc[c] = wa * ra[c] + wb * rb[c];
                const uint16_t v = px.pack(acc, pc.zoom);
                memcpy(out + 2 * i, &v, 2);
            }
        }
    }
}

template <class Px>
void scale_piece(const Px &px, const Piece &pc) {
    if (pc.inc < 0x10000) {
        scale_piece_up(px, pc);
    } else {
        scale_piece_down(px, pc);
    }
}

// A scaler's call: its arguments, as the four scalers take them.
struct Call {
    SDL_Surface *src, *dst;
    uint32_t src_x, src_y;
    const SDL_Rect *r;
    uint32_t zoom, inc;
};

template <class Px>
void scale_rect(const Px &px, const Call &call) {
    const SDL_Surface *src = call.src, *dst = call.dst;
    const SDL_Rect *r = call.r;
    const uint32_t inc = call.inc;
    if (r->w == 0 || r->h == 0) return;
    Piece pc;
    pc.end = (const uint8_t *)src->pixels + (size_t)(src->h - 1) * src->pitch + (size_t)src->w * Px::Bpp;
    pc.pitch = src->pitch;
    pc.y = call.src_y;
    pc.out_pitch = dst->pitch;
    pc.h = r->h;
    pc.zoom = call.zoom, pc.inc = inc;
    for (int c0 = 0; c0 < r->w; c0 += SCALE_CHUNK) {
        uint32_t x = call.src_x + (uint32_t)c0 * inc;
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

// 5-6-5 at 100% from a whole pixel: each box is one pixel, its own mean.
void copy_rows(const SDL_Surface *src, SDL_Surface *dst, uint32_t x, uint32_t y, const SDL_Rect &r) {
    for (int i = 0; i < r.h; i++)
        memcpy((uint8_t *)dst->pixels + (size_t)(r.y + i) * dst->pitch + (size_t)r.x * 2,
               (const uint8_t *)src->pixels + (size_t)(y + i) * src->pitch + (size_t)x * 2, (size_t)r.w * 2);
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
    scale_rect(Pal8{src->format->palette->colors}, {src, dst, src_x, src_y_top, dst_rect, zoom, src_x_inc});
}

void fixed_scale_16(SDL_Surface *src, SDL_Surface *dst, Uint32 src_x, Uint32 src_y, SDL_Rect *dst_rect,
                    Uint32 zoom, Uint32 src_x_inc) {
    [[maybe_unused]] constexpr int Bpp = 2;
    assert(src->format->BytesPerPixel == Bpp);
    if (!is_rgb565(src->format)) normalise_surface(src);
    const Uint32 src_y_top = src_y;
    SCALER_CHECKS();
    if (src_x_inc == 0x10000 && !((src_x | src_y_top) & 0xFFFF)) {
        copy_rows(src, dst, src_x >> 16, src_y_top >> 16, *dst_rect);
        return;
    }
    scale_rect(Word565{}, {src, dst, src_x, src_y_top, dst_rect, zoom, src_x_inc});
}

void fixed_scale_24(SDL_Surface *src, SDL_Surface *dst, Uint32 src_x, Uint32 src_y, SDL_Rect *dst_rect,
                    Uint32 zoom, Uint32 src_x_inc) {
    [[maybe_unused]] constexpr int Bpp = 3;
    assert(src->format->BytesPerPixel == Bpp);
    if (!masks_are(src->format, 0x0000FF, 0x00FF00, 0xFF0000)) normalise_surface(src);
    const Uint32 src_y_top = src_y;
    SCALER_CHECKS();
    scale_rect(Bytes24{}, {src, dst, src_x, src_y_top, dst_rect, zoom, src_x_inc});
}

void fixed_scale_32(SDL_Surface *src, SDL_Surface *dst, Uint32 src_x, Uint32 src_y, SDL_Rect *dst_rect,
                    Uint32 zoom, Uint32 src_x_inc) {
    [[maybe_unused]] constexpr int Bpp = 4;
    assert(src->format->BytesPerPixel == Bpp);
    if (!masks_are(src->format, 0x000000FF, 0x0000FF00, 0x00FF0000) || src->format->Amask != 0xFF000000)
        normalise_surface(src);
    const Uint32 src_y_top = src_y;
    SCALER_CHECKS();
    scale_rect(Bytes32{}, {src, dst, src_x, src_y_top, dst_rect, zoom, src_x_inc});
}
