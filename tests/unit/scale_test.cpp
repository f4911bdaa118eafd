// The box-filter scalers, held bit for bit against the plain reference
// scaler in scale_reference.h, plus the values that show the truncations, and
// the 5-6-5 path held to the true area-weighted mean of each box.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "scale/normalise.h"
#include "scale/scale.h"
#include "unit/scale_reference.h"

using ref::Surf;

namespace {

// Runs the scalers, picked from a table by bytes per pixel, into 5-6-5 views and compares the
// bytes with what ref::scale makes of the same picture. Small cases with known values come first,
// then random pictures, zooms and spans from make_picture, random_zoom and random_span, then
// measure, which holds the 5-6-5 output to the exact box mean, and last the assertions. A scaler
// rewrites a source of another layout in place, so the reference gets its own canonical copy. The
// generators have fixed seeds, so a failure repeats.
std::unique_ptr<Surf> view(int w, int h, int pitch = 0) { return ref::canonical(w, h, 2, pitch); }

// Fills a surface with a value that no scaler writes by accident.
void fill(Surf &s, uint8_t v) { std::fill(s.mem.begin(), s.mem.end(), v); }

// The source depth picks the scaler, so a caller cannot mismatch them here; the death tests index
// the table directly to do so. r is a by-value copy, which lets callers pass a braced rectangle.
void scale(Surf &src, Surf &dst, Uint32 sx, Uint32 sy, SDL_Rect r, Uint32 zoom, Uint32 inc) {
    scalers[src.f.BytesPerPixel](&src.s, &dst.s, sx, sy, &r, zoom, inc);
}

// put writes only the low bpp bytes of v, so one value such as 0xFFFFFFFF serves every depth.
std::unique_ptr<Surf> uniform(int w, int h, int bpp, uint32_t v) {
    auto s = ref::canonical(w, h, bpp);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) s->put(x, y, v);
    return s;
}

}  // namespace

TEST(Scale, OneToOneCutsEachPixelTo565) {
    // Channels are cut, not rounded: 0x1E140A holds R 10, G 20, B 30, which become 1, 5 and 3,
    // packed as 0x08A3.
    struct {
        uint32_t rgb;  // bytes R, G, B as a little-endian value
        uint16_t want;
    } cases[] = {{0xFFFFFF, 0xFFFF}, {0x1E140A, 0x08A3}, {0x326480, 0x8326}, {0x3264C8, 0xCB26}};
    for (auto c : cases) {
        auto src = uniform(3, 2, 3, c.rgb);
        auto dst = view(3, 2);
        scale(*src, *dst, 0, 0, {0, 0, 3, 2}, 0x10000, 0x10000);
        for (int y = 0; y < 2; y++)
            for (int x = 0; x < 3; x++) EXPECT_EQ(dst->get(x, y), c.want) << std::hex << c.rgb;
    }
}

// Each row averages 255 and 0 to 127.5, cut to 127, and the mean of the two rows stays 127. Cut
// again to 15, 31 and 15 that is 0x7BEF.
TEST(Scale, HalfSizeAveragesATwoByTwoBox) {
    auto src = ref::canonical(2, 2, 3);
    src->put(0, 0, 0xFFFFFF);
    src->put(1, 1, 0xFFFFFF);
    auto dst = view(1, 1);
    scale(*src, *dst, 0, 0, {0, 0, 1, 1}, 0x8000, 0x20000);
    EXPECT_EQ(dst->get(0, 0), 0x7BEFu);
}

// The step 0xAAAA is rounded down, so each average falls just short and is cut. In three bytes 255
// drops to 254, then 253, which still packs as full white. In two bytes green goes from 252 to 251
// quarters and then 501 eighths, and (501 + 5) >> 3 is 63 again.
TEST(Scale, OneAndAHalfTimesKeepsWhiteInTwoAndThreeBytes) {
    auto dst = view(30, 30);
    auto w16 = uniform(20, 20, 2, 0xFFFF);
    scale(*w16, *dst, 0, 0, {0, 0, 30, 30}, 0x18000, 0xAAAA);
    for (int y = 0; y < 30; y++)
        for (int x = 0; x < 30; x++) ASSERT_EQ(dst->get(x, y), 0xFFFFu) << x << "," << y;
    auto w24 = uniform(20, 20, 3, 0xFFFFFF);
    scale(*w24, *dst, 0, 0, {0, 0, 30, 30}, 0x18000, 0xAAAA);
    for (int y = 0; y < 30; y++)
        for (int x = 0; x < 30; x++) ASSERT_EQ(dst->get(x, y), 0xFFFFu) << x << "," << y;
}

// Four steps of 0x4000 fill one source pixel exactly, so no box straddles two pixels. 0x40000 *
// 0x4000 is exactly 2^32, so nothing is lost to truncation and the colours must equal those at
// 1:1.
TEST(Scale, FourTimesMakesBlocksWithoutBlending) {
    auto src = ref::canonical(5, 4, 3);
    std::mt19937 rng(7);
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 5; x++) src->put(x, y, rng() & 0xFFFFFF);
    auto one = view(5, 4);
    scale(*src, *one, 0, 0, {0, 0, 5, 4}, 0x10000, 0x10000);
    auto four = view(20, 16);
    scale(*src, *four, 0, 0, {0, 0, 20, 16}, 0x40000, 0x4000);
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 20; x++) ASSERT_EQ(four->get(x, y), one->get(x / 4, y / 4)) << x << "," << y;
}

TEST(Scale, AlphaLaysThePictureOverBlack) {
    // The alpha is the top byte of the value. At 0x80 white comes to 127 a channel, hence 0x7BEF;
    // at 0 the colour no longer matters; at 0xFF the result is the plain cut of R 200, G 100, B
    // 50.
    struct {
        uint32_t rgba;
        uint16_t want;
    } cases[] = {{0xFFFFFFFF, 0xFFFF}, {0x80FFFFFF, 0x7BEF}, {0x00FFFFFF, 0x0000}, {0xFF3264C8, 0xCB26}};
    for (auto c : cases) {
        auto src = uniform(2, 2, 4, c.rgba);
        auto dst = view(2, 2);
        scale(*src, *dst, 0, 0, {0, 0, 2, 2}, 0x10000, 0x10000);
        EXPECT_EQ(dst->get(1, 1), c.want) << std::hex << c.rgba;
    }
}

// The fourth byte is 0 here, so a scaler that took it for alpha would produce black. The layout is
// not canonical either, so the red and blue bytes must be exchanged on the way.
TEST(Scale, FourBytesWithoutAnAlphaChannelAreOpaque) {
    Surf src(2, 2, 4, 0x00FF0000, 0x0000FF00, 0x000000FF, 0);  // B G R, a byte of nothing
    for (int k = 0; k < 4; k++) src.put(k % 2, k / 2, 0x003264C8);
    auto dst = view(2, 2);
    scale(src, *dst, 0, 0, {0, 0, 2, 2}, 0x10000, 0x10000);
    EXPECT_EQ(dst->get(1, 1), 0x3339u);  // (50, 100, 200) as it is, not black
}

TEST(Scale, EveryAlphaAndEvery565WordMatchTheReference) {
    // All 256 alphas of a grey ramp, and all 65536 words at 1:1 (which keep
    // their value) and at 0.8.
    auto a = ref::canonical(256, 2, 4);
    // Row 0 pairs each alpha with a changing colour, row 1 the opposite alpha with white. The
    // output is one row high, so at 1:1 only row 0 is read, while the boxes of the two smaller
    // zooms reach into row 1 and mix alphas.
    for (int x = 0; x < 256; x++) {
        a->put(x, 0, (uint32_t)x << 24 | (x * 0x010101u ^ 0x5A3C96u));
        a->put(x, 1, (uint32_t)(255 - x) << 24 | 0xFFFFFF);
    }
    for (uint32_t zoom : {0x10000u, 0xCCCCu, 0x8000u}) {
        // The number of whole boxes that fit in 256 pixels: 256, 204 and 128 for the three zooms.
        // The rest of each view is left untouched in both pictures.
        uint32_t w = (uint32_t)(256ull * zoom >> 16);
        auto got = view(256, 1), want = view(256, 1);
        scale(*a, *got, 0, 0, {0, 0, (Uint16)w, 1}, zoom, ref::inv(zoom));
        SDL_Rect r{0, 0, (Uint16)w, 1};
        ref::scale(&a->s, &want->s, 0, 0, &r, zoom, ref::inv(zoom));
        EXPECT_EQ(got->mem, want->mem) << std::hex << zoom;
    }
    auto words = ref::canonical(256, 256, 2);
    for (int y = 0; y < 256; y++)
        for (int x = 0; x < 256; x++) words->put(x, y, y << 8 | x);
    auto got = view(256, 256);
    scale(*words, *got, 0, 0, {0, 0, 256, 256}, 0x10000, 0x10000);
    // Each pixel's word equals its position, so the output must repeat the source byte for byte.
    EXPECT_EQ(got->mem, words->mem);
    auto want = view(204, 204);
    auto got8 = view(204, 204);
    SDL_Rect r{0, 0, 204, 204};
    scale(*words, *got8, 0, 0, r, 0xCCCC, ref::inv(0xCCCC));
    ref::scale(&words->s, &want->s, 0, 0, &r, 0xCCCC, ref::inv(0xCCCC));
    EXPECT_EQ(got8->mem, want->mem);
}

// A zero width and a zero height are tried separately, since each ends a different loop. The
// rectangle's corner lies inside the view, so a stray write would change the 0xA5 pattern.
TEST(Scale, EmptyRectanglesWriteNothing) {
    for (int bpp = 1; bpp <= 4; bpp++) {
        auto src = uniform(8, 8, bpp, 0xFFFFFFFF);
        auto dst = view(8, 8);
        fill(*dst, 0xA5);
        auto before = dst->mem;
        scale(*src, *dst, 0, 0, {2, 3, 0, 4}, 0x10000, 0x10000);
        scale(*src, *dst, 0, 0, {2, 3, 4, 0}, 0x10000, 0x10000);
        EXPECT_EQ(dst->mem, before) << bpp;
    }
}

TEST(Scale, PositionCountsFromTheRectanglesFirstColumn) {
    // The last columns of a palette picture 65535 wide, at 1:1 and at the
    // smallest zoom, where a position counted from column 0 would overflow.
    Surf src(65535, 101, 1, 0, 0, 0, 0, 65535);
    std::mt19937 rng(5);
    for (auto &b : src.mem) b = (uint8_t)rng();
    for (auto &c : src.colors) c = {(uint8_t)rng(), (uint8_t)rng(), (uint8_t)rng(), 0};
    auto one = view(4, 1);
    // Starts at column 65531 in row 1, so the four pixels read end exactly at the picture's right
    // edge.
    scale(src, *one, (65535u - 4) << 16, 0x10000, {0, 0, 4, 1}, 0x10000, 0x10000);
    for (int x = 0; x < 4; x++) {
        const SDL_Color &c = src.colors[*src.at(65531 + x, 1)];
        EXPECT_EQ(one->get(x, 0), (uint32_t)(((c.r >> 3) << 11) | ((c.g >> 2) << 5) | (c.b >> 3)));
    }
    const uint32_t inc = ref::inv(655);
    // Places three boxes so that the last ends 77/65536 of a pixel before the right edge, with a
    // start that falls inside a pixel.
    const uint32_t sx = (65535u << 16) - 3 * inc - 77;
    auto got = view(3, 1), want = view(3, 1);
    SDL_Rect r{0, 0, 3, 1};
    scale(src, *got, sx, 0, r, 655, inc);
    ref::scale(&src.s, &want->s, sx, 0, &r, 655, inc);
    EXPECT_EQ(got->mem, want->mem);
}

TEST(Scale, ASecondCallFindsTheLayoutAlreadyCanonical) {
    Surf src(6, 6, 3, 0xFF0000, 0x00FF00, 0x0000FF, 0);
    std::mt19937 rng(9);
    for (auto &b : src.mem) b = (uint8_t)rng();
    auto dst = view(6, 6);
    scale(src, *dst, 0, 0, {0, 0, 6, 6}, 0x10000, 0x10000);
    // The first call exchanged the red and blue bytes in the source itself and updated its masks
    // to match.
    EXPECT_EQ(src.f.Rmask, 0x0000FFu);
    EXPECT_EQ(src.f.Bmask, 0xFF0000u);
    // A rewrite now would use these shifts and scramble the pixels.
    src.f.Rshift = 16, src.f.Bshift = 0;
    auto pixels = src.mem;
    scale(src, *dst, 0, 0, {0, 0, 6, 6}, 0x10000, 0x10000);
    // Canonical masks must be enough to stop another rewrite; a second exchange would bring back
    // the old byte order and show up here.
    EXPECT_EQ(src.mem, pixels);
}

// Random pictures of every depth, canonical or not, random zooms, random
// rectangles at random places: every byte of the view, the rectangle and
// around it, equals the reference's.
namespace {

// The scaler may rewrite given, so the two must be separate surfaces. After the call their pixel
// blocks have to be equal, padding included.
struct Picture {
    std::unique_ptr<Surf> given;      // what the scaler gets (maybe another layout)
    std::unique_ptr<Surf> canonical;  // the same picture as the reference reads it
};

// Channel values biased toward the extremes, where truncation shows.
uint8_t channel(std::mt19937 &rng, int style) {
    switch (style) {
    case 0: return (uint8_t)rng();
    case 1: return (rng() & 1) ? 255 : 0;
    default: return (uint8_t)(255 - (rng() & 3));
    }
}

// Fills the canonical picture first, then derives given from it, either as a plain copy or in
// another layout. A palette picture has no other layout here, so it is copied each time.
Picture make_picture(std::mt19937 &rng, int w, int h, int bpp) {
    Picture p;
    const int style = rng() % 3;
    // Pads the row to 4 bytes and half the time adds 4 more, so a scaler that works the pitch out
    // from the width is caught. 5 pixels of 3 bytes give 16 or 20.
    const int pitch = (w * bpp + 3 + 4 * (rng() % 2)) & ~3;
    p.canonical = ref::canonical(w, h, bpp, pitch);
    Surf &c = *p.canonical;
    if (bpp == 1)
        for (auto &e : c.colors) e = {channel(rng, style), channel(rng, style), channel(rng, style), 0};
    // In a palette picture the bytes are indexes, so they are spread evenly; the bias toward
    // extremes goes into the colours instead.
    for (auto &b : c.mem) b = bpp == 1 ? (uint8_t)rng() : channel(rng, style);
    const int layout = bpp == 1 ? 0 : rng() % 2;
    if (layout == 0) {
        p.given = ref::canonical(w, h, bpp, pitch);
        p.given->mem = c.mem;
        // pal.colors points into this vector. Both sides have the same length, 256 or 0, so the
        // copy needs no new storage.
        p.given->colors = c.colors;
        return p;
    }
    // Another layout holding the same picture: B G R (A) bytes, or 5-5-5.
    if (bpp == 2) {
        p.given = std::make_unique<Surf>(w, h, 2, 0x7C00, 0x03E0, 0x001F, 0, pitch);
        // Copies the whole block first so that the padding bytes match too, since the test
        // compares the full blocks afterwards.
        p.given->mem = c.mem;
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                // The canonical picture loses that bit as well, otherwise the two would no longer
                // show the same colours.
                uint32_t v = c.get(x, y) & 0xFFDF;  // 5-5-5 has no lowest green bit
                c.put(x, y, v);
                // The top bit is random because 5-5-5 gives it no meaning; the scaler has to
                // ignore it. Apart from that bit, 0xFFDF becomes 0x7FFF.
                p.given->put(x, y, (rng() & 0x8000) | (v >> 11) << 10 | ((v >> 6) & 31) << 5 | (v & 31));
            }
    } else {
        p.given = bpp == 3 ? std::make_unique<Surf>(w, h, 3, 0xFF0000, 0x00FF00, 0x0000FF, 0, pitch)
                           : std::make_unique<Surf>(w, h, 4, 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000, pitch);
        p.given->mem = c.mem;
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) std::swap(p.given->at(x, y)[0], p.given->at(x, y)[2]);
    }
    return p;
}

uint32_t random_zoom(std::mt19937 &rng) {
    static const uint32_t special[] = {655, 0x4000, 0x8000, 0x10000, 0x18000, 0x20000, 0x40000,
                                       0xCCCC, 0x14000, 0x1999, 0x147A, 0x3FFFF, 656, 0x10001, 0xFFFF};
    // A third of the draws hit the range's two ends, simple ratios, or values next to 0x10000,
    // which a smooth draw would rarely reach.
    if (rng() % 3 == 0) return special[rng() % (sizeof special / sizeof *special)];
    // log-uniform over 655 .. 0x40000
    double t = std::uniform_real_distribution<double>(0, 1)(rng);
    // An even spread over the logarithm gives each doubling the same share; spread evenly over the
    // value, three quarters of the draws would be enlargements. As drawn, about three quarters are
    // reductions.
    return (uint32_t)(655 * std::pow(0x40000 / 655.0, t));
}

// A random span of n pixels of a source `size` wide at step inc, and its start.
void random_span(std::mt19937 &rng, uint32_t size, uint32_t inc, int cap, int &n, uint32_t &start) {
    // Keeps start + n * inc within size << 16, as the scalers require. For size 10 and inc 0x20000
    // five boxes fit; with n = 3 the slack is 0x40000, so start is anything up to that, or one of
    // 0, 0x20000 and 0x40000. If no whole box fits, n is 0.
    uint64_t room = (uint64_t)size << 16;
    int max_n = (int)std::min<uint64_t>(room / inc, (uint64_t)cap);
    n = max_n ? (int)(rng() % (max_n + 1)) : 0;
    uint64_t slack = room - (uint64_t)n * inc;
    if (rng() % 2) {
        start = (uint32_t)(rng() % (slack + 1));
    } else {
        start = (uint32_t)((slack / inc) ? (rng() % (slack / inc + 1)) * inc : 0);  // as the redraw does
    }
}

}  // namespace

TEST(Scale, RandomRectanglesMatchTheReference) {
    std::mt19937 rng(12345);
    for (int iter = 0; iter < 1200; iter++) {
        // Cycles through the depths, so each gets 300 of the 1200 rounds.
        const int bpp = 1 + iter % 4;
        const uint32_t zoom = random_zoom(rng);
        const uint32_t inc = ref::inv(zoom);
        // big enough for a pixel or more at the smallest zoom now and then
        const int big = rng() % 4 == 0;
        const int sw = 1 + rng() % (big ? 400 : 60), sh = 1 + rng() % (big ? 300 : 60);
        Picture pic = make_picture(rng, sw, sh, bpp);
        int w, h;
        uint32_t sx, sy;
        random_span(rng, sw, inc, 90, w, sx);
        random_span(rng, sh, inc, 70, h, sy);
        // The view is at least one larger than the rectangle each way, so the modulo below is
        // never by zero and at least one column and row around the rectangle stay uncovered.
        const int dw = w + 1 + rng() % 5, dh = h + 1 + rng() % 5;
        const int dpitch = (2 * dw + 3 + 4 * (rng() % 2)) & ~3;
        const Sint16 dx = (Sint16)(rng() % (dw - w)), dy = (Sint16)(rng() % (dh - h));
        auto got = view(dw, dh, dpitch), want = view(dw, dh, dpitch);
        // Both views start with the same random bytes, so comparing whole blocks also proves that
        // nothing outside the rectangle, padding included, was touched.
        for (auto &b : got->mem) b = (uint8_t)rng();
        want->mem = got->mem;
        SDL_Rect r{dx, dy, (Uint16)w, (Uint16)h};
        scalers[bpp](&pic.given->s, &got->s, sx, sy, &r, zoom, inc);
        ref::scale(&pic.canonical->s, &want->s, sx, sy, &r, zoom, inc);
        ASSERT_EQ(got->mem, want->mem) << "iter " << iter << " bpp " << bpp << " zoom " << zoom << " src "
                                       << sw << "x" << sh << " at " << sx << "," << sy << " rect " << dx << ","
                                       << dy << " " << w << "x" << h;
        // Checks the side effect on the source. It must come after the scaler call, which is what
        // brings given into canonical layout; even an empty rectangle has to leave it so.
        ASSERT_EQ(pic.given->mem, pic.canonical->mem) << "normalised picture, iter " << iter;
    }
}

TEST(Scale, StripsGiveThePixelsOfTheFullRender) {
    std::mt19937 rng(777);
    for (int iter = 0; iter < 200; iter++) {
        const int bpp = 1 + iter % 4;
        const uint32_t zoom = random_zoom(rng);
        const uint32_t inc = ref::inv(zoom);
        const int sw = 2 + rng() % 300, sh = 2 + rng() % 200;
        Picture pic = make_picture(rng, sw, sh, bpp);
        // Whole target pixels of the scaled picture, rounded down, so that many steps of inc stay
        // inside the source.
        const int scaled_w = (int)((uint64_t)sw * zoom >> 16), scaled_h = (int)((uint64_t)sh * zoom >> 16);
        const int vw = std::min(scaled_w, 64), vh = std::min(scaled_h, 48);
        // A small picture at a small zoom can scale to nothing: 60 pixels at 655 give 0. Such a
        // round has no rectangle to compare.
        if (vw == 0 || vh == 0) continue;
        const int pan_x = rng() % (scaled_w - vw + 1), pan_y = rng() % (scaled_h - vh + 1);
        auto full = view(vw, vh);
        SDL_Rect all{0, 0, (Uint16)vw, (Uint16)vh};
        // The first call on this picture brings it into canonical layout; the strips below then
        // read it as it is.
        scalers[bpp](&pic.given->s, &full->s, pan_x * inc, pan_y * inc, &all, zoom, inc);
        for (int k = 0; k < 4; k++) {
            const int x = rng() % vw, y = rng() % vh;
            const int w = 1 + rng() % (vw - x), h = 1 + rng() % (vh - y);
            auto strip = view(vw, vh);
            fill(*strip, 0x5A);
            SDL_Rect r{(Sint16)x, (Sint16)y, (Uint16)w, (Uint16)h};
            // The full render reaches its column x at pan_x * inc + x * inc, the same position the
            // strip starts from, so both use identical boxes. A start rounded to whole source
            // pixels would give different weights.
            scalers[bpp](&pic.given->s, &strip->s, (pan_x + x) * inc, (pan_y + y) * inc, &r, zoom, inc);
            for (int j = 0; j < vh; j++)
                for (int i = 0; i < vw; i++) {
                    bool inside = i >= x && i < x + w && j >= y && j < y + h;
                    // Outside the strip both bytes of a pixel must still hold the fill, hence
                    // 0x5A5A.
                    ASSERT_EQ(strip->get(i, j), inside ? full->get(i, j) : 0x5A5Au)
                        << "iter " << iter << " zoom " << zoom << " pixel " << i << "," << j;
                }
        }
    }
}

TEST(Scale, WideRectanglesMatchTheReference) {
    std::mt19937 rng(31);
    for (int bpp = 1; bpp <= 4; bpp++) {
        for (uint32_t zoom : {0x10000u, 0x28000u, 0x6000u}) {
            const uint32_t inc = ref::inv(zoom);
            Picture pic = make_picture(rng, 2000, 8, bpp);
            // One box fewer than fits, which leaves room for the start offset of inc / 3. At
            // 0x6000 the step is 174762, 750 boxes fit and w is 749; the other two zooms reach the
            // cap of 1300.
            const int w = (int)std::min<uint64_t>(1300, (2000ull << 16) / inc - 1);
            auto got = view(w + 3, 2), want = view(w + 3, 2);
            SDL_Rect r{2, 0, (Uint16)w, 2};
            scalers[bpp](&pic.given->s, &got->s, inc / 3, 0x8000, &r, zoom, inc);
            ref::scale(&pic.canonical->s, &want->s, inc / 3, 0x8000, &r, zoom, inc);
            EXPECT_EQ(got->mem, want->mem) << bpp << " " << zoom;
        }
    }
}

// The 5-6-5 path against the true mean of each box: flat areas of every
// colour keep it, every channel lies within one step of its box's
// area-weighted mean, and over random pictures the errors cancel.
namespace {

// Both ends of the range, exact ratios, and neighbours such as 0xFFFF and 0x10001, whose steps of
// 65537 and 65535 make a box just larger or smaller than a pixel.
const uint32_t FLAT_ZOOMS[] = {655,     656,     0x1999,  0x8000,  0xCCCC,  0xFFFF,
                               0x10000, 0x10001, 0x14000, 0x18000, 0x3FFFF, 0x40000};

// The 16.16 overlap of the box [start, start + inc) with each source pixel
// it touches, from pixel `first` on.
std::vector<uint64_t> overlaps(uint32_t start, uint32_t inc, uint32_t &first) {
    // The weights add up to inc. A start of 0x4000 with inc 0x18000 ends at 0x1C000 and gives
    // 0xC000 for pixel 0 and 0xC000 for pixel 1. A box ending on a pixel edge gets no entry for
    // the next pixel.
    const uint64_t lo = start, hi = (uint64_t)start + inc;
    first = (uint32_t)(lo >> 16);
    std::vector<uint64_t> w;
    for (uint64_t p = first; (p << 16) < hi; p++) w.push_back(std::min(hi, (p + 1) << 16) - std::max(lo, p << 16));
    return w;
}

struct Errors {
    double sum[3] = {0, 0, 0};  // of (value - true mean), in steps
    double worst = 0;
    // Counts pixels, not channels, so sum[c] / n is the mean error of channel c.
    long n = 0;
};

// Scales a rectangle of a 5-6-5 picture and adds each channel's distance
// from the true mean of its box, in steps of that channel.
void measure(Surf &src, uint32_t zoom, uint32_t sx, uint32_t sy, int w, int h, Errors &e) {
    const uint32_t inc = ref::inv(zoom);
    auto dst = view(w, h);
    scale(src, *dst, sx, sy, {0, 0, (Uint16)w, (Uint16)h}, zoom, inc);
    // The total weight of a box, the same for each pixel, since the step is shared by both axes.
    const double area = (double)inc * inc;
    for (int j = 0; j < h; j++) {
        uint32_t y0;
        // Uses the position the scaler reaches after j steps, so the true mean is taken over the
        // very same box. The row weights hold for the whole target row and are worked out once.
        const std::vector<uint64_t> wy = overlaps(sy + j * inc, inc, y0);
        for (int i = 0; i < w; i++) {
            uint32_t x0;
            const std::vector<uint64_t> wx = overlaps(sx + i * inc, inc, x0);
            uint64_t sum[3] = {0, 0, 0};  // below 2^32 * 2^32 / 2^10 * 63
            for (size_t b = 0; b < wy.size(); b++)
                for (size_t a = 0; a < wx.size(); a++) {
                    const uint32_t v = src.get(x0 + a, y0 + b);
                    const uint64_t wt = wx[a] * wy[b];
                    sum[0] += wt * (v >> 11), sum[1] += wt * ((v >> 5) & 63), sum[2] += wt * (v & 31);
                }
            const uint32_t out = dst->get(i, j);
            const uint32_t got[3] = {out >> 11, (out >> 5) & 63, out & 31};
            for (int c = 0; c < 3; c++) {
                // Signed, so that too high and too low cancel in sum, while worst keeps the
                // largest distance either way.
                const double err = got[c] - sum[c] / area;
                e.sum[c] += err;
                e.worst = std::max(e.worst, std::fabs(err));
            }
            e.n++;
        }
    }
}

}  // namespace

TEST(Scale565, EveryFlatColourKeepsItsValueAtEveryZoom) {
    // Each colour fills a tile that holds whole boxes only: one source pixel
    // (and the boxes inside it) when zooming in, the pixels of one box when
    // zooming out. 256 tiles a strip, 256 strips.
    for (uint32_t zoom : FLAT_ZOOMS) {
        const uint32_t inc = ref::inv(zoom);
        // At 0x40000 the step is 0x4000, so a tile is one source pixel holding 4 by 4 boxes. At
        // 655 a tile is one box and t is 101 pixels.
        const int d = inc < 0x10000 ? (int)(0x10000 / inc) : 1;      // boxes across a tile
        const int t = (int)(((uint64_t)d * inc + 0xFFFF) >> 16);    // pixels across a tile
        // 256 tiles a strip keep the row short enough for the 16-bit pitch: at t = 101 it takes
        // 51712 bytes.
        auto strip = ref::canonical(256 * t, t, 2);
        auto out = view(d, d);
        for (uint32_t hi = 0; hi < 256; hi++) {
            // The strip's number is the high byte and the tile's the low byte, so the 256 strips
            // cover all 65536 words. The loop below copies this row to the others.
            for (int x = 0; x < 256 * t; x++) strip->put(x, 0, hi << 8 | x / t);
            for (int y = 1; y < t; y++) memcpy(strip->at(0, y), strip->at(0, 0), 2 * 256 * t);
            for (uint32_t lo = 0; lo < 256; lo++) {
                const uint32_t colour = hi << 8 | lo;
                fill(*out, 0xA5);
                // Starts at the left edge of tile lo. The boxes end within its t pixels, so the
                // neighbouring colour never mixes in.
                scale(*strip, *out, (lo * t) << 16, 0, {0, 0, (Uint16)d, (Uint16)d}, zoom, inc);
                for (int k = 0; k < d * d; k++)
                    ASSERT_EQ(out->get(k % d, k / d), colour) << "zoom " << zoom << " colour " << std::hex << colour;
            }
        }
    }
}

TEST(Scale565, FlatAreasKeepTheirColourAtEveryZoomStep) {
    // Every zoom the zoom commands reach from 100%, both ways, on flat
    // pictures of the extremes and of colours whose channels are odd.
    const uint32_t colours[] = {0xFFFF, 0x0000, 0x0821, 0xF7DE, 0xB5FB, 0x8410, 0x7BEF, 0x5AEB};
    std::vector<uint32_t> zooms;
    // Follows repeated steps with the same truncation each time, so odd values such as 0xA3D6 turn
    // up. Both loops stop short of the limits, which are added by hand below.
    for (uint32_t z = 0x10000; z > 655; z = (uint32_t)((uint64_t)z * 0xCCCC >> 16)) zooms.push_back(z);
    for (uint32_t z = 0x10000; z < 0x40000; z = (uint32_t)((uint64_t)z * 0x14000 >> 16)) zooms.push_back(z);
    zooms.push_back(655);
    zooms.push_back(0x40000);
    for (uint32_t colour : colours) {
        auto src = uniform(250, 230, 2, colour);
        for (uint32_t zoom : zooms) {
            const uint32_t inc = ref::inv(zoom);
            // Leaving out one box makes room for the starts at inc / 3 and inc / 2, which put box
            // edges inside pixels. At zoom 655 two boxes fit in 250 pixels and in 230, so one is
            // still tested.
            const int w = (int)std::min<uint64_t>(40, (250ull << 16) / inc - 1);
            const int h = (int)std::min<uint64_t>(30, (230ull << 16) / inc - 1);
            if (w <= 0 || h <= 0) continue;
            auto dst = view(w, h);
            scale(*src, *dst, inc / 3, inc / 2, {0, 0, (Uint16)w, (Uint16)h}, zoom, inc);
            for (int k = 0; k < w * h; k++)
                ASSERT_EQ(dst->get(k % w, k / w), colour) << "zoom " << zoom << " colour " << std::hex << colour;
        }
    }
}

TEST(Scale565, ChannelsStayWithinAStepOfTheTrueMeanAndErrorsCancel) {
    // Noise, smooth ramps and dark noise (where truncation shows most), at
    // random zooms and places.
    std::mt19937 rng(4242);
    Errors e;
    for (int iter = 0; iter < 300; iter++) {
        const int sw = 20 + rng() % 200, sh = 20 + rng() % 150;
        auto pic = ref::canonical(sw, sh, 2);
        Surf &src = *pic;
        const int style = iter % 3;
        for (int y = 0; y < sh; y++)
            for (int x = 0; x < sw; x++) {
                uint32_t r, g, b;
                // Style 1 is the ramp, style 0 noise over the full range, and style 2 the same
                // noise cut to red and blue up to 3 and green up to 7.
                if (style == 1) {
                    r = x * 31 / sw, g = y * 63 / sh, b = (x + y) * 31 / (sw + sh);
                } else {
                    r = rng() % 32, g = rng() % 64, b = rng() % 32;
                    if (style == 2) r &= 3, g &= 7, b &= 3;
                }
                src.put(x, y, r << 11 | g << 5 | b);
            }
        const uint32_t zoom = random_zoom(rng), inc = ref::inv(zoom);
        int w, h;
        uint32_t sx, sy;
        random_span(rng, sw, inc, 40, w, sx);
        random_span(rng, sh, inc, 30, h, sy);
        if (w == 0 || h == 0) continue;
        const double worst = e.worst;
        measure(src, zoom, sx, sy, w, h, e);
        // Checked after each picture, so the message names the round that broke the limit. A whole
        // step is allowed because rounding up already starts at three eighths: a mean of 10.375
        // becomes 11, off by 0.625.
        ASSERT_LE(e.worst, 1.0) << "iter " << iter << " zoom " << zoom << " (worst before " << worst << ")";
    }
    // Empty spans are skipped above, so this makes sure enough pixels were measured for the means
    // below to say something.
    ASSERT_GT(e.n, 20000);
    // Plain truncation could pass the limit on single pixels yet darken the whole picture by about
    // half a step; the mean exposes that.
    for (int c = 0; c < 3; c++) EXPECT_LE(std::fabs(e.sum[c] / e.n), 0.25) << "channel " << c;
}

#ifndef NDEBUG
// Regular-expression form of a literal text.
static std::string literal(const std::string &s) {
    // EXPECT_DEATH matches a regular expression, and the asserted expressions contain parentheses
    // that would otherwise be read as groups: (src_x) becomes \(src_x\).
    std::string out;
    for (char c : s) {
        if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) out += '\\';
        out += c;
    }
    return out;
}

// Each case breaks a precondition at 1:1, with a 16 by 16 source and an 8 by 8 view, and the
// message must name the scaler and the expression. A negative y becomes a huge unsigned number and
// so fails the upper limit. These tests need assert to be active, so they are built only without
// NDEBUG.
TEST(ScaleDeathTest, BrokenPreconditionsStopWithTheirAssertion) {
    struct Case {
        const char *what;
        int bpp;        // source depth
        int dst_bpp;    // view depth
        SDL_Rect r;
        Uint32 sx, sy;
        int scaler;     // which scaler is called
        const char *expr;
    } cases[] = {
        {"wrong depth", 3, 2, {0, 0, 4, 4}, 0, 0, 2, "src->format->BytesPerPixel == Bpp"},
        {"wrong depth 8", 2, 2, {0, 0, 4, 4}, 0, 0, 1, "src->format->BytesPerPixel == Bpp"},
        {"view not 16-bit", 3, 3, {0, 0, 4, 4}, 0, 0, 3, "dst->format->BytesPerPixel == 2"},
        {"negative y", 3, 2, {0, -1, 4, 4}, 0, 0, 3, "dst_y < (unsigned)dst->h"},
        {"below the view", 3, 2, {0, 5, 4, 4}, 0, 0, 3, "dst_y_max <= (unsigned)dst->h"},
        {"negative x", 4, 2, {-2, 0, 4, 4}, 0, 0, 4, "dst_x < (unsigned)dst->w"},
        {"right of the view", 1, 2, {6, 0, 4, 4}, 0, 0, 1, "dst_x_max <= (unsigned)dst->w"},
        {"starts past the picture", 3, 2, {0, 0, 1, 1}, 16u << 16, 0, 3, "((src_x) >> 16) < (unsigned)src->w"},
        {"reaches past the right edge", 2, 2, {0, 0, 8, 2}, 9u << 16, 0, 2,
         "((src_x + dst_w * src_x_inc) >> 16) <= (unsigned)src->w"},
        {"reaches below the last row", 3, 2, {0, 0, 4, 8}, 0, 9u << 16, 3, "((src_y) >> 16) < (unsigned)src->h"},
        {"a fraction below the last row", 4, 2, {0, 0, 4, 8}, 0, (8u << 16) + 1, 4,
         "((src_y) >> 16) < (unsigned)src->h"},
    };
    // Indexed by bytes per pixel like the scaler table, so slot 0 is only a filler.
    static const char *names[] = {"", "fixed_scale_8", "fixed_scale_16", "fixed_scale_24", "fixed_scale_32"};
    for (const Case &c : cases) {
        auto src = ref::canonical(16, 16, c.bpp);
        auto dst = ref::canonical(8, 8, c.dst_bpp);
        SDL_Rect r = c.r;
        // Follows the wording of the C library's assert message: file, line, function, then the
        // expression in quotes. The line number is left open so that edits to the scaler do not
        // break the test.
        const std::string want = "src/scale/scale\\.cpp:[0-9]+: .*" + std::string(names[c.scaler]) +
                                 ".*Assertion `" + literal(c.expr) + "' failed";
        // The call runs in a child process, so the abort ends only that child and the loop goes on
        // to the next case.
        EXPECT_DEATH(scalers[c.scaler](&src->s, &dst->s, c.sx, c.sy, &r, 0x10000, 0x10000), want) << c.what;
    }
}

TEST(ScaleDeathTest, ViewMasksAreCheckedInOrder) {
    auto src = ref::canonical(4, 4, 3);
    SDL_Rect r{0, 0, 2, 2};
    // The first case has both red and green wrong and must report red, which pins the order; the
    // other two each have a single wrong mask.
    struct {
        Uint32 rm, gm, bm;
        const char *expr;
    } cases[] = {{0x7C00, 0x03E0, 0x001F, "dst->format->Rmask == 0xf800"},
                 {0xF800, 0x03E0, 0x001F, "dst->format->Gmask == 0x07e0"},
                 {0xF800, 0x07E0, 0x003F, "dst->format->Bmask == 0x001f"}};
    for (auto c : cases) {
        // Two bytes a pixel, so the view gets past the depth check and only its masks are at
        // fault.
        Surf dst(4, 4, 2, c.rm, c.gm, c.bm, 0);
        EXPECT_DEATH(fixed_scale_24(&src->s, &dst.s, 0, 0, &r, 0x10000, 0x10000),
                     "fixed_scale_24.*Assertion `" + literal(c.expr) + "' failed");
    }
}
#endif
