// A step onto the neighbour the loader is prefetching: its decode goes on,
// the screen says "Loading..." meanwhile, and the next pass makes it the
// current picture from the slot it was decoded into. Stepped back before
// it is done, nothing is left loading.
#include <chrono>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "files/listing.h"
#include "main/loader.h"
#include "support/display_fixtures.h"
#include "support/library_seams.h"

namespace {

bool within(Uint32 ms, const std::function<bool()> &cond)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!cond()) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        SDL_Delay(1);
    }
    return true;
}

int run_pass(void *cache)
{
    loader_pass(*static_cast<LoaderCache *>(cache));
    return 0;
}

class PrefetchStep : public CacheTest {
protected:
    void SetUp() override
    {
        CacheTest::SetUp();
        for (const char *p : {"a.png", "b.png", "c.png"})
            make_picture(dir + p, std::string("-size 8x6 xc:") + (p[0] == 'a' ? "red" : p[0] == 'b' ? "lime" : "blue"));
        list(dir);
        loader_pass(c);  // a installed
        ASSERT_NE(image, nullptr);
        image_changed = 0;
    }
    // Starts the pass that prefetches b and returns once its decoder child
    // waits to read the file.
    SDL_Thread *prefetch_held()
    {
        EXPECT_TRUE(hold_decodes());
        SDL_Thread *t = SDL_CreateThread(run_pass, &c);
        EXPECT_TRUE(a_held_decode_waits(20000)) << "no decode began";
        stop_holding_decodes();
        return t;
    }
    void let_go(SDL_Thread *t)
    {
        let_held_decode_go();
        SDL_WaitThread(t, nullptr);
    }
    static bool loading() { return load_busy && !image_ready; }
    static bool shown() { return !load_busy && image_ready; }
};

}  // namespace

TEST_F(PrefetchStep, ItsDecodeGoesOnAndTheNextPassInstallsItFromTheSlot)
{
    const int b = 2;
    ASSERT_EQ(file_index, 1);
    SDL_Thread *t = prefetch_held();
    file_index = b;
    EXPECT_TRUE(within(20000, loading)) << "busy " << int(load_busy) << " ready " << int(image_ready);
    let_go(t);
    ASSERT_EQ(c.next.index, b) << "the decode was given up";
    SDL_Surface *decoded = c.next.surface;
    ASSERT_NE(decoded, nullptr);
    EXPECT_TRUE(loading());

    loader_pass(c);
    EXPECT_EQ(image, decoded);  // the prefetched surface, not a second decode
    EXPECT_EQ(c.cur.index, b);
    EXPECT_EQ(int(load_busy), 0);
    EXPECT_EQ(int(image_ready), 1);
    EXPECT_EQ(int(image_changed), 1);
}

// Stepped back before the prefetch ends: nothing is being replaced, and the
// picture shown is still the current one, ready.
TEST_F(PrefetchStep, SteppedBackBeforeItEndsNothingIsLeftLoading)
{
    SDL_Thread *t = prefetch_held();
    file_index = 2;
    EXPECT_TRUE(within(20000, loading));
    file_index = 1;
    EXPECT_TRUE(within(20000, shown));
    let_go(t);
    loader_pass(c);
    EXPECT_EQ(c.cur.index, 1);
    EXPECT_EQ(int(load_busy), 0);
    EXPECT_EQ(int(image_ready), 1);
}
