// In-place rewrite of pictures into the scalers' channel layouts, and the
// alpha that is made opaque.
#include <gtest/gtest.h>

#include <array>
#include <random>

#include "scale/normalise.h"
#include "unit/scale_reference.h"

using ref::Surf;

namespace {

void expect_format(const SDL_PixelFormat &f, Uint32 rm, Uint32 gm, Uint32 bm, Uint32 am,
                   std::array<int, 4> shift, std::array<int, 4> loss) {
    EXPECT_EQ(f.Rmask, rm);
    EXPECT_EQ(f.Gmask, gm);
    EXPECT_EQ(f.Bmask, bm);
    EXPECT_EQ(f.Amask, am);
    EXPECT_EQ((std::array<int, 4>{f.Rshift, f.Gshift, f.Bshift, f.Ashift}), shift);
    EXPECT_EQ((std::array<int, 4>{f.Rloss, f.Gloss, f.Bloss, f.Aloss}), loss);
}

void fill_random(Surf &s, unsigned seed) {
    std::mt19937 rng(seed);
    for (auto &b : s.mem) b = (uint8_t)rng();
}

}  // namespace

TEST(Normalise, ThreeByteBlueFirstSwapsBytesZeroAndTwo) {
    Surf s(5, 3, 3, 0xFF0000, 0x00FF00, 0x0000FF, 0);  // pitch 16: a filler byte per row
    fill_random(s, 1);
    auto before = s.mem;
    normalise_surface(&s.s);
    expect_format(s.f, 0x0000FF, 0x00FF00, 0xFF0000, 0, {0, 8, 16, 0}, {0, 0, 0, 8});
    for (int y = 0; y < 3; y++) {
        for (int x = 0; x < 5; x++) {
            const uint8_t *o = before.data() + y * 16 + x * 3;
            EXPECT_EQ(s.at(x, y)[0], o[2]);
            EXPECT_EQ(s.at(x, y)[1], o[1]);
            EXPECT_EQ(s.at(x, y)[2], o[0]);
        }
        EXPECT_EQ(s.mem[y * 16 + 15], before[y * 16 + 15]) << "filler byte of row " << y;
    }
}

TEST(Normalise, FourByteBlueFirstKeepsAlpha) {
    Surf s(4, 2, 4, 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000);
    s.put(0, 0, 0x80102030);  // B 0x30, G 0x20, R 0x10, A 0x80
    s.put(3, 1, 0x00FFEEDD);
    normalise_surface(&s.s);
    expect_format(s.f, 0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000, {0, 8, 16, 24}, {0, 0, 0, 0});
    EXPECT_EQ(s.get(0, 0), 0x80302010u);
    EXPECT_EQ(s.get(3, 1), 0x00DDEEFFu);
}

TEST(Normalise, FourByteWithoutAlphaBecomesOpaque) {
    // As SDL_image gives an XPM of more than 256 colours: B G R and a byte
    // that means nothing.
    Surf s(3, 2, 4, 0x00FF0000, 0x0000FF00, 0x000000FF, 0);
    fill_random(s, 2);
    auto before = s.mem;
    normalise_surface(&s.s);
    EXPECT_EQ(s.f.Amask, 0xFF000000u);
    for (size_t i = 0; i < s.mem.size(); i++) {
        const size_t swapped = i % 4 == 3 ? i : i - i % 4 + (2 - i % 4);
        EXPECT_EQ(s.mem[i], i % 4 == 3 ? 0xFF : before[swapped]) << i;
    }
}

TEST(Normalise, AlphaZeroEverywhereBecomesOpaqueAnyOtherAlphaStays) {
    // 32-bit BMPs and XCFs arrive with alpha 0 in every pixel; one pixel
    // that is not wholly transparent makes the alpha mean something.
    struct Case {
        const char *what;
        Uint32 rm, bm;
        int x, y;            // the pixel given alpha 1, or -1
        bool opaque;
    } cases[] = {
        {"canonical, all 0", 0x000000FF, 0x00FF0000, -1, -1, true},
        {"blue first, all 0", 0x00FF0000, 0x000000FF, -1, -1, true},
        {"canonical, last pixel 1", 0x000000FF, 0x00FF0000, 4, 2, false},
        {"blue first, first pixel 1", 0x00FF0000, 0x000000FF, 0, 0, false},
    };
    for (const Case &c : cases) {
        Surf s(5, 3, 4, c.rm, 0x0000FF00, c.bm, 0xFF000000, 24);  // a filler word a row
        fill_random(s, 4);
        for (int y = 0; y < 3; y++)
            for (int x = 0; x < 5; x++) s.at(x, y)[3] = x == c.x && y == c.y;
        auto before = s.mem;
        normalise_surface(&s.s);
        for (int y = 0; y < 3; y++) {
            for (int x = 0; x < 5; x++)
                EXPECT_EQ(s.at(x, y)[3], c.opaque ? 0xFF : (x == c.x && y == c.y)) << c.what << " " << x << "," << y;
            for (int k = 20; k < 24; k++) EXPECT_EQ(s.mem[y * 24 + k], before[y * 24 + k]) << c.what << " filler";
        }
        EXPECT_EQ(s.at(1, 1)[0], before[24 + 4 + (c.rm == 0xFF ? 0 : 2)]) << c.what << ": red in byte 0";
    }
}

TEST(Normalise, GreyAndAlphaBytesBecomeTheirGrey) {
    // SDL_image gives a grey PNG with a transparent grey as 2-byte pixels of
    // a grey byte and an alpha byte, under masks of 8-bit channels; every
    // grey, transparent or not, shows as itself.
    Surf s(256, 2, 2, 0x0000FF, 0x00FF00, 0xFF0000, 0);
    for (int g = 0; g < 256; g++) {
        s.put(g, 0, 0xFF00u | g);
        s.put(g, 1, (uint32_t)g);
    }
    normalise_surface(&s.s);
    expect_format(s.f, 0xF800, 0x07E0, 0x001F, 0, {11, 5, 0, 0}, {3, 2, 3, 8});
    for (int g = 0; g < 256; g++)
        for (int y = 0; y < 2; y++) EXPECT_EQ(s.get(g, y), (uint32_t)((g >> 3) << 11 | (g >> 2) << 5 | g >> 3)) << g;
}

TEST(Normalise, APictureJustDecodedIsNormalisedOnlyAtTwoToFourBytes) {
    Surf pal(4, 4, 1, 0, 0, 0, 0);
    fill_random(pal, 5);
    auto before = pal.mem;
    normalise_picture(&pal.s);
    EXPECT_EQ(pal.mem, before);
    normalise_picture(nullptr);
    Surf bmp(4, 4, 4, 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000);
    normalise_picture(&bmp.s);
    EXPECT_EQ(bmp.f.Rmask, 0x000000FFu);
    EXPECT_EQ(bmp.get(3, 3), 0xFF000000u);
}

TEST(Normalise, Rgb555WidensGreenByAShiftAndIgnoresTheTopBit) {
    Surf s(4, 1, 2, 0x7C00, 0x03E0, 0x001F, 0);
    s.put(0, 0, 0x7FFF);
    s.put(1, 0, 0xFFFF);
    s.put(2, 0, 0x0000);
    s.put(3, 0, (3u << 10) | (17u << 5) | 9u);
    normalise_surface(&s.s);
    expect_format(s.f, 0xF800, 0x07E0, 0x001F, 0, {11, 5, 0, 0}, {3, 2, 3, 8});
    EXPECT_EQ(s.get(0, 0), 0xFFDFu);
    EXPECT_EQ(s.get(1, 0), 0xFFDFu);
    EXPECT_EQ(s.get(2, 0), 0x0000u);
    EXPECT_EQ(s.get(3, 0), (3u << 11) | (34u << 5) | 9u);
    EXPECT_EQ(s.f.BytesPerPixel, 2);
    EXPECT_EQ(s.f.BitsPerPixel, 15) << "only masks, shifts and losses change";
}

TEST(Normalise, NarrowChannelsKeepTheirBitsAtTheTopOfTheByte) {
    // 4-4-4 in bits 12-15, 8-11 and 4-7, then cut to 5-6-5.
    Surf s(1, 1, 2, 0xF000, 0x0F00, 0x00F0, 0);
    s.put(0, 0, 0xFA5F);
    normalise_surface(&s.s);
    // red 0xF0 -> 30, green 0xA0 -> 40, blue 0x50 -> 10
    EXPECT_EQ(s.get(0, 0), (30u << 11) | (40u << 5) | 10u);
}

TEST(Normalise, CanonicalSurfacesKeepEveryPixel) {
    for (int bpp : {2, 3, 4}) {
        auto s = ref::canonical(7, 5, bpp);
        fill_random(*s, 10 + bpp);
        auto before = s->mem;
        normalise_surface(&s->s);
        EXPECT_EQ(s->mem, before) << bpp << " bytes";
    }
}

TEST(Normalise, EveryRowAndOnlyThePixelsAreRewritten) {
    // 3-byte picture, width 6 (18 bytes), padded to a pitch of 24.
    Surf s(6, 4, 3, 0xFF0000, 0x00FF00, 0x0000FF, 0, 24);
    fill_random(s, 3);
    auto before = s.mem;
    normalise_surface(&s.s);
    for (int y = 0; y < 4; y++) {
        for (int i = 0; i < 24; i++) {
            size_t k = y * 24 + i;
            if (i >= 18) {
                EXPECT_EQ(s.mem[k], before[k]) << "filler " << y << "," << i;
            } else {
                size_t swapped = y * 24 + (i / 3) * 3 + (2 - i % 3);
                EXPECT_EQ(s.mem[k], before[swapped]) << y << "," << i;
            }
        }
    }
}
