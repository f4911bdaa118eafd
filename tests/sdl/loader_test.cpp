// The loader's cache, pass by pass, on real picture files: installs,
// prefetches, warm steps, failures, stale lists and reference counts.
#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "files/listing.h"
#include "files/selector.h"
#include "main/loader.h"
#include "main/menu.h"
#include "main/startup.h"
#include "main/view.h"
#include "support/fixtures.h"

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

class Loader : public ::testing::Test {
protected:
    void SetUp() override
    {
        start_dummy_display();
        dir = make_temp_dir();
    }
    void TearDown() override
    {
        loader_release(c);
        SDL_Quit();
    }

    // Pictures named by colour, so each decoded surface tells which file it is.
    void picture(const std::string &name, const char *colour, const char *size = "8x6")
    {
        make_picture(dir + name, std::string("-size ") + size + " xc:" + colour);
    }
    void list(const std::string &d)
    {
        free(current_dir);
        current_dir = strdup(d.c_str());
        load_file_list(current_dir, true);
    }
    int index_of(const char *name)
    {
        for (int i = file_min; i < file_max; i++)
            if (!strcmp(file_list[i], name))
                return i;
        return 0;
    }
    Sint32 rest() const { return Sint32(c.wake_time - SDL_GetTicks()); }

    std::string dir;
    LoaderCache c = {};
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

TEST_F(Loader, JpegsArriveInTheDisplayFormatOthersAsDecoded)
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
    EXPECT_EQ(c.next.surface->format->BytesPerPixel, 3);
    loader_pass(c);
    ASSERT_NE(c.prev.surface, nullptr);
    EXPECT_EQ(c.prev.surface->format->BytesPerPixel, 2);
    EXPECT_EQ(c.prev.surface->format->Rmask, 0x7C00u);  // 555 as the file has it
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

const unsigned char ENDLESS_XCF[] = {'g', 'i', 'm', 'p', ' ', 'x', 'c', 'f', ' ', 'f', 'i', 'l', 'e', 0,
                                     0, 0, 0, 8, 0, 0, 0, 8, 0, 0, 0, 0};

void endless_xcf(const std::string &path)
{
    write_file(path, std::vector<unsigned char>(ENDLESS_XCF, ENDLESS_XCF + sizeof ENDLESS_XCF));
}

int step_later(void *to)
{
    SDL_Delay(100);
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
    endless_xcf(dir + "b.xcf");
    picture("c.png", "blue");
    list(dir);
    file_index = index_of("b.xcf");
    int to = index_of("c.png");
    SDL_Thread *t = SDL_CreateThread(step_later, &to);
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
    endless_xcf(dir + "a.xcf");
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
    endless_xcf(dir + "b.xcf");
    list(dir);
    file_index = index_of("b.xcf");
    SDL_Thread *t = SDL_CreateThread(loader_thread, nullptr);
    while (!load_busy)
        SDL_Delay(1);
    SDL_Delay(50);
    file_selector_toggle();  // takes list_lock: would wait for ever
    EXPECT_TRUE(browser_open);
    file_selector_toggle();
    loader_stop = 1;
    SDL_WaitThread(t, nullptr);
}
