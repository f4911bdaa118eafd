// The loader's cache, pass by pass, on real picture files: installs,
// prefetches, warm steps, failures, stale lists and reference counts.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include <SDL_image.h>

#include <gtest/gtest.h>

#include "files/listing.h"
#include "main/display.h"
#include "main/input.h"
#include "main/loader.h"
#include "main/menu.h"
#include "main/prefs.h"
#include "main/redraw.h"
#include "main/selector.h"
#include "main/view.h"
#include "main/zoom.h"
#include "scale/scale.h"
#include "support/decoders.h"
#include "support/display_fixtures.h"
#include "support/pngs.h"

namespace {

// The colour of a picture's top-left pixel, as 8-bit red, green, blue.
Uint32 first_pixel(SDL_Surface *s)
{
    Uint8 r, g, b;
    Uint32 v = 0;
    memcpy(&v, s->pixels, s->format->BytesPerPixel);
    SDL_GetRGB(v, s->format, &r, &g, &b);
    return Uint32(r) << 16 | g << 8 | b;
}

class Loader : public CacheTest {
protected:
    // Pictures named by colour, so each decoded surface tells which file it is.
    void picture(const std::string &name, const char *colour, const char *size = "8x6")
    {
        make_picture(dir + name, std::string("-size ") + size + " xc:" + colour);
    }
    Sint32 rest() const { return Sint32(c.wake_time - SDL_GetTicks()); }
};

}  // namespace

TEST_F(Loader, InstallsTheCurrentPictureThenPrefetchesNextThenPrevious)
{
    picture("a.png", "red");
    picture("b.png", "lime");
    picture("c.png", "blue");
    list(dir);
    ASSERT_EQ(file_index, 1);

    loader_pass(c);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(first_pixel(image), 0xFF0000u);
    EXPECT_EQ(c.cur.index, 1);
    EXPECT_EQ(c.cur.surface, image);
    EXPECT_EQ(image->refcount, 2);  // the current slot's and image's
    EXPECT_EQ(image_ready, 1);
    EXPECT_EQ(load_busy, 0);
    EXPECT_EQ(image_changed, 1);
    EXPECT_EQ(image_serial, 1u);
    EXPECT_GT(rest(), 400);  // the rest after an install
    EXPECT_LE(rest(), 500);

    image_changed = 0;
    loader_pass(c);
    EXPECT_EQ(c.next.index, 2);
    ASSERT_NE(c.next.surface, nullptr);
    EXPECT_EQ(first_pixel(c.next.surface), 0x00FF00u);
    EXPECT_EQ(c.prev.index, 0);
    EXPECT_GT(rest(), 50);  // the rest after a prefetch
    EXPECT_LE(rest(), 100);

    loader_pass(c);
    EXPECT_EQ(c.prev.index, 3);  // previous of the first wraps to the last
    EXPECT_EQ(first_pixel(c.prev.surface), 0x0000FFu);

    loader_pass(c);  // everything held: an idle pass
    EXPECT_LE(rest(), 50);
    EXPECT_EQ(image_changed, 0);
    EXPECT_EQ(image_serial, 1u);
}

TEST_F(Loader, StepsForwardAndBackFromAWarmCacheWithoutDecoding)
{
    for (const char *n : {"a.png", "b.png", "c.png", "d.png"})
        picture(n, "gray");
    list(dir);
    for (int i = 0; i < 3; i++)
        loader_pass(c);
    SDL_Surface *a = c.cur.surface, *b = c.next.surface, *d = c.prev.surface;
    ASSERT_TRUE(a && b && d);

    file_index = 2;
    loader_pass(c);
    EXPECT_EQ(image, b);  // the next slot's surface, not a new decode
    EXPECT_EQ(c.cur.surface, b);
    EXPECT_EQ(c.prev.surface, a);
    EXPECT_EQ(c.prev.index, 1);
    EXPECT_EQ(c.next.index, 2);  // still the new current: refilled after the rest
    EXPECT_EQ(b->refcount, 3);
    EXPECT_EQ(a->refcount, 1);

    loader_pass(c);
    EXPECT_EQ(c.next.index, 3);
    EXPECT_NE(c.next.surface, b);
    EXPECT_EQ(b->refcount, 2);

    file_index = 1;  // and back
    loader_pass(c);
    EXPECT_EQ(image, a);
    EXPECT_EQ(c.next.surface, b);
    EXPECT_EQ(c.next.index, 2);
    EXPECT_EQ(c.prev.index, 1);  // refilled with the picture before a after the rest
}

TEST_F(Loader, TwoPicturesAreHeldOnceInTheNextSlot)
{
    picture("a.png", "red");
    picture("b.png", "blue");
    list(dir);
    loader_pass(c);
    loader_pass(c);
    EXPECT_EQ(c.next.index, 2);
    loader_pass(c);
    EXPECT_EQ(c.prev.index, 0);
    EXPECT_EQ(c.prev.surface, nullptr);

    // Both the stepped-back and the stepped-forward rule keep a, in both
    // neighbour slots; b's slot is taken for it, so b is decoded again.
    SDL_Surface *a = image;
    file_index = 2;
    loader_pass(c);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(first_pixel(image), 0x0000FFu);
    EXPECT_EQ(c.next.surface, a);
    EXPECT_EQ(c.prev.surface, a);
    EXPECT_EQ(a->refcount, 2);
}

TEST_F(Loader, AFailedDecodeInstallsNothingAndIsTriedAgainAfterAStepAway)
{
    picture("a.png", "red");
    write_file(dir + "b.png", {'n', 'o', 't', ' ', 'a', ' ', 'p', 'n', 'g'});
    list(dir);
    file_index = 2;
    loader_pass(c);
    EXPECT_EQ(image, nullptr);
    EXPECT_EQ(image_ready, 1);
    EXPECT_EQ(load_busy, 0);
    EXPECT_EQ(c.cur.index, 2);  // tried: not decoded again while it stays current
    EXPECT_LE(rest(), 50);

    loader_pass(c);
    loader_pass(c);
    EXPECT_EQ(c.cur.surface, nullptr);

    picture("b.png", "blue");
    file_index = 1;
    loader_pass(c);
    file_index = 2;
    loader_pass(c);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(first_pixel(image), 0x0000FFu);
}

TEST_F(Loader, AFailedPrefetchIsNotRetriedButDecodedWhenItBecomesCurrent)
{
    picture("a.png", "red");
    write_file(dir + "b.png", {0x89, 'P', 'N', 'G'});
    picture("c.png", "blue");
    list(dir);
    loader_pass(c);
    loader_pass(c);
    EXPECT_EQ(c.next.index, 2);
    EXPECT_EQ(c.next.surface, nullptr);
    loader_pass(c);  // goes on to the previous one instead of retrying
    EXPECT_EQ(c.prev.index, 3);

    picture("b.png", "lime");
    file_index = 2;
    loader_pass(c);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(first_pixel(image), 0x00FF00u);
}

TEST_F(Loader, ANewListReleasesEveryStaleSurface)
{
    std::string other = make_temp_dir();
    for (const char *n : {"a.png", "b.png", "c.png"}) {
        picture(n, "red");
        make_picture(other + n, "-size 8x6 xc:blue");
    }
    list(dir);
    for (int i = 0; i < 3; i++)
        loader_pass(c);
    SDL_Surface *held[3] = {c.prev.surface, c.cur.surface, c.next.surface};
    for (SDL_Surface *s : held)
        s->refcount++;  // keep them readable after the loader lets go

    SDL_mutexP(list_lock);
    list(other);  // the same indices, other pictures
    list_changed = 1;
    SDL_mutexV(list_lock);
    loader_pass(c);

    EXPECT_EQ(list_changed, 0);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(first_pixel(image), 0x0000FFu);
    for (SDL_Surface *s : held) {
        EXPECT_EQ(s->refcount, 1) << "a stale surface is still held";
        SDL_FreeSurface(s);
    }
}

TEST_F(Loader, AFolderWithoutPicturesLetsGoOfTheLastPicture)
{
    picture("a.png", "red");
    picture("b.png", "blue");
    list(dir);
    loader_pass(c);
    loader_pass(c);
    list(make_temp_dir());
    list_changed = 1;
    image_changed = 0;
    loader_pass(c);
    EXPECT_EQ(image, nullptr);  // the viewer says there is nothing here instead
    EXPECT_EQ(image_changed, 1);
    EXPECT_EQ(c.cur.surface, nullptr);
    EXPECT_EQ(c.next.surface, nullptr);
    image_changed = 0;
    loader_pass(c);
    EXPECT_EQ(image_changed, 0);
    EXPECT_EQ(load_busy, 0);
}

TEST_F(Loader, JpegsAndPngsArriveInTheDisplayFormatOthersInTheScalersLayout)
{
    picture("a.jpg", "'rgb(200,100,50)'", "16x8");
    make_picture(dir + "b.png", "-size 16x8 xc:'rgb(200,100,50)'", "png24");
    make_picture(dir + "c.bmp", "-size 16x8 xc:red -define bmp:subtype=RGB555");
    list(dir);
    loader_pass(c);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->format->BytesPerPixel, 2);
    EXPECT_EQ(image->format->Rmask, 0xF800u);
    EXPECT_EQ(image->format->Gmask, 0x07E0u);
    EXPECT_EQ(image->format->Bmask, 0x001Fu);
    loader_pass(c);
    ASSERT_NE(c.next.surface, nullptr);
    EXPECT_EQ(c.next.surface->format->BytesPerPixel, 2);
    EXPECT_EQ(c.next.surface->format->Rmask, 0xF800u);
    Uint16 png_pixel;
    memcpy(&png_pixel, c.next.surface->pixels, 2);
    EXPECT_EQ(png_pixel, 25 << 11 | 25 << 5 | 6);  // 200,100,50 cut to 5-6-5
    loader_pass(c);
    ASSERT_NE(c.prev.surface, nullptr);
    EXPECT_EQ(c.prev.surface->format->BytesPerPixel, 2);
    EXPECT_EQ(c.prev.surface->format->Rmask, 0xF800u);  // the file's 555, made 565 at load
    EXPECT_EQ(first_pixel(c.prev.surface), 0xFF0000u);
}

// Pictures whose alpha says nothing arrive opaque, other alpha as it is,
// and grey PNGs with a transparent grey as their grey.
namespace {

std::vector<unsigned char> bytes_le(std::initializer_list<std::pair<Uint32, int>> fields)
{
    std::vector<unsigned char> out;
    for (auto [v, n] : fields)
        for (int k = 0; k < n; k++)
            out.push_back((unsigned char)(v >> (8 * k)));
    return out;
}

// A 32-bit BI_RGB BMP, 4x2, pixel (x, y) = rgb(40x + 10, 20y + 30, 200)
// with its fourth byte 0, as such files have it.
std::vector<unsigned char> bmp32()
{
    std::vector<unsigned char> data;
    for (int y = 1; y >= 0; y--)  // bottom-up
        for (int x = 0; x < 4; x++)
            data.insert(data.end(), {200, (unsigned char)(20 * y + 30), (unsigned char)(40 * x + 10), 0});
    auto file = bytes_le({{'B' | 'M' << 8, 2}, {Uint32(54 + data.size()), 4}, {0, 4}, {54, 4},
                          {40, 4}, {4, 4}, {2, 4}, {1, 2}, {32, 2}, {0, 4}, {Uint32(data.size()), 4},
                          {2835, 4}, {2835, 4}, {0, 4}, {0, 4}});
    file.insert(file.end(), data.begin(), data.end());
    return file;
}

// An XPM of 300 colours (which SDL_image gives as 4 bytes a pixel without
// alpha), 20x15, pixel i = rgb(7i, 3i, i) modulo 256.
std::string xpm300()
{
    const char *chars = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    auto code = [&](int i) { return std::string{chars[i / 52], chars[i % 52]}; };
    std::string x = "/* XPM */\nstatic char *p[] = {\n\"20 15 300 2\",\n";
    char line[64];
    for (int i = 0; i < 300; i++) {
        snprintf(line, sizeof line, "\"%s c #%02X%02X%02X\",\n", code(i).c_str(), (7 * i) & 255, (3 * i) & 255, i & 255);
        x += line;
    }
    for (int y = 0; y < 15; y++) {
        x += "\"";
        for (int i = 0; i < 20; i++)
            x += code(y * 20 + i);
        x += y < 14 ? "\",\n" : "\"};\n";
    }
    return x;
}

// 32x32, 2 bits a pixel, a quadrant of each of four palette entries; the
// tRNS chunk makes the first three alpha 0x00, 0x55 and 0xAA, the fourth
// stays opaque.
std::vector<unsigned char> palette_trns_png()
{
    std::vector<unsigned char> rows;
    for (int y = 0; y < 32; y++) {
        rows.push_back(0);
        for (int x = 0; x < 32; x += 4) {
            const unsigned char i = (y >= 16) << 1 | (x >= 16);
            rows.push_back(i << 6 | i << 4 | i << 2 | i);
        }
    }
    return png_file(32, 32, 2, 3, {{"PLTE", {255, 0, 0, 0, 255, 0, 0, 0, 255, 200, 100, 50}}, {"tRNS", {0x00, 0x55, 0xAA}}},
                    rows);
}

// 32x32 grey at 4 or 16 bits with the brightest grey transparent (a tRNS
// chunk); every grey of 4 bits occurs, and the 16-bit ones vary in both
// bytes, with a transparent border.
std::vector<unsigned char> grey_trns_png(int depth)
{
    std::vector<unsigned char> rows;
    for (int y = 0; y < 32; y++) {
        rows.push_back(0);
        for (int x = 0; x < 32; x++) {
            if (depth == 4) {
                const unsigned v = (x + 3 * y) % 16;
                if (x % 2)
                    rows.back() |= v;
                else
                    rows.push_back(v << 4);
            } else {
                const bool edge = x == 0 || y == 0 || x == 31 || y == 31;
                const unsigned v = edge ? 0xFFFF : (x * 0x0801 + y * 0x0743) & 0xFFFF;
                rows.insert(rows.end(), {(unsigned char)(v >> 8), (unsigned char)v});
            }
        }
    }
    const std::vector<unsigned char> brightest = depth == 4 ? std::vector<unsigned char>{0x00, 0x0F}
                                                            : std::vector<unsigned char>{0xFF, 0xFF};
    return png_file(32, 32, depth, 0, {{"tRNS", brightest}}, rows);
}

Uint32 pixel_at(SDL_Surface *s, int x, int y)
{
    Uint32 v = 0;
    memcpy(&v, (Uint8 *)s->pixels + y * s->pitch + x * s->format->BytesPerPixel, s->format->BytesPerPixel);
    return v;
}

}  // namespace

namespace {

bool always(int) { return true; }

// A picture as the loader's decode gives it.
SDL_Surface *decoded(const std::string &path)
{
    return decode_picture({path.c_str(), false, picture_budget, 1, always}).surface;
}

}  // namespace

TEST_F(Loader, AlphaThatSaysNothingArrivesOpaque)
{
    write_file(dir + "a.bmp", bmp32());
    const std::string xpm = xpm300();
    write_file(dir + "b.xpm", std::vector<unsigned char>(xpm.begin(), xpm.end()));
    free(current_dir);
    current_dir = strdup(dir.c_str());

    SDL_Surface *raw = IMG_Load((dir + "a.bmp").c_str());
    ASSERT_NE(raw, nullptr);
    EXPECT_EQ(raw->format->Amask, 0xFF000000u) << "SDL_image gives the BMP an alpha channel";
    EXPECT_EQ(pixel_at(raw, 0, 0) >> 24, 0u) << "... of 0 in every pixel";
    SDL_FreeSurface(raw);
    SDL_Surface *s = decoded(dir + "a.bmp");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->format->Rmask, 0x000000FFu);
    for (int y = 0; y < 2; y++)
        for (int x = 0; x < 4; x++)
            EXPECT_EQ(pixel_at(s, x, y), 0xFF000000u | 200 << 16 | (20 * y + 30) << 8 | (40 * x + 10)) << x << "," << y;
    SDL_FreeSurface(s);

    s = decoded(dir + "b.xpm");
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->format->BytesPerPixel, 4);
    for (int i = 0; i < 300; i++)
        EXPECT_EQ(pixel_at(s, i % 20, i / 20), 0xFF000000u | (i & 255) << 16 | ((3 * i) & 255) << 8 | ((7 * i) & 255)) << i;
    SDL_FreeSurface(s);
}

TEST_F(Loader, AlphaThatSaysSomethingIsLaidOverBlack)
{
    // Three of four palette entries partly transparent: each shows as bright
    // as its alpha, as the scalers showed SDL_image's RGBA.
    write_file(dir + "p.png", palette_trns_png());
    free(current_dir);
    current_dir = strdup(dir.c_str());
    SDL_Surface *shown = shown_by_sdl_image((dir + "p.png").c_str());
    ASSERT_NE(shown, nullptr);
    SDL_Surface *s = decoded(dir + "p.png");
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->format->BytesPerPixel, 2);
    std::set<Uint32> colours;
    for (int y = 0; y < s->h; y++)
        for (int x = 0; x < s->w; x++) {
            EXPECT_EQ(pixel_at(s, x, y), pixel_at(shown, x, y)) << x << "," << y;
            colours.insert(pixel_at(s, x, y));
        }
    EXPECT_EQ(colours.size(), 4u);
    EXPECT_EQ(colours.count(0), 1u) << "the transparent entry over black";
    SDL_FreeSurface(s);
    SDL_FreeSurface(shown);
}

TEST_F(Loader, GreyPngsWithATransparentGreyArriveAsTheirGrey)
{
    free(current_dir);
    current_dir = strdup(dir.c_str());
    for (int depth : {4, 16}) {
        const std::string name = "g" + std::to_string(depth) + ".png";
        write_file(dir + name, grey_trns_png(depth));
        // What SDL_image hands over: a grey byte and an alpha byte, under
        // the masks of 8-bit red, green and blue.
        SDL_Surface *raw = IMG_Load((dir + name).c_str());
        ASSERT_NE(raw, nullptr) << name;
        ASSERT_EQ(raw->format->BytesPerPixel, 2) << name;
        EXPECT_EQ(raw->format->Rmask, 0x00FFu) << name;
        EXPECT_EQ(raw->format->Gmask, 0xFF00u) << name;
        SDL_Surface *s = decoded(dir + name);
        ASSERT_NE(s, nullptr) << name;
        EXPECT_EQ(s->format->Rmask, 0xF800u) << name;
        std::set<Uint32> alphas;
        for (int y = 0; y < s->h; y++)
            for (int x = 0; x < s->w; x++) {
                const Uint32 g = pixel_at(raw, x, y) & 0xFF, a = pixel_at(raw, x, y) >> 8;
                alphas.insert(a);
                EXPECT_EQ(pixel_at(s, x, y), (g >> 3) << 11 | (g >> 2) << 5 | g >> 3) << name << " " << x << "," << y;
            }
        EXPECT_EQ(alphas, (std::set<Uint32>{0x00, 0xFF})) << name << ": one grey transparent, the rest opaque";
        SDL_FreeSurface(s);
        SDL_FreeSurface(raw);
    }
}

TEST_F(Loader, ResetToTopPutsTheNewPictureAtItsTopEdge)
{
    picture("a.png", "red");
    picture("b.png", "blue");
    list(dir);
    pan_y = 77;
    reset_to_top = 0;
    loader_pass(c);
    EXPECT_EQ(pan_y, 77);
    reset_to_top = 1;
    file_index = 2;
    loader_pass(c);
    EXPECT_EQ(pan_y, 0);
}

TEST_F(Loader, LongPathsGrowThePathBuffer)
{
    std::string deep = dir;
    for (int i = 0; i < 8; i++) {
        deep += std::string(200, char('a' + i)) + "/";
        ASSERT_EQ(system(("mkdir -p '" + deep + "'").c_str()), 0);
    }
    std::string name = std::string(240, 'p') + ".png";
    make_picture(deep + name, "-size 4x4 xc:red");
    list(deep);
    loader_pass(c);
    ASSERT_NE(image, nullptr);
    EXPECT_GE(c.path_size, deep.size() + name.size() + 1);
}

TEST_F(Loader, TheThreadReleasesEverythingItHoldsWhenStopped)
{
    for (const char *n : {"a.png", "b.png", "c.png"})
        picture(n, "red");
    list(dir);
    SDL_Thread *t = SDL_CreateThread(loader_thread, nullptr);
    ASSERT_NE(t, nullptr);
    while (!image_ready)
        SDL_Delay(1);
    SDL_mutexP(display_lock);
    SDL_Surface *shown = image;
    shown->refcount++;
    SDL_mutexV(display_lock);
    loader_stop = 1;
    SDL_WaitThread(t, nullptr);
    EXPECT_EQ(image, nullptr);
    EXPECT_EQ(shown->refcount, 1);  // only ours is left
    SDL_FreeSurface(shown);
}

namespace {

// Steps once the decode of the current picture is under way.
int step_when_decoding(void *to)
{
    a_decoder_started({});
    file_index = *static_cast<int *>(to);
    return 0;
}

}  // namespace

TEST_F(Loader, APictureAloneInItsFolderIsDecodedOnce)
{
    picture("only.png", "red");
    list(dir);
    for (int i = 0; i < 3; i++)
        loader_pass(c);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(c.next.index, 0);
    EXPECT_EQ(c.prev.index, 0);
    EXPECT_EQ(image->refcount, 2);  // the current slot's and image's
}

TEST_F(Loader, ACachedPictureThatChangedOnDiskIsDecodedAgain)
{
    picture("a.png", "red");
    picture("b.png", "lime");
    picture("c.png", "blue");
    list(dir);
    loader_pass(c);
    loader_pass(c);
    ASSERT_EQ(c.next.index, index_of("b.png"));
    picture("b.png", "yellow", "9x6");  // rewritten after the prefetch
    file_index = index_of("b.png");
    loader_pass(c);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(first_pixel(image), 0xFFFF00u);
    EXPECT_EQ(image->w, 9);
}

TEST_F(Loader, AStepAbandonsTheDecodeOfTheCurrentPicture)
{
    picture("a.png", "red");
    write_endless_xcf(dir + "b.xcf");
    picture("c.png", "blue");
    list(dir);
    file_index = index_of("b.xcf");
    int to = index_of("c.png");
    SDL_Thread *t = SDL_CreateThread(step_when_decoding, &to);
    loader_pass(c);  // would never end without the step
    SDL_WaitThread(t, nullptr);
    EXPECT_EQ(image, nullptr);
    EXPECT_EQ(c.cur.index, 0);  // not counted as tried
    EXPECT_EQ(load_busy, 1);    // still replacing
    loader_pass(c);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(first_pixel(image), 0x0000FFu);
    EXPECT_EQ(load_busy, 0);
}

TEST_F(Loader, ADecodeThatNeverEndsShowsNothingAfterTheTimeLimit)
{
    Uint32 saved = decode_time_limit_ms;
    decode_time_limit_ms = 200;
    write_endless_xcf(dir + "a.xcf");
    list(dir);
    loader_pass(c);
    decode_time_limit_ms = saved;
    EXPECT_EQ(image, nullptr);
    EXPECT_EQ(image_ready, 1);
    EXPECT_EQ(load_busy, 0);
    EXPECT_EQ(c.cur.index, index_of("a.xcf"));
}

TEST_F(Loader, TheSelectorNeverWaitsForADecode)
{
    picture("a.png", "red");
    write_endless_xcf(dir + "b.xcf");
    list(dir);
    file_index = index_of("b.xcf");
    SDL_Thread *t = SDL_CreateThread(loader_thread, nullptr);
    ASSERT_TRUE(a_decoder_started({}));
    file_selector_toggle();  // takes list_lock: would wait for ever
    EXPECT_TRUE(browser_open);
    file_selector_toggle();
    loader_stop = 1;
    SDL_WaitThread(t, nullptr);
}

// The fit of a JPEG is made while it decodes, from the rows the decoder
// child reports: the first redraw draws it even with the picture's pixels
// blanked after the install.
TEST_F(Loader, AJpegIsFittedWhileItDecodes)
{
    make_picture(dir + "a.jpg", "-size 1000x750 plasma:fractal");
    list(dir);
    auto_fit = 1;
    auto_rotate = 1;
    fit_mode = 0;
    publish_fit_policy();
    loader_pass(c);
    ASSERT_NE(image, nullptr);
    image_installed = false;
    fit_installed_image();
    ASSERT_LT(zoom, 0x10000u);
    ASSERT_EQ(image_size.shift, 1) << "held at the smallest scale that covers the fit";
    SDL_Surface *want = SDL_CreateRGBSurface(SDL_SWSURFACE, view->w, view->h, 16, 0xF800, 0x07E0, 0x001F, 0);
    SDL_Rect r = view_rect;
    fixed_scale_16(image, want, 0, 0, &r, zoom << 1, inv_zoom >> 1);
    memset(image->pixels, 0, size_t(image->h) * image->pitch);
    redraw();
    int differ = 0;
    for (int y = 0; y < view_rect.h; y++)
        differ += memcmp(static_cast<Uint8 *>(view->pixels) + y * view->pitch,
                         static_cast<Uint8 *>(want->pixels) + y * want->pitch, size_t(view_rect.w) * 2) != 0;
    EXPECT_EQ(differ, 0) << "rows not drawn from the fit";
    SDL_FreeSurface(want);
}

TEST_F(Loader, TheShownPictureCarriesWhatWasWrongWithItsFile)
{
    picture("a.png", "red");
    write_file(dir + "b.png", {'n', 'o', 't', '\n'});
    make_picture(dir + "c.jpg", "-size 64x256 plasma:fractal");
    std::vector<unsigned char> jpeg = read_file(dir + "c.jpg");
    jpeg.resize(jpeg.size() * 3 / 4);
    write_file(dir + "c.jpg", jpeg);
    list(dir);

    loader_pass(c);  // a.png shows whole
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(int(image_fault), int(FAULT_NONE));
    file_index = 2;
    loader_pass(c);  // b.png fails
    EXPECT_EQ(image, nullptr);
    EXPECT_EQ(int(image_fault), int(FAULT_NOT_A_PICTURE));
    loader_pass(c);  // c.jpg prefetched, cut short, and then stepped to from the cache
    EXPECT_EQ(c.next.index, 3);
    ASSERT_NE(c.next.surface, nullptr);
    EXPECT_EQ(int(c.next.fault), int(FAULT_INCOMPLETE));
    file_index = 3;
    loader_pass(c);
    EXPECT_EQ(image, c.next.surface);
    EXPECT_EQ(int(image_fault), int(FAULT_INCOMPLETE));
    file_index = 1;  // back to a whole one, from the cache too
    loader_pass(c);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(int(image_fault), int(FAULT_NONE));
}
