// A step onto the neighbour the loader is prefetching: its decode goes on
// and the next pass makes it the current picture from the slot it was
// decoded into. Until then the loader's flags stay as the last pass left
// them, whatever the decoder asks meanwhile.
#include <dlfcn.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>

#include <SDL_image.h>

#include <gtest/gtest.h>

#include "files/listing.h"
#include "main/loader.h"
#include "support/display_fixtures.h"

namespace {

// Decoder children are forks of this binary. While a test holds the
// decodes, each child says so and waits for a byte before SDL_image reads.
bool holding = false;
int reached[2] = {-1, -1};
int release[2] = {-1, -1};

using Load = SDL_Surface *(*)(SDL_RWops *, int, char *);
// Looked up at start-up: a child of a process with threads must not.
const Load real_load = reinterpret_cast<Load>(dlsym(RTLD_NEXT, "IMG_LoadTyped_RW"));

}  // namespace

SDL_Surface *IMG_LoadTyped_RW(SDL_RWops *src, int freesrc, char *type)
{
    char byte = 0;
    if (holding && (write(reached[1], &byte, 1) != 1 || read(release[0], &byte, 1) != 1))
        _exit(1);
    return real_load(src, freesrc, type);
}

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
        ASSERT_NE(real_load, nullptr);
        ASSERT_EQ(pipe(reached), 0);
        ASSERT_EQ(pipe(release), 0);
        for (const char *p : {"a.png", "b.png", "c.png"})
            make_picture(dir + p, std::string("-size 8x6 xc:") + (p[0] == 'a' ? "red" : p[0] == 'b' ? "lime" : "blue"));
        list(dir);
        loader_pass(c);  // a installed
        ASSERT_NE(image, nullptr);
        image_changed = 0;
    }
    void TearDown() override
    {
        for (int fd : {reached[0], reached[1], release[0], release[1]})
            close(fd);
        CacheTest::TearDown();
    }
    // Starts the pass that prefetches b and returns once its decoder child
    // is waiting.
    SDL_Thread *prefetch_held()
    {
        holding = true;
        SDL_Thread *t = SDL_CreateThread(run_pass, &c);
        struct pollfd p = {reached[0], POLLIN, 0};
        char byte;
        EXPECT_EQ(poll(&p, 1, 20000), 1) << "no decode began";
        EXPECT_EQ(read(reached[0], &byte, 1), 1);
        holding = false;
        return t;
    }
    void let_go(SDL_Thread *t)
    {
        char byte = 0;
        EXPECT_EQ(write(release[1], &byte, 1), 1);
        SDL_WaitThread(t, nullptr);
    }
    // The flags as a pass with a installed left them: the decoder asks
    // every few milliseconds, so 200 give it many chances to have them changed.
    bool flags_stay_for_a_while()
    {
        return !within(200, [] { return load_busy || !image_ready || image_changed; });
    }
};

}  // namespace

TEST_F(PrefetchStep, ItsDecodeGoesOnAndTheNextPassInstallsItFromTheSlot)
{
    const int b = 2;
    ASSERT_EQ(file_index, 1);
    SDL_Thread *t = prefetch_held();
    file_index = b;
    EXPECT_TRUE(flags_stay_for_a_while()) << "busy " << int(load_busy) << " ready " << int(image_ready);
    let_go(t);
    ASSERT_EQ(c.next.index, b) << "the decode was given up";
    SDL_Surface *decoded = c.next.surface;
    ASSERT_NE(decoded, nullptr);
    EXPECT_EQ(int(load_busy), 0);
    EXPECT_EQ(int(image_ready), 1);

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
    flags_stay_for_a_while();
    file_index = 1;
    let_go(t);
    loader_pass(c);
    EXPECT_EQ(c.cur.index, 1);
    EXPECT_EQ(int(load_busy), 0);
    EXPECT_EQ(int(image_ready), 1);
}
